/*
 * Converts Gregorian dates between year-month-day and a signed day count from 1970-01-01, and
 * writes them as ISO text. FromYmd checks that the date exists before counting, while ToYmd, Year
 * and ToIsoText decode a count back. Both directions work in 400-year eras of 146097 days whose
 * years start on March 1, so the leap day falls at a year's end.
 */
#include "import/CivilDate.h"

#include <cstdio>

namespace tarnvale {

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; FromYmd checks this before calling.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day counting after H. Hinnant's days_from_civil / civil_from_days.
std::optional<CivilDate> CivilDate::FromYmd(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    // Counting from March puts January and February in the previous year. For example, 2000-02-29
    // has doy 365 in the year that begins 1999-03-01.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so 1970-01-01 gives 0.
    return CivilDate(era * 146097 + doe - 719468);
}

void CivilDate::ToYmd(int& year, int& month, int& day) const {
    const int z = days_ + 719468;
    // For days before 0000-03-01, which FromDays allows, this makes the division round down rather
    // than toward zero.
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

int CivilDate::Year() const {
    int y, m, d;
    ToYmd(y, m, d);
    return y;
}

std::string CivilDate::ToIsoText() const {
    int y, m, d;
    ToYmd(y, m, d);
    // Years outside 0 to 9999 can come only from FromDays. snprintf writes them with a sign or
    // extra digits.
    if (y < 0 || y > 9999) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        return text;
    }
    // Asked for on every charge line, so written digit by digit.
    char text[10] = {char('0' + y / 1000),
                     char('0' + y / 100 % 10),
                     char('0' + y / 10 % 10),
                     char('0' + y % 10),
                     '-',
                     char('0' + m / 10),
                     char('0' + m % 10),
                     '-',
                     char('0' + d / 10),
                     char('0' + d % 10)};
    // For years 0 to 9999 each of the four year digits is taken directly, giving exactly ten
    // characters.
    return std::string(text, sizeof text);
}

}  // namespace tarnvale
