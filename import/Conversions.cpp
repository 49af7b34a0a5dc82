/*
 * Reads money amounts, plain numbers and dates from carrier file text under a ConversionContext's
 * regional settings. ParseMoney and ParseNumber share ReadDecimal, which turns text into
 * significant digits and a power of ten. Money then scales this to an exact count of
 * ten-thousandths, rounded half to even. Numbers become a double, either by one exact operation or
 * through strtod_l in the C locale. Dates with a '-' at index 4 are read by fixed positions, and
 * others by ParseShortDate, which takes the field order from the short date format and widens
 * two-digit years. Bad text throws ConversionError, though ParseFileDate gives today for a date
 * that does not exist or a short date it cannot read.
 */
#include "import/Conversions.h"

#include <locale.h>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

// The number as written: its significant digits and a power of ten.
struct DecimalNumber {
    bool negative = false;
    std::string digits;  // mantissa digits without leading zeros; empty for zero
    long exponent = 0;   // value = digits * 10^exponent
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void ThrowNotFloat(std::string_view text) {
    throw ConversionError("'" + Cp1252ToUtf8(text) + "' is not a valid floating point value");
}

// Reads the shape: blanks, sign, digits with one decimal separator, exponent, blanks.
bool ReadDecimal(std::string_view text, char separator, DecimalNumber& number) {
    // Only spaces count as blanks here. For example, "007.50" gives digits "75" and exponent -1
    // once trailing zeros are dropped.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    bool sawDigit = false;
    bool sawSeparator = false;
    long fractionDigits = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            sawDigit = true;
            if (!number.digits.empty() || c != '0') number.digits.push_back(c);
            if (sawSeparator) ++fractionDigits;
        } else if (c == separator && !sawSeparator) {
            sawSeparator = true;
        } else {
            break;
        }
    }
    // A lone separator such as "." reads as zero. A text with no digit and no separator, such as
    // "-", is refused.
    if (!sawDigit && !sawSeparator) return false;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        if (i >= n || !IsDigit(text[i])) return false;
        for (; i < n && IsDigit(text[i]); ++i) {
            // The exponent stops growing past 10^8, which keeps the long from overflowing; such
            // values lie far outside either result's range.
            if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n) return false;
    // For example, "1.25e3" gives digits "125" and exponent 3 - 2 = 1, which is 1250.
    number.exponent = exponent - fractionDigits;
    // Trailing zeros of the mantissa only shift the exponent.
    while (!number.digits.empty() && number.digits.back() == '0') {
        number.digits.pop_back();
        ++number.exponent;
    }
    return true;
}

// value * 10^4, rounded half to even; false when it does not fit.
bool ScaleToTenThousandths(const DecimalNumber& number, int64_t& result) {
    if (number.digits.empty()) {
        result = 0;
        return true;
    }
    // shift moves the point four places right. For example, 1.23456 has digits "123456" and
    // exponent -5, so integerLength is 5, whole is 12345, and the dropped '6' rounds it to 12346.
    const long shift = number.exponent + 4;
    const long length = static_cast<long>(number.digits.size());
    const long integerLength = length + shift;  // digits before the ten-thousandths point
    // More than 19 integer digits can never fit an int64. Nineteen digits fit the __int128, and
    // the limit check below catches them if they are too large.
    if (integerLength > 19) return false;
    unsigned __int128 whole = 0;
    for (long k = 0; k < integerLength; ++k) {
        whole = whole * 10 + (k < length ? number.digits[k] - '0' : 0);
    }
    // For example, 0.00005 has no integer digits, and the dropped lone '5' with an even whole
    // stays 0. By contrast, 0.00015 gives whole 1, which is odd, so it becomes 2.
    if (shift < 0 && integerLength >= 0) {
        // Round by the dropped digits.
        const long firstDropped = integerLength;
        const char lead = number.digits[firstDropped];
        // Trailing zeros were removed, so any digit after the first dropped one is nonzero. An
        // exact half therefore means nothing follows it.
        const bool moreAfter = firstDropped + 1 < length;  // digits have no trailing zeros
        if (lead > '5' || (lead == '5' && (moreAfter || (whole % 2) == 1))) ++whole;
    } else if (integerLength < 0) {
        // For example, 0.000001 has integerLength -1, so the value is below half a ten-thousandth
        // and gives 0.
        whole = 0;  // below half a ten-thousandth
    }
    // The negative side allows one more step, so INT64_MIN ten-thousandths still fits.
    const unsigned __int128 limit = number.negative ? (unsigned __int128)INT64_MAX + 1 : INT64_MAX;
    if (whole > limit) return false;
    // Negating in __int128 avoids overflow at INT64_MIN's magnitude.
    result = number.negative ? static_cast<int64_t>(-static_cast<__int128>(whole))
                             : static_cast<int64_t>(whole);
    return true;
}

// Billing Center amounts lose "$" and ")" and "(" becomes "-".
std::string_view EditAmount(std::string_view text, FileKind kind, std::string& edited) {
    if (kind != FileKind::BillingCenter) return text;
    if (text.find_first_of("$()") == std::string_view::npos) return text;
    edited.clear();
    for (char c : text) {
        if (c == '$' || c == ')') continue;
        // For example, "($12.50)" becomes "-12.50". The returned view points into edited, so
        // edited must outlive it.
        edited.push_back(c == '(' ? '-' : c);
    }
    return edited;
}

// The nearest double when the digits and the power of ten are both exact doubles: one division
// or multiplication then rounds once, as strtod does, without the text strtod needs (most
// amounts and weights of a file are such numbers). Empty for the others.
std::optional<double> ExactlyRounded(const DecimalNumber& number) {
#if FLT_EVAL_METHOD == 0
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr long kMostPower = 22;
    // Up to 15 digits stay below 2^53, and powers up to 10^22 are exact doubles. Outside these
    // limits a single operation could round twice.
    if (number.digits.size() > 15 || number.exponent > kMostPower ||
        number.exponent < -kMostPower) {
        return std::nullopt;
    }
    int64_t whole = 0;  // below 10^15, exact as a double
    for (const char digit : number.digits)
        whole = whole * 10 + (digit - '0');
    const double value = number.exponent >= 0
                             ? static_cast<double>(whole) * kPowersOfTen[number.exponent]
                             : static_cast<double>(whole) / kPowersOfTen[-number.exponent];
    return number.negative ? -value : value;
#else
    (void)number;
    // Where intermediate results may carry extra precision, the shortcut is off and strtod_l
    // handles every number.
    return std::nullopt;
#endif
}

locale_t CLocale() {
    // The C locale fixes '.' as strtod_l's decimal point, whatever the process locale is. It is
    // created once and kept for the run.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

}  // namespace

Currency ParseMoney(std::string_view text, const ConversionContext& context) {
    // Empty text is zero, as in ParseNumber, rather than an error.
    if (text.empty()) return Currency();
    std::string edited;
    const std::string_view read = EditAmount(text, context.kind, edited);
    DecimalNumber number;
    int64_t units;
    // A value that reads correctly but does not fit int64 ten-thousandths throws the same error as
    // unreadable text.
    if (!ReadDecimal(read, context.regional.decimalSeparator, number) ||
        !ScaleToTenThousandths(number, units)) {
        ThrowNotFloat(read);
    }
    return Currency::FromTenThousandths(units);
}

double ParseNumber(std::string_view text, const ConversionContext& context) {
    if (text.empty()) return 0.0;
    std::string edited;
    const std::string_view read = EditAmount(text, context.kind, edited);
    DecimalNumber number;
    if (!ReadDecimal(read, context.regional.decimalSeparator, number)) ThrowNotFloat(read);
    // Zero keeps its sign, so "-0" gives -0.0.
    if (number.digits.empty()) return number.negative ? -0.0 : 0.0;
    // The magnitude is about 10^(exponent + digit count). Beyond 10^400 the value overflows and
    // throws, and below 10^-400 it underflows to a signed zero without calling strtod.
    if (number.exponent > 400 || number.exponent < -400 - static_cast<long>(number.digits.size())) {
        if (number.exponent > 0) ThrowNotFloat(read);
        return number.negative ? -0.0 : 0.0;
    }
    if (auto exact = ExactlyRounded(number)) return *exact;
    // Other numbers are rewritten in the canonical form digits, then 'e', then exponent, for
    // example "1234567890123456789e-3". This way strtod_l never sees a regional separator.
    const std::string normal =
        (number.negative ? "-" : "") + number.digits + "e" + std::to_string(number.exponent);
    const double value = strtod_l(normal.c_str(), nullptr, CLocale());
    // Overflow to infinity is refused; an underflow keeps strtod_l's result.
    if (value == HUGE_VAL || value == -HUGE_VAL) ThrowNotFloat(read);
    return value;
}

namespace {

// Whole number with leading blanks and a sign allowed, as the fixed-place date pieces are read.
int ReadIntegerPiece(std::string_view piece) {
    // Leading spaces and a sign are allowed, but any trailing text is not. For example, " 7" gives
    // 7, while "7 " or an empty piece throws.
    size_t i = 0;
    while (i < piece.size() && piece[i] == ' ')
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
    const size_t first = i;
    long value = 0;
    for (; i < piece.size() && IsDigit(piece[i]); ++i)
        value = value * 10 + (piece[i] - '0');
    if (i == first || i != piece.size()) {
        throw ConversionError("'" + Cp1252ToUtf8(piece) + "' is not a valid integer value");
    }
    return static_cast<int>(negative ? -value : value);
}

std::string_view Piece(std::string_view text, size_t from, size_t length) {
    // substr clips a short tail, and a start past the end gives an empty piece. For example,
    // "2010-7" yields an empty day piece, which then throws.
    return from >= text.size() ? std::string_view() : text.substr(from, length);
}

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

DateOrder OrderOf(const std::string& format) {
    // The first letter that names a field decides the order, with 'E' or 'e' counting as the year.
    // A format without such a letter gives month first.
    for (char c : format) {
        switch (c) {
            case 'M':
            case 'm': return DateOrder::MonthDayYear;
            case 'D':
            case 'd': return DateOrder::DayMonthYear;
            case 'Y':
            case 'y':
            case 'E':
            case 'e': return DateOrder::YearMonthDay;
            default: break;
        }
    }
    return DateOrder::MonthDayYear;
}

struct ScannedNumber {
    int value = 0;
    int written = 0;  // digits as written, leading zeros included
};

void SkipBlanks(std::string_view text, size_t& i) {
    while (i < text.size() && text[i] == ' ')
        ++i;
}

// Leading zeros are unlimited but counted in written. For example, "0005" gives value 5 with
// written 4.
bool ScanNumber(std::string_view text, size_t& i, ScannedNumber& number) {
    SkipBlanks(text, i);
    const size_t first = i;
    int significant = 0;
    long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (value != 0 || text[i] != '0') ++significant;
        // A fifth significant digit is refused, which keeps the value within four digits and away
        // from overflow.
        if (significant > 4) return false;
        value = value * 10 + (text[i] - '0');
    }
    if (i == first) return false;
    number.value = static_cast<int>(value);
    number.written = static_cast<int>(i - first);
    return true;
}

bool ScanSeparator(std::string_view text, size_t& i, char separator) {
    SkipBlanks(text, i);
    if (i < text.size() && text[i] == separator) {
        ++i;
        return true;
    }
    return false;
}

}  // namespace

std::optional<CivilDate> ParseShortDate(std::string_view text, const RegionalSettings& regional,
                                        int currentYear) {
    const char separator = regional.dateSeparator;
    size_t i = 0;
    ScannedNumber numbers[3];
    int count = 0;
    // The text needs two or three numbers split by the separator. numbers has three slots, and
    // count never passes 3.
    if (!ScanNumber(text, i, numbers[count++])) return std::nullopt;
    if (!ScanSeparator(text, i, separator)) return std::nullopt;
    if (!ScanNumber(text, i, numbers[count++])) return std::nullopt;
    size_t afterSecond = i;
    if (ScanSeparator(text, i, separator)) {
        size_t beforeThird = i;
        if (ScanNumber(text, i, numbers[count])) {
            ++count;
            afterSecond = i;
            // One separator after the third number is accepted, as in "3/6/2010/". Without it, i
            // goes back to the end of the third number.
            if (!ScanSeparator(text, i, separator)) i = afterSecond;
        } else {
            i = beforeThird;  // "3/6/" : a trailing separator
        }
    } else {
        i = afterSecond;
    }
    SkipBlanks(text, i);
    // Anything else left over, such as a time after the date, refuses the text.
    if (i != text.size()) return std::nullopt;

    int year, month, day;
    const DateOrder order = OrderOf(regional.shortDateFormat);
    // Two numbers take the current year. A year-first format reads them as month then day.
    if (count == 2) {
        year = currentYear;
        if (order == DateOrder::DayMonthYear) {
            day = numbers[0].value;
            month = numbers[1].value;
        } else {
            month = numbers[0].value;
            day = numbers[1].value;
        }
    } else {
        ScannedNumber yearNumber;
        switch (order) {
            case DateOrder::MonthDayYear:
                month = numbers[0].value, day = numbers[1].value, yearNumber = numbers[2];
                break;
            case DateOrder::DayMonthYear:
                day = numbers[0].value, month = numbers[1].value, yearNumber = numbers[2];
                break;
            case DateOrder::YearMonthDay:
            default:
                yearNumber = numbers[0], month = numbers[1].value, day = numbers[2].value;
                break;
        }
        year = yearNumber.value;
        // Only years written with one or two digits are widened, so "0010" stays year 10.
        if (yearNumber.written <= 2) {
            // The hundred years that begin 50 years before the current year.
            const int windowStart = currentYear - 50;
            year += windowStart / 100 * 100;
            if (year < windowStart) year += 100;
        }
    }
    // A month such as 13, a day such as February 30, or a year outside 1 to 9999 gives nullopt.
    return CivilDate::FromYmd(year, month, day);
}

CivilDate ParseFileDate(std::string_view text, const ConversionContext& context) {
    if (text.empty()) return context.today;  // left out by design on some lines
    std::optional<CivilDate> date;
    // Only a '-' at index 4 selects the fixed-position reading. There "2010-7-4" throws, because
    // its month piece is "7-".
    if (text.find('-') == 4) {
        const int year = ReadIntegerPiece(Piece(text, 0, 4));
        const int month = ReadIntegerPiece(Piece(text, 5, 2));
        const int day = ReadIntegerPiece(Piece(text, 8, 2));
        // A piece that cannot be read throws above. A date that reads but does not exist falls to
        // today below.
        date = CivilDate::FromYmd(year, month, day);
    } else {
        date = ParseShortDate(text, context.regional, context.today.Year());
    }
    if (date) return *date;
    // An impossible or unreadable date becomes today, as the carrier formats are read; the
    // run counts it and says so.
    if (context.datesTakenAsToday) ++*context.datesTakenAsToday;
    return context.today;
}

}  // namespace tarnvale
