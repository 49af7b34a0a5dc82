/*
 * Builds the text forms of SQL literals and the date window texts. Integers print as decimal.
 * Texts are quoted with inner quotes doubled, or become Null when blank. Dates print in the
 * regional short date pattern between # marks, and window ends in the store's ISO date-time text.
 */
#include "store/SqlLiterals.h"

#include "import/Text.h"

namespace tarnvale {

std::string SqlIntLiteral(int64_t value) {
    return std::to_string(value);
}

std::string SqlTextLiteral(std::string_view text) {
    // Only the blank check trims; a quoted text keeps its blanks, so "  " gives Null and a"b gives
    // "a""b".
    if (TrimControl(text).empty()) return "Null";
    std::string literal = "\"";
    for (char c : text) {
        if (c == '"') literal.push_back('"');
        literal.push_back(c);
    }
    literal.push_back('"');
    return literal;
}

std::string FormatShortDate(CivilDate date, const RegionalSettings& regional) {
    int year, month, day;
    date.ToYmd(year, month, day);
    const std::string& format = regional.shortDateFormat;
    std::string out;
    auto twoDigits = [](int value) {
        return std::string(1, char('0' + value / 10)) + char('0' + value % 10);
    };
    // The pattern is read in runs of one repeated letter: with M/d/yyyy and 2009-03-15, M gives 3,
    // / is copied, d gives 15, yyyy gives 2009.
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        if (c == 'd') {
            out += run >= 2 ? twoDigits(day) : std::to_string(day);
        } else if (c == 'M') {
            out += run >= 2 ? twoDigits(month) : std::to_string(month);
        } else if (c == 'y') {
            // A y run of any length prints the whole year padded to four digits, so yy also gives
            // 2009.
            std::string y = std::to_string(year);
            out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
        } else if (c == '\'') {
            run = 1;  // quoting marks of the format are not printed
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

std::string StoreWindowStart(CivilDate day) {
    return day.ToIsoText();
}

std::string StoreWindowEnd(CivilDate day) {
    // A window that runs past year 9999 ends after its last day, since "10000-..." would sort
    // before every date.
    return day.Year() > 9999 ? "9999-12-31 24:00:00.000" : day.ToIsoText() + " 00:00:00.000";
}

std::string SqlDateLiteral(CivilDate date, const RegionalSettings& regional) {
    return "#" + FormatShortDate(date, regional) + "#";
}

}  // namespace tarnvale
