/*
 * Small conversions from raw charge-file texts to result-row values. Each is a free function with
 * no shared state, and only the weight reader throws: a ConversionError when its text is not a
 * plain integer.
 */
#include "import/Errors.h"
#include "import/Text.h"
#include "reconcile/Consolidation.h"

namespace tarnvale {

std::string CutAccountNbr(std::string_view text) {
    const size_t x = text.find('X');
    // A text with no 'X', or one that starts with it, is kept whole; otherwise the text from the
    // first 'X' on is kept, so "12X34" gives "X34".
    if (x == std::string_view::npos || x == 0) return std::string(text);
    return std::string(text.substr(x));
}

std::string CutFirstTwo(std::string_view text) {
    // A text of two bytes or fewer gives an empty text.
    return text.size() <= 2 ? std::string() : std::string(text.substr(2));
}

std::string MakeLocation(std::string_view city, std::string_view state, std::string_view zip) {
    const std::string_view trimmedCity = TrimControl(city);
    std::string upperState;
    for (char c : TrimControl(state))
        upperState.push_back(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::string location;
    if (!trimmedCity.empty()) {
        location.append(trimmedCity);
        location.append(", ");
    }
    location.append(upperState);
    location = std::string(TrimControl(location)) + "  ";
    location.append(TrimControl(zip));
    return std::string(TrimControl(location));
}

double OuncesToPounds(std::string_view text) {
    // Only the part before the first '.' is read; whatever follows it is ignored.
    const std::string_view whole = text.substr(0, text.find('.'));
    if (text.empty()) return 0.0;  // no weight given, as an empty pound weight reads 0
    size_t i = 0;
    while (i < whole.size() && whole[i] == ' ')
        ++i;
    bool negative = false;
    if (i < whole.size() && (whole[i] == '+' || whole[i] == '-')) negative = whole[i++] == '-';
    const size_t first = i;
    long long ounces = 0;
    for (; i < whole.size() && whole[i] >= '0' && whole[i] <= '9'; ++i) {
        // Digits stop adding once the count reaches 10^12, so a long run of digits cannot
        // overflow.
        if (ounces < 1000000000000LL) ounces = ounces * 10 + (whole[i] - '0');
    }
    // No digits, or anything after them such as a trailing space, fails. "40" gives 2.5 pounds and
    // " -8" gives -0.5.
    if (i == first || i != whole.size()) {
        throw ConversionError("'" + Cp1252ToUtf8(whole) + "' is not a valid integer value");
    }
    return static_cast<double>(negative ? -ounces : ounces) / 16.0;
}

}  // namespace tarnvale
