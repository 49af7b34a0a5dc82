/*
 * Turns amounts, weights and dates into the cost report's display strings. Money and weights are
 * rounded to whole hundredths and handed to Grouped, which adds the regional separators. Weights
 * too large for that path are grouped from snprintf's own digits. Dates use a fixed MM-DD-YYYY,
 * and the footer line is built from the regional month names.
 */
#include "report/ReportFormats.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarnvale {

namespace {

// Whole units with the thousands separator, then the separator and two decimals.
std::string Grouped(uint64_t hundredths, const RegionalSettings& regional) {
    // Every amount of every row: the whole units' digits by hand, last first.
    char digits[20];
    size_t count = 0;
    // The count == 0 test runs the loop once for a zero, so 0 hundredths still gives the digit 0.
    for (uint64_t whole = hundredths / 100; count == 0 || whole > 0; whole /= 10)
        digits[count++] = static_cast<char>('0' + whole % 10);
    std::string out;
    out.reserve(count + count / 3 * regional.thousandsSeparator.size() + 4);
    // Walks the digits from the most significant down, putting a separator after each digit that
    // has a multiple of three digits after it: whole 1234567 gives 1,234,567.
    for (size_t left = count; left-- > 0;) {
        out.push_back(digits[left]);
        if (left > 0 && left % 3 == 0) out += regional.thousandsSeparator;
    }
    out.push_back(regional.decimalSeparator);
    const unsigned cents = static_cast<unsigned>(hundredths % 100);
    out.push_back(static_cast<char>('0' + cents / 10));
    out.push_back(static_cast<char>('0' + cents % 10));
    return out;
}

std::string TwoDigits(int value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

}  // namespace

std::string FormatMoney(int64_t tenThousandths, const RegionalSettings& regional) {
    const bool negative = tenThousandths < 0;
    // Negating tenThousandths + 1 and adding one back gets the magnitude of INT64_MIN without
    // signed overflow.
    const uint64_t magnitude =
        negative ? uint64_t(-(tenThousandths + 1)) + 1 : uint64_t(tenThousandths);
    // Adding 50 before dividing rounds halves away from zero on the magnitude: -150
    // ten-thousandths gives 2 cents and prints (0.02), while -49 gives 0 cents and prints 0.00.
    const uint64_t cents = (magnitude + 50) / 100;
    if (negative && cents > 0) return "(" + Grouped(cents, regional) + ")";
    return Grouped(cents, regional);
}

std::string FormatWeight(double pounds, const RegionalSettings& regional) {
    if (std::isnan(pounds)) return "NaN";
    if (std::isinf(pounds)) return pounds < 0 ? "-\xE2\x88\x9E" : "\xE2\x88\x9E";
    const double magnitude = std::fabs(pounds);
    std::string text;
    bool zero = false;
    // Below this bound magnitude * 100 stays under 9e15, where a double holds every whole number,
    // so the rounded hundredths convert to uint64_t exactly.
    if (magnitude < 9e13) {
        const double hundredths = std::round(magnitude * 100);
        text = Grouped(static_cast<uint64_t>(hundredths), regional);
        // Lets a negative weight that rounds away, such as -0.004, print 0.00 without a minus
        // sign.
        zero = hundredths == 0;
    } else {
        // Past what whole hundredths hold: the decimal digits of the double itself, so that a
        // huge weight shows as it is (the cell then condenses or cuts it with a mark).
        char digits[400];
        std::snprintf(digits, sizeof digits, "%.2f", magnitude);
        // Drops the point and the two decimals that %.2f always ends with.
        const std::string whole(digits, std::strlen(digits) - 3);
        for (size_t i = 0; i < whole.size(); ++i) {
            if (i > 0 && (whole.size() - i) % 3 == 0) text += regional.thousandsSeparator;
            text.push_back(whole[i]);
        }
        text.push_back(regional.decimalSeparator);
        text.append(digits + whole.size() + 1, 2);
    }
    return pounds < 0 && !zero ? "-" + text : text;
}

std::string FormatReportDate(CivilDate date) {
    int year = 0, month = 0, day = 0;
    date.ToYmd(year, month, day);
    if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
        // Every row prints one: digits by hand, as printf would.
        const auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
        const char text[10] = {digit(month / 10),  digit(month),      '-',
                               digit(day / 10),    digit(day),        '-',
                               digit(year / 1000), digit(year / 100), digit(year / 10),
                               digit(year)};
        return std::string(text, sizeof text);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
    return text;
}

std::string FormatDateLine(const LocalMoment& moment, const RegionalSettings& regional) {
    int year = 0, month = 0, day = 0;
    moment.date.ToYmd(year, month, day);
    // Hour 0 shows as 12 and hour 13 as 1; with hour < 12 choosing am, 14:07 prints 02:07 pm.
    const int hour12 = moment.hour % 12 == 0 ? 12 : moment.hour % 12;
    char yearText[8];
    std::snprintf(yearText, sizeof yearText, "%04d", year);
    return regional.shortMonthNames[month - 1] + ", " + TwoDigits(day) + " " + yearText + " - " +
           TwoDigits(hour12) + ":" + TwoDigits(moment.minute) + (moment.hour < 12 ? " am" : " pm");
}

}  // namespace tarnvale
