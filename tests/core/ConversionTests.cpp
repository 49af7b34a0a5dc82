// Money, number and date texts of carrier files.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <functional>

#include "import/Conversions.h"
#include "import/Errors.h"

namespace tarnvale {
namespace {

// Sets the file kind, the decimal separator and a today of 4 July 2010. The other regional fields
// keep their defaults, which the date tests treat as the M/d/yyyy short form.
ConversionContext Context(FileKind kind, char decimal = '.') {
    ConversionContext context;
    context.kind = kind;
    context.regional.decimalSeparator = decimal;
    context.today = *CivilDate::FromYmd(2010, 7, 4);
    return context;
}

// Returns the message of the ConversionError the call throws, or "no error" when it returns. Any
// other exception passes through.
std::string Error(const std::function<void()>& call) {
    try {
        call();
    } catch (const ConversionError& error) {
        return error.what();
    }
    return "no error";
}

// Results are in ten-thousandths. For example, 1.23455 is 12345.5 units and rounds to the even
// 12346, while 1.23445 is 12344.5 and goes to 12344. Empty text reads as 0 for every kind. `$` and
// parentheses are accepted in Billing Center files, and "1e-5" is a tenth of a unit, so it reads
// as 0.
TEST(ParseMoney, ReadsExactlyAndRoundsHalfToEven) {
    struct Case {
        const char* text;
        FileKind kind;
        int64_t tenThousandths;
    };
    const std::vector<Case> cases = {
        {"", FileKind::BillingCenter, 0},
        {"", FileKind::AnalysisTool, 0},
        {"1.23455", FileKind::AnalysisTool, 12346},
        {"1.23445", FileKind::AnalysisTool, 12344},
        {"2.5", FileKind::AnalysisTool, 25000},
        {"($12.50)", FileKind::BillingCenter, -125000},
        {"$-3", FileKind::BillingCenter, -30000},
        {"-$3", FileKind::BillingCenter, -30000},
        {" 7.25 ", FileKind::AnalysisTool, 72500},
        {" 7.25 ", FileKind::MailInnovations, 72500},
        {".", FileKind::AnalysisTool, 0},
        {"-0", FileKind::AnalysisTool, 0},
        {"1e-5", FileKind::AnalysisTool, 0},
        {"1.5e2", FileKind::AnalysisTool, 1500000},
        {"0.00005", FileKind::AnalysisTool, 0},      // half of a unit, to the even 0
        {"0.00015", FileKind::AnalysisTool, 2},      // half, to the even 2
        {"0.000050001", FileKind::AnalysisTool, 1},  // just above half
        {"99999999999999.99995", FileKind::AnalysisTool, 1000000000000000000},
        {"+4", FileKind::AnalysisTool, 40000},
    };
    // SCOPED_TRACE puts the text of the failing case into the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseMoney(c.text, Context(c.kind)).TenThousandths(), c.tenThousandths);
    }
}

// The message quotes the text after `$` and parentheses have been taken off. "$1,234.56" is quoted
// as '1,234.56', and "(-5)" becomes '--5' because the parentheses turn into a leading minus. The
// last case is 9223372036854775808 ten-thousandths, one past the largest int64, so it is out of
// range.
TEST(ParseMoney, RejectsWithTheTextAsRead) {
    struct Case {
        const char* text;
        FileKind kind;
        const char* message;
    };
    const std::vector<Case> cases = {
        {" ", FileKind::BillingCenter, "' ' is not a valid floating point value"},
        {" ", FileKind::AnalysisTool, "' ' is not a valid floating point value"},
        {"$1,234.56", FileKind::BillingCenter, "'1,234.56' is not a valid floating point value"},
        {"(-5)", FileKind::BillingCenter, "'--5' is not a valid floating point value"},
        {"$7.25", FileKind::AnalysisTool, "'$7.25' is not a valid floating point value"},
        {"$7.25", FileKind::MailInnovations, "'$7.25' is not a valid floating point value"},
        {"7.25\t", FileKind::AnalysisTool, "'7.25\t' is not a valid floating point value"},
        {"1e400", FileKind::AnalysisTool, "'1e400' is not a valid floating point value"},
        {"$$1", FileKind::AnalysisTool, "'$$1' is not a valid floating point value"},
        {"(1", FileKind::AnalysisTool, "'(1' is not a valid floating point value"},
        {"abc", FileKind::AnalysisTool, "'abc' is not a valid floating point value"},
        {"1e", FileKind::AnalysisTool, "'1e' is not a valid floating point value"},
        {"922337203685477.5808", FileKind::AnalysisTool,
         "'922337203685477.5808' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Error([&] { (void)ParseMoney(c.text, Context(c.kind)); }), c.message);
    }
}

// With ',' as the decimal separator, a '.' no longer counts as a decimal point.
TEST(ParseMoney, CommaDecimalLocale) {
    const ConversionContext comma = Context(FileKind::AnalysisTool, ',');
    EXPECT_EQ(ParseMoney("7,25", comma).TenThousandths(), 72500);
    EXPECT_EQ(Error([&] { (void)ParseMoney("7.25", comma); }),
              "'7.25' is not a valid floating point value");
}

// The result is a double read under the same rules as money. 1e-400 underflows to 0 and is
// accepted, while 1e400 overflows and is rejected.
TEST(ParseNumber, NearestDoubleWithTheSameRules) {
    EXPECT_EQ(ParseNumber("", Context(FileKind::AnalysisTool)), 0.0);
    EXPECT_EQ(ParseNumber("0.1", Context(FileKind::AnalysisTool)), 0.1);
    EXPECT_EQ(ParseNumber("($1.10)", Context(FileKind::BillingCenter)), -1.1);
    EXPECT_EQ(ParseNumber("2,5", Context(FileKind::AnalysisTool, ',')), 2.5);
    EXPECT_EQ(ParseNumber("1e-400", Context(FileKind::AnalysisTool)), 0.0);
    EXPECT_EQ(Error([] { (void)ParseNumber("1e400", Context(FileKind::AnalysisTool)); }),
              "'1e400' is not a valid floating point value");
    EXPECT_EQ(Error([] { (void)ParseNumber("$2", Context(FileKind::AnalysisTool)); }),
              "'$2' is not a valid floating point value");
}

// Numbers short enough are worked out without strtod; every one must be the double strtod gives.
TEST(ParseNumber, SameDoubleAsTheLibraryReadsForEveryLength) {
    // First, every amount from 0.00 to 2000.00 in steps of one cent. For example, cents 12345
    // gives "123.45".
    std::vector<std::string> texts;
    for (int cents = 0; cents <= 200000; ++cents)
        texts.push_back(std::to_string(cents / 100) + "." + std::to_string(cents / 10 % 10) +
                        std::to_string(cents % 10));
    unsigned seed = 11;
    // A linear congruential step. Shifting right by 8 drops the low bits, which repeat with short
    // periods.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int n = 0; n < 200000; ++n) {
        // The leading digit is 1 to 9, followed by 0 to 18 more digits, so up to 19 significant
        // digits.
        std::string digits = std::to_string(next() % 10 + 1);
        const unsigned length = next() % 19;
        for (unsigned k = 0; k < length; ++k)
            digits.push_back(static_cast<char>('0' + next() % 10));
        std::string text = (next() % 4 == 0 ? "-" : "") + digits;
        // `point` runs from 0 to size+1. A value up to size puts the point that many digits from
        // the end; for example, "123" with point 3 gives ".123". A value of size+1 leaves no
        // point.
        const unsigned point = next() % (digits.size() + 2);
        if (point <= digits.size()) text.insert(text.size() - point, ".");
        // One text in three gets an exponent between -30 and 30.
        if (next() % 3 == 0) text += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        const double read = ParseNumber(text, Context(FileKind::AnalysisTool));
        // `memcmp` compares the bit patterns, so -0.0 against 0.0 or any difference in the last
        // bit fails the test.
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text;
    }
}

// DividedBy rounds half to even: 5/2 = 2.5 goes to 2, 15/2 = 7.5 goes to 8, and -15/2 goes to -8.
// ToShortText drops trailing zeros, while ToFixedText always shows four places.
TEST(Currency, DivisionAndTexts) {
    const Currency ten = Currency::FromCents(1000);
    EXPECT_EQ(ten.DividedBy(3).TenThousandths(), 33333);
    EXPECT_EQ(Currency::FromTenThousandths(5).DividedBy(2).TenThousandths(), 2);   // 2.5 -> 2
    EXPECT_EQ(Currency::FromTenThousandths(15).DividedBy(2).TenThousandths(), 8);  // 7.5 -> 8
    EXPECT_EQ(Currency::FromTenThousandths(-15).DividedBy(2).TenThousandths(), -8);
    EXPECT_EQ(ten.ToShortText(), "10");
    EXPECT_EQ(ten.DividedBy(3).ToShortText(), "3.3333");
    EXPECT_EQ(Currency::FromCents(-110).ToShortText(), "-1.1");
    EXPECT_EQ(Currency::FromCents(-110).ToFixedText(), "-1.1000");
    EXPECT_EQ(Currency::FromTenThousandths(-5).ToFixedText(), "-0.0005");
    // 12.40 + 1.86 is not exactly 14.26 as a double, yet it rounds to 142600. 1e300 cannot be held
    // at all, so the result is empty.
    EXPECT_EQ(Currency::FromDouble(12.40 + 1.86)->TenThousandths(), 142600);
    EXPECT_FALSE(Currency::FromDouble(1e300));
}

CivilDate Ymd(int y, int m, int d) {
    return *CivilDate::FromYmd(y, m, d);
}

// Year-month-day text is read by fixed places, and any time after it is ignored. An impossible
// date, or empty text, gives today. In the short form, a missing year takes today's year, and
// two-digit years 59 and 61 become 2059 and 1961. A time after a short date, or a date in the
// other locale's form, also gives today.
TEST(ParseFileDate, FixedPlacesAndShortDateForm) {
    const ConversionContext us = Context(FileKind::BillingCenter);  // M/d/yyyy, today 2010-07-04
    ConversionContext dmy = us;
    dmy.regional.shortDateFormat = "dd.MM.yyyy";
    dmy.regional.dateSeparator = '.';
    struct Case {
        const char* text;
        const ConversionContext* context;
        CivilDate expected;
    };
    const CivilDate today = us.today;
    const std::vector<Case> cases = {
        {"2010-03-06", &us, Ymd(2010, 3, 6)},
        {"2010-03-06 14:30:00", &us, Ymd(2010, 3, 6)},
        {"2010-02-30", &us, today},
        {"0000-00-00", &us, today},
        {"9999-12-31", &us, Ymd(9999, 12, 31)},
        {"", &us, today},
        {"3/6/10", &us, Ymd(2010, 3, 6)},
        {"3/6", &us, Ymd(2010, 3, 6)},
        {"03/06/2010", &us, Ymd(2010, 3, 6)},
        {" 3 / 6 / 2010 ", &us, Ymd(2010, 3, 6)},
        {"3/6/2010/", &us, Ymd(2010, 3, 6)},
        {"03/06/2010 10:15", &us, today},
        {"12/31/99999", &us, today},
        {"3/6/59", &us, Ymd(2059, 3, 6)},
        {"3/6/61", &us, Ymd(1961, 3, 6)},
        {"2/29/2011", &us, today},
        {"6.3.2010", &dmy, Ymd(2010, 3, 6)},
        {"6.3", &dmy, Ymd(2010, 3, 6)},
        {"3/6/2010", &dmy, today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFileDate(c.text, *c.context), c.expected);
    }
}

// In fixed places, "2010-3-6" puts "3-" where the month goes, and "2010-03" leaves the day empty.
// Both fail as integers instead of falling back to today.
TEST(ParseFileDate, FixedPlacePieceThatIsNoNumberFails) {
    const ConversionContext us = Context(FileKind::BillingCenter);
    EXPECT_EQ(Error([&] { (void)ParseFileDate("2010-3-6", us); }),
              "'3-' is not a valid integer value");
    EXPECT_EQ(Error([&] { (void)ParseFileDate("2010-03", us); }),
              "'' is not a valid integer value");
}

}  // namespace
}  // namespace tarnvale
