// Names in every script, control characters, and the program's own choice of fonts in every
// locale: the report stays readable, reads back as written and keeps each text in its column.

#include <locale.h>
#include <sys/wait.h>

#include <QLocale>
#include <algorithm>

#include "CostReportFixture.h"
#include "PdfReadBack.h"
#include "import/Text.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale::test {
namespace {

constexpr double kPtPerMm = 72 / 25.4;

struct Name {
    const char* script;
    const char* text;  // UTF-8
};
const Name kNames[] = {
    {"Latin with diacritics", "Žluťoučký Kůň & Søn, Zoë Müller"},
    {"Greek", "Ελληνικά Είδη Δώρων"},
    {"Cyrillic", "Московская Торговая"},
    {"Hebrew", "שלום סחר"},
    {"Arabic", "متجر النور"},
    {"Chinese", "北京贸易有限公司"},
    {"Japanese", "東京ショップ株式会社"},
    {"Korean", "서울 상점"},
    {"Thai", "ร้านค้าไทย"},
    {"Emoji", "Parcel \xF0\x9F\x93\xA6 Shop \xF0\x9F\x98\x80"},
};

// The text without the direction marks that extraction adds around right-to-left words, and
// without blanks, which it adds wherever glyphs stand apart (joined Arabic letters do).
std::string LettersOnly(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' '; }),
               text.end());
    for (const char* mark : {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD",
                             "\xE2\x80\xAE", "\xE2\x80\x8E", "\xE2\x80\x8F"}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.erase(at, 3);
    }
    return text;
}

// Every glyph of every text item stands within its item's box (a date may reach 0.4 mm into
// the gap before its column, where nothing else stands).
void ExpectEveryTextInItsColumn(report::Report& report, const report::Page& page) {
    for (const report::TextItem& item : page.texts) {
        if (item.glyphBegin == item.glyphEnd) continue;
        SCOPED_TRACE(std::string(item.name) + ": " + item.text);
        double left = 1e9, right = -1e9;
        for (uint32_t g = item.glyphBegin; g < item.glyphEnd; ++g) {
            left = std::min(left, double(page.glyphs[g].x));
            right = std::max(right, double(page.glyphs[g].x));
        }
        EXPECT_GE(left / kPtPerMm, item.box.left - 0.41);
        if (item.text.find('\n') == std::string::npos) {
            right = left + report.fonts.Shape(item.font, item.text).width * item.xScale;
        }
        EXPECT_LE(right / kPtPerMm, item.box.Right() + 1e-3);
    }
}

TEST_F(CostReportTest, NamesInEveryScriptStayInTheirColumns) {
    // Carrier texts are Windows-1252: tabs, control bytes and the bytes it leaves undefined.
    tables.mdsUPS.Add(Shipment(1, "A", "1Z999AA10123456784", 100, 100,
                               "Zo\xEB\tM\xFCller\x01\x02\x1F\x7F\x81\x8D\x8F\x90\x9D GmbH",
                               "Z\xFCrich\t8001"));
    for (const Name& name : kNames) {
        SCOPED_TRACE(name.script);
        ReportInputs inputs = Inputs(tables);
        inputs.company = name.text;
        report = BuildCostReport(inputs);
        pages = report::LayOutPages(*report);
        const auto& company = Text("RptFooterTitle");
        EXPECT_EQ(company.text, name.text);
        EXPECT_EQ(report->fonts.Shape(company.font, company.text).missing, 0u);
        EXPECT_FALSE(company.cut);
        EXPECT_EQ(company.xScale, 1);
        // A tab reads as a blank; the other control characters are not drawn at all.
        EXPECT_EQ(Text("memCustomer").text, "Zo\xC3\xAB M\xC3\xBCller GmbH");
        EXPECT_EQ(Text("memLocation").text, "Z\xC3\xBCrich 8001");
        ExpectEveryTextInItsColumn(*report, pages[0]);
    }
}

// There was a bug where the footer date's month showed boxes under ko_KR and th_TH.
TEST_F(CostReportTest, MonthNamesOfEveryLocaleHaveTheirGlyphs) {
    for (const char* locale : {"ko_KR", "th_TH", "ar_SA", "fa_IR", "ja_JP", "zh_TW", "ru_RU"}) {
        SCOPED_TRACE(locale);
        ReportInputs inputs = Inputs(tables);
        inputs.regional = RegionalSettings::FromLocale(QLocale(QString::fromLatin1(locale)));
        report = BuildCostReport(inputs);
        pages = report::LayOutPages(*report);
        const auto& date = Text("lblRptDateTime");
        EXPECT_EQ(date.text.find("Mar"), std::string::npos) << date.text;  // the locale's own
        EXPECT_EQ(report->fonts.Shape(date.font, date.text).missing, 0u) << date.text;
        ExpectEveryTextInItsColumn(*report, pages[0]);
    }
}

TEST_F(CostReportTest, RightToLeftNamesRunRightToLeft) {
    ReportInputs inputs = Inputs(tables);
    inputs.company = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shin lamed vav mem: "shalom"
    report = BuildCostReport(inputs);
    pages = report::LayOutPages(*report);
    const auto& company = Text("RptFooterTitle");
    ASSERT_EQ(company.glyphEnd - company.glyphBegin, 4u);
    const report::GlyphRun& run = report->fonts.Shape(company.font, company.text);
    ASSERT_EQ(run.runs.size(), 1u);
    EXPECT_TRUE(run.runs[0].rtl);
    // The first letter stands rightmost.
    EXPECT_EQ(run.glyphs.back().cluster, 0u);
    EXPECT_EQ(run.glyphs.front().cluster, 6u);
    EXPECT_GT(pages[0].glyphs[company.glyphBegin + 3].x, pages[0].glyphs[company.glyphBegin].x);
}

TEST_F(CostReportTest, CharacterNoFontHasShowsAVisibleReplacementOfItsWidth) {
    ReportInputs inputs = Inputs(tables);
    inputs.company = "A\xF3\xB0\x80\x80Z";  // a private-use character no installed font draws
    report = BuildCostReport(inputs);
    pages = report::LayOutPages(*report);
    const auto& company = Text("RptFooterTitle");
    const report::GlyphRun& run = report->fonts.Shape(company.font, company.text);
    ASSERT_EQ(run.glyphs.size(), 3u);
    EXPECT_EQ(run.missing, 1u);
    EXPECT_NE(run.glyphs[1].index, 0u);  // a real glyph, not the font's empty .notdef
    EXPECT_GT(run.glyphs[1].advance, 3);
    EXPECT_NEAR(run.width, run.glyphs[0].advance + run.glyphs[1].advance + run.glyphs[2].advance,
                1e-3);
}

// A Billing Center download with one shipment of the given customer (Windows-1252).
std::string BillingCenterFileFor(const std::string& customer) {
    const FieldMap fields = {{1, "12345A"},  {2, "INV1"},  {3, "2009-03-05"}, {5, "1ZKNOWN0001"},
                             {10, "2"},      {11, "5"},    {12, "Ground"},    {13, "2009-03-05"},
                             {20, customer}, {23, "Bern"}, {24, "BE"},        {25, "3011"},
                             {28, "7"},      {29, "0"},    {30, "O"}};
    return "Download Invoice Data\r\nline 2\r\nline 3\r\n" + JoinFields(fields, 30) + "\r\n";
}

// The real program, run as a user of that locale would run it, reads back as written.
TEST(ReportScripts, EveryLocaleReadsBackEveryScript) {
    const std::string customer = "Zo\xEB\tM\xFCller\x01\x7F\x81\x9D GmbH";
    for (const char* locale : {"C", "de_DE.UTF-8", "ja_JP.UTF-8", "ar_SA.UTF-8"}) {
        // A locale that is not installed would quietly run as C.
        const locale_t installed = newlocale(LC_ALL_MASK, locale, nullptr);
        ASSERT_NE(installed, nullptr)
            << locale << " is not installed: tools/install-deps.sh generates it";
        freelocale(installed);
        for (const Name& name : kNames) {
            SCOPED_TRACE(std::string(locale) + " " + name.script);
            TempDir dir;
            const std::string store = CreateStore(
                dir.File("store.db"), {{501, "1ZKNOWN0001", "2009-03-04", "8"}}, name.text);
            const std::string file = dir.Write("bill.csv", BillingCenterFileFor(customer));
            const std::string pdf = dir.File("report.pdf");
            const std::string command = "LANG=" + std::string(locale) + " LC_ALL=" + locale +
                                        " TARNVALE_JOURNAL='" + dir.File("journal.db") + "' '" +
                                        TARNVALE_BINARY "' run --store '" + store + "' --file '" +
                                        file + "' --report '" + pdf + "' >/dev/null 2>&1";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
            const std::string text = PdfText(pdf);
            EXPECT_NE(LettersOnly(text).find(LettersOnly(name.text)), std::string::npos) << text;
            EXPECT_NE(text.find("Zo\xC3\xAB M\xC3\xBCller GmbH"), std::string::npos) << text;
            for (const char* word : {"Tracking Nbr", "1ZKNOWN0001", "Tarnvale Report",
                                     "Page 1 of 1", "03-05-2009", "Acct Nbr: 12345A"}) {
                EXPECT_NE(text.find(word), std::string::npos) << word;
            }
            EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
            EXPECT_EQ(text.find("\xE2\x96\xA1"), std::string::npos);  // the missing-glyph square
        }
    }
}

}  // namespace
}  // namespace tarnvale::test
