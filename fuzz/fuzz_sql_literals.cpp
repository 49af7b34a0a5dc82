// The SQL literal forms: text literals read back to the text; integers and dates to their value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzChecks.h"
#include "import/Conversions.h"
#include "import/Text.h"
#include "store/SqlLiterals.h"

using namespace tarnvale;
using tarnvale::fuzz::Check;

namespace {

// Undoes the doubling of quote marks; false when a lone mark stands inside.
bool Unquote(std::string_view literal, std::string& text) {
    // A literal needs at least its two enclosing marks. The literal "" gives an empty inner text.
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return false;
    text.clear();
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        // Inside the marks, a quote mark is valid only when doubled. For example, "a""b" reads
        // back as a"b, while "a"b" is refused.
        if (inner[i] == '"') {
            if (i + 1 >= inner.size() || inner[i + 1] != '"') return false;
            ++i;
        }
        text.push_back(inner[i]);
    }
    return true;
}

void CheckText(std::string_view text) {
    const std::string literal = SqlTextLiteral(text);
    // Text that is empty once control characters are trimmed must become the word Null. Any other
    // text must quote and unquote to exactly the input bytes.
    if (TrimControl(text).empty()) {
        Check(literal == "Null", "a blank text is not Null");
        return;
    }
    std::string back;
    Check(Unquote(literal, back), "text literal is not one quoted string");
    Check(back == text, "text literal does not read back to the text");
}

void CheckInteger(const uint8_t* data, size_t size) {
    int64_t value = 0;
    // Up to eight input bytes fill the integer in host byte order. A shorter input leaves the high
    // part zero, so an empty input tests 0.
    std::memcpy(&value, data, std::min(size, sizeof value));
    const std::string literal = SqlIntLiteral(value);
    char* end = nullptr;
    // errno is cleared because strtoll sets it only on a range error. *end must be the terminator,
    // so no trailing text passes.
    errno = 0;
    const long long back = std::strtoll(literal.c_str(), &end, 10);
    Check(errno == 0 && *end == '\0' && back == value, "integer literal does not read back");
}

void CheckDate(const uint8_t* data, size_t size) {
    // These formats cover three field orders, two- and four-digit years, and several separators.
    static const char* const formats[] = {"M/d/yyyy", "dd.MM.yyyy", "yyyy-MM-dd",
                                          "dd/MM/yy", "d-M-yyyy",   "yyyy/MM/dd"};
    if (size < 3) return;
    RegionalSettings regional;
    regional.shortDateFormat = formats[data[0] % std::size(formats)];
    // The separator is the format's first character that is not d, M or y. For example,
    // "dd.MM.yyyy" gives '.'.
    for (char c : regional.shortDateFormat) {
        if (c != 'd' && c != 'M' && c != 'y') {
            regional.dateSeparator = c;
            break;
        }
    }
    // Any day of the years 1 to 9999.
    const int32_t first = CivilDate::FromYmd(1, 1, 1)->Days();
    const int32_t last = CivilDate::FromYmd(9999, 12, 31)->Days();
    // Up to three bytes give an offset below 2^24. Taking it modulo the number of days in years 1
    // to 9999 makes every such day reachable.
    const int32_t offset =
        (data[1] | data[2] << 8 | (size > 3 ? data[3] << 16 : 0)) % (last - first + 1);
    const CivilDate date = CivilDate::FromDays(first + offset);
    const std::string literal = SqlDateLiteral(date, regional);
    Check(literal.size() > 2 && literal.front() == '#' && literal.back() == '#',
          "date literal not between #");
    // The literal is read without its # marks. The current year 2010 matters only if the literal
    // carries a two-digit year.
    const auto back =
        ParseShortDate(std::string_view(literal).substr(1, literal.size() - 2), regional, 2010);
    Check(back.has_value() && *back == date, "date literal does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckText(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckInteger(data, size);
    CheckDate(data, size);
    return 0;
}
