#include <gtest/gtest.h>
#include <cstdio>

#include "report/ReportFormats.h"

namespace tarnvale {
namespace {

TEST(ReportFormats, Money) {
    const RegionalSettings us = RegionalSettings::UnitedStates();
    struct Case {
        int64_t tenThousandths;
        const char* expected;
    };
    const Case cases[] = {
        {12345000, "1,234.50"},
        {-32000, "(3.20)"},
        {0, "0.00"},
        {-125000, "(12.50)"},
        {-100, "(0.01)"},
        {-49, "0.00"},  // rounds to zero
        {50, "0.01"},
        {-50, "(0.01)"},
        {12345678900000, "1,234,567,890.00"},
        {999999, "100.00"},
        {INT64_MIN, "(922,337,203,685,477.58)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatMoney(c.tenThousandths, us), c.expected) << c.tenThousandths;
    }
    RegionalSettings german = us;
    german.thousandsSeparator = ".";
    german.decimalSeparator = ',';
    EXPECT_EQ(FormatMoney(-12345000, german), "(1.234,50)");
}

TEST(ReportFormats, WeightDateAndCount) {
    const RegionalSettings us = RegionalSettings::UnitedStates();
    EXPECT_EQ(FormatWeight(2.5, us), "2.50");
    EXPECT_EQ(FormatWeight(1234, us), "1,234.00");
    EXPECT_EQ(FormatWeight(0.004, us), "0.00");
    // There was a bug where 2e17 printed 0.00 and -1e17 lost its sign and first digit.
    EXPECT_EQ(FormatWeight(2e17, us), "200,000,000,000,000,000.00");
    EXPECT_EQ(FormatWeight(-1e17, us), "-100,000,000,000,000,000.00");
    EXPECT_EQ(FormatWeight(1e17, us), "100,000,000,000,000,000.00");
    EXPECT_EQ(FormatWeight(-123456789012345.67, us), "-123,456,789,012,345.67");
    EXPECT_EQ(FormatReportDate(*CivilDate::FromYmd(2009, 3, 5)), "03-05-2009");
    EXPECT_EQ(FormatCount(1234, us), "1,234");
}

// Amounts are grouped by hand on every row: they must read as the whole units' decimal digits
// with the separator between each three, for every number of digits and any separator.
TEST(ReportFormats, MoneyGroupsEveryLength) {
    RegionalSettings regional = RegionalSettings::UnitedStates();
    for (const std::string separator : {",", "\xC2\xA0", ""}) {
        regional.thousandsSeparator = separator;
        for (uint64_t units = 1; units <= 100000000000000000ull; units *= 10) {
            for (const uint64_t whole : {units - 1, units, units + 7, units * 9 + 3}) {
                const std::string digits = std::to_string(whole);
                std::string expected;
                for (size_t i = 0; i < digits.size(); ++i) {
                    if (i > 0 && (digits.size() - i) % 3 == 0) expected += separator;
                    expected += digits[i];
                }
                expected += ".07";
                if (whole > (INT64_MAX - 700) / 10000) continue;  // past what an amount holds
                const auto tenThousandths = static_cast<int64_t>(whole) * 10000 + 700;
                ASSERT_EQ(FormatMoney(tenThousandths, regional), expected) << whole;
            }
        }
    }
}

// The date is written by hand on every row; it must read as printf's "%02d-%02d-%04d" for
// every day, years before 1 and past 9999 included.
TEST(ReportFormats, ReportDateReadsAsPrintfForEveryDay) {
    const auto printfDate = [](CivilDate date) {
        int year = 0, month = 0, day = 0;
        date.ToYmd(year, month, day);
        char text[32];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
        return std::string(text);
    };
    const int32_t ranges[][2] = {{-800000, -700000}, {-5000, 40000}, {2900000, 2960000}};
    for (const auto& range : ranges) {
        for (int32_t days = range[0]; days < range[1]; days += 7) {
            const CivilDate date = CivilDate::FromDays(days);
            ASSERT_EQ(FormatReportDate(date), printfDate(date)) << days;
        }
    }
}

TEST(ReportFormats, DateLine) {
    RegionalSettings regional = RegionalSettings::UnitedStates();
    const CivilDate day = *CivilDate::FromYmd(2009, 3, 5);
    struct Case {
        int hour, minute;
        const char* expected;
    };
    for (const Case& c :
         {Case{0, 5, "Mar, 05 2009 - 12:05 am"}, Case{13, 30, "Mar, 05 2009 - 01:30 pm"},
          Case{14, 7, "Mar, 05 2009 - 02:07 pm"}, Case{11, 59, "Mar, 05 2009 - 11:59 am"},
          Case{12, 0, "Mar, 05 2009 - 12:00 pm"}}) {
        EXPECT_EQ(FormatDateLine({day, c.hour, c.minute, 0}, regional), c.expected);
    }
    regional.shortMonthNames[2] = "mars";
    EXPECT_EQ(FormatDateLine({day, 9, 0, 0}, regional), "mars, 05 2009 - 09:00 am");
}

}  // namespace
}  // namespace tarnvale
