// Values at the edges of what a report can hold: many accounts, totals past the currency
// range, weights past what a column shows, control characters, and the notes a run gives.

#include <cstring>
#include <filesystem>

#include "CostReportFixture.h"
#include "PdfReadBack.h"
#include "run/RunNotes.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale::test {
namespace {

// There was a bug where 14 accounts ended the line "..., X00012, X0001": a different, valid-
// looking account.
TEST_F(CostReportTest, AccountsThatDoNotFitEndWithHowManyMore) {
    for (int i = 1; i <= 40; ++i) {
        char account[16];
        std::snprintf(account, sizeof account, "X%05d", i);
        tables.mdsUPS.Add(Shipment(i, account, "1Z" + std::to_string(i), 100, 100));
    }
    LayOut();
    const auto& line = Text("RptFooterSubTitle");
    EXPECT_FALSE(line.cut);
    // "Acct Nbr: X00001, ..., X000nn and N more", every number whole.
    const std::string prefix = "Acct Nbr: ";
    const size_t and_ = line.text.rfind(" and ");
    ASSERT_EQ(line.text.rfind(prefix, 0), 0u) << line.text;
    ASSERT_NE(and_, std::string::npos) << line.text;
    ASSERT_EQ(line.text.substr(line.text.size() - 5), " more") << line.text;
    const std::string listed = line.text.substr(prefix.size(), and_ - prefix.size());
    const int more = std::stoi(line.text.substr(and_ + 5));
    size_t shown = 0;
    for (size_t at = 0; at <= listed.size(); at += 8, ++shown) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "X%05zu", shown + 1);
        EXPECT_EQ(listed.substr(at, 6), expected);
        if (at + 6 < listed.size()) {
            EXPECT_EQ(listed.substr(at + 6, 2), ", ");
        }
    }
    EXPECT_EQ(shown + more, 40u);
    EXPECT_GT(shown, 5u);
    // As many as fit: one more would not.
    const double roomPt = (215.900 - 3.175 - 1) * 72 / 25.4;
    char next[32];
    std::snprintf(next, sizeof next, "X%05zu", shown + 1);
    const std::string longer =
        "Acct Nbr: " + listed + ", " + next + " and " + std::to_string(40 - shown - 1) + " more";
    EXPECT_GT(report->fonts.Shape(line.font, longer).width, roomPt);
}

// There was a bug where ten shipments at $99,999,999,999,999 gave totals that wrapped around
// to a negative amount, and the report passed as written.
TEST(CostReportLimits, TotalOutOfRangeFailsTheReportNamingIt) {
    TempDir dir;
    ResultTables tables;
    for (int i = 0; i < 10; ++i) {
        ShipmentRow row = Shipment(i, "A", "1Z" + std::to_string(i), 0, 0);
        row.Charge = Currency::FromTenThousandths(999999999999990000);  // $99,999,999,999,999
        tables.mdsUPS.Add(row);
    }
    try {
        PrintAndSaveReport(Inputs(tables), dir.File("report.pdf"));
        FAIL() << "the report was written";
    } catch (const ReportError& error) {
        EXPECT_NE(std::string(error.what()).find("the total calcCharge is out of range"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("report.pdf")));
}

// There was a bug where a weight of 2e17 printed 0.00.
TEST(CostReportLimits, WeightsPastTheColumnAreCutWithAMarkAndCounted) {
    TempDir dir;
    ResultTables tables;
    ShipmentRow heavy = Shipment(1, "A", "1ZHEAVY", 100, 100);
    heavy.Weight = 2e17;
    tables.mdsUPS.Add(heavy);
    ShipmentRow wide = Shipment(2, "A", "1ZWIDE", 9876543210, 0);  // (98,765,432.10)
    wide.PickupDate = *CivilDate::FromYmd(2009, 3, 5);
    tables.mdsUPS.Add(wide);
    const std::string pdf = dir.File("report.pdf");
    const ReportNotes notes = PrintAndSaveReport(Inputs(tables), pdf);
    EXPECT_EQ(notes.cutWeights, 1);
    EXPECT_GE(notes.cutAmounts, 2);  // the charge, the difference and their totals
    EXPECT_EQ(notes.cutDates, 0);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("200,0"), std::string::npos);
    EXPECT_NE(text.find("\xE2\x80\xA6"), std::string::npos);
    EXPECT_EQ(text.find("0.00 \xE2\x80\xA6"), std::string::npos);
}

TEST(CostReportLimits, ControlCharactersNeitherDrawNorShiftTheText) {
    TempDir dir;
    ResultTables tables;
    // Each of these once drew a box and pushed the rest of the line about 5 pt left.
    tables.mdsUPS.Add(Shipment(1, "A", "1Z999AA10123456784", 100, 100,
                               "\x01\x02\x03\x04\x05\x06\x07\x08\x7F\x81\x8D\x8F\x90\x9D"
                               "Acme\tWidgets",
                               "Springfield"));
    const std::string pdf = dir.File("report.pdf");
    PrintAndSaveReport(Inputs(tables), pdf);
    const std::string boxes = Shell("pdftotext -bbox '" + pdf + "' -");
    // <word xMin="..." yMin="..." xMax="..." yMax="...">word</word>
    const auto wordBox = [&](const std::string& word) {
        const size_t at = boxes.find(">" + word + "<");
        EXPECT_NE(at, std::string::npos) << word;
        const auto number = [&](const char* attribute) {
            const size_t start = boxes.rfind(attribute, at) + std::strlen(attribute);
            return std::stod(boxes.substr(start, boxes.find('"', start) - start));
        };
        return std::pair{number("xMin=\""), number("xMax=\"")};
    };
    const double ptPerMm = 72 / 25.4;
    const double customerLeft = (6.350 + 64.029) * ptPerMm;
    const double customerRight = (6.350 + 64.029 + 42.333) * ptPerMm;
    const auto [acmeLeft, acmeRight] = wordBox("Acme");
    const auto [widgetsLeft, widgetsRight] = wordBox("Widgets");
    EXPECT_NEAR(acmeLeft, customerLeft, 0.5);  // where the layout put it, not 5 pt left
    EXPECT_GT(widgetsLeft, acmeRight);         // the tab reads as a blank
    EXPECT_LT(widgetsRight, customerRight);
    EXPECT_EQ(PdfText(pdf).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(RunNotes, SaysWhatTheRunGuessedOrCut) {
    const RegionalSettings us = RegionalSettings::UnitedStates();
    EXPECT_EQ(RunNotes{}.Text(us), "");
    RunNotes notes;
    notes.datesTakenAsToday = 1460;
    notes.report.cutAmounts = 2;
    notes.report.cutWeights = 1;
    EXPECT_EQ(notes.Text(us),
              "1,460 dates of the file were unreadable in the regional date format and taken as "
              "today; 2 amounts and 1 weight were too wide for the report and cut, marked with "
              "\xE2\x80\xA6.");
    RunNotes one;
    one.report.cutDates = 1;
    one.unreadableCharacters = 3;
    EXPECT_EQ(one.Text(us),
              "1 date was too wide for the report and cut, marked with \xE2\x80\xA6; 3 characters "
              "of the UTF-8 file had no Windows-1252 form and read as \"?\".");
    // The window's status line says the same in a few words.
    EXPECT_EQ(RunNotes{}.ShortText(us), "");
    EXPECT_EQ(notes.ShortText(us), "Note: 1,460 dates taken as today, 3 values cut.");
    EXPECT_EQ(one.ShortText(us), "Note: 1 value cut, 3 characters read as \"?\".");
}

// There was a bug where a file read with the wrong date format ran without a word: every
// unreadable date silently became today and the shipments turned up missing.
TEST(RunNotes, TheCommandLineSaysWhatTheRunGuessed) {
    TempDir dir;
    const std::string store =
        CreateStore(dir.File("store.db"), {{501, "1ZKNOWN0001", "2009-03-04", "8"}});
    std::string file = "Download Invoice Data\r\nline 2\r\nline 3\r\n";
    for (const char* pickup : {"31/12/2009", "13/03/2009", "03/05/2009"}) {  // day first: 2 of 3
        const FieldMap fields = {{1, "12345A"}, {2, "INV1"}, {3, "2009-03-05"}, {5, "1ZKNOWN0001"},
                                 {10, "2"},     {11, "5"},   {13, pickup},      {28, "7"},
                                 {29, "0"},     {30, "O"}};
        file += JoinFields(fields, 30) + "\r\n";
    }
    const std::string command = "LANG=C LC_ALL=C TARNVALE_JOURNAL='" + dir.File("journal.db") +
                                "' '" TARNVALE_BINARY "' run --store '" + store + "' --file '" +
                                dir.Write("bill.csv", file) + "' --report '" + dir.File("r.pdf") +
                                "' 2>&1 >/dev/null";
    const std::string errors = Shell(command);
    EXPECT_NE(errors.find("tarnvale: note: 2 dates of the file were unreadable in the regional "
                          "date format and taken as today"),
              std::string::npos)
        << errors;
}

}  // namespace
}  // namespace tarnvale::test
