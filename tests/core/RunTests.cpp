// Whole runs: carrier file in, store, result tables and exports out.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "import/Errors.h"
#include "report/CostReportLayout.h"
#include "report/engine/PageRenderer.h"
#include "run/CsvExport.h"
#include "run/TApps.h"
#include "tests/support/CarrierText.h"
#include "tests/support/MemoryPeak.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

using test::AtLine;
using test::BcLine;
using test::BillingCenterFile;
using test::JoinFields;
using test::MailInnovationsFile;
using test::MiLine;
using test::TrackingSeed;

// Every run below gives the same result tables and store rows on both kinds of store.
enum class Backend { Sqlite, Postgres };

// The fixture holds a temporary folder, the chosen store backend and the application object. Store
// must be called before Run, and the tables, counters and store state can be read after each Run.
class RunFixture : public ::testing::Test {
  protected:
    // The fixture records the progress display, turns the PDF off, writes weights and uses US
    // settings. The clock is fixed at noon on 2010-07-04, so anything dated from the clock is the
    // same on every run.
    void SetUp() override {
        apps_.Settings.Display = &progress_;
        apps_.Settings.WriteReport = false;
        apps_.Settings.UpdateWeight = true;
        apps_.Regional = RegionalSettings::UnitedStates();
        apps_.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2010, 7, 4), 12, 0, 0}; };
        // A test makes its store afresh at the same path for each case: a file run on it again
        // is no repeat.
        apps_.Settings.ConfirmRepeat = [](const std::string&) { return true; };
    }
    // Creates a new store holding the seeded tracking rows, opens it and reads its company name,
    // replacing any store from an earlier call.
    void Store(const std::vector<TrackingSeed>& rows) {
        if (backend_ == Backend::Postgres) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string("run_") + info->name();
            // The Postgres database is named after the test: letters and digits are lowercased,
            // every other character becomes an underscore, and the name is cut to 60 characters.
            for (char& c : name)
                c = std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_';
            apps_.TurboDB.Close();  // the store is made afresh under the same name
            storePath_ = test::CreatePgStore(cluster_, name.substr(0, 60), rows);
        } else {
            storePath_ = test::CreateStore(dir_.File("store.db"), rows);
        }
        apps_.OpenStore(storePath_);
        apps_.ReadCompanyName();
    }
    // Picks the file as the window does (detection) and runs it.
    void Run(const std::string& text) {
        const std::string path = dir_.Write("data.csv", text);
        apps_.Settings.Kind = apps_.DetectFileKind(path);
        apps_.Settings.DataFile = path;
        apps_.ProcessFile();
    }
    // Reads the tracking rows back from whichever backend the test uses, for comparison with
    // before-and-after snapshots.
    std::vector<test::TrackingState> Tracking() const {
        return backend_ == Backend::Postgres ? test::ReadPgTracking(storePath_)
                                             : test::ReadTracking(storePath_);
    }
    // Expects exactly one row in the table. If the table is empty, at(0) throws, so the test fails
    // rather than reading a bad row.
    const ShipmentRow& Only(const ShipmentTable& table) {
        EXPECT_EQ(table.Count(), 1u);
        return table.Get(table.InOrder().at(0));
    }
    // The export of a table as lines of text.
    std::vector<std::string> Exported(const std::string& file) {
        // Writes every result table into the export folder, then reads back one file. A trailing
        // carriage return is stripped from each line so the expectations can ignore CRLF endings.
        ExportResultTables(apps_.Tables, dir_.File("export"));
        std::ifstream in(dir_.File("export/" + file));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    test::TempDir dir_;
    // Sqlite is the default for tests of the plain fixture. RunTest replaces it with its
    // parameter.
    Backend backend_ = Backend::Sqlite;
    test::PgTestCluster cluster_;
    std::string storePath_;
    test::RecordingProgress progress_;
    TApps apps_;
};

class RunTest : public RunFixture, public ::testing::WithParamInterface<Backend> {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        backend_ = GetParam();
        // The Postgres cases need the shared cluster. When it reports something missing, the case
        // is skipped, not failed.
        if (backend_ != Backend::Postgres) return;
        cluster_ = test::SharedPgCluster();
        if (!cluster_.missing.empty()) GTEST_SKIP() << cluster_.missing;
    }
};

// Runs every RunTest case once per backend, named Sqlite or Postgres.
INSTANTIATE_TEST_SUITE_P(Stores, RunTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

// Runs that reach into an SQLite file behind the program's back.
using SqliteRunTest = RunFixture;

// Three lines of one shipment are fed one, two and three at a time, each time on a new store.
// Credit and charge add up line by line. Quote is the charge plus the unsigned credit, and Diff is
// the order cost 15.00 minus the charge. After all three lines: charge 12.40 + 1.86 + 2.10 =
// 16.36, credit -2.90, quote 19.26, Diff -1.36.
TEST_P(RunTest, BillingCenterLinesOfOneShipmentAddUp) {
    const std::vector<std::string> lines = {BcLine("1Z0000000000000001", "5", "(2.50)", "12.40"),
                                            BcLine("1Z0000000000000001", "0", "", "1.86"),
                                            BcLine("1Z0000000000000001", "0", "(0.40)", "2.10")};
    struct After {
        int64_t credit, charge, quote, diff;
    };
    const std::vector<After> expected = {{-25000, 124000, 149000, 26000},
                                         {-25000, 142600, 167600, 7400},
                                         {-29000, 163600, 192600, -13600}};
    for (size_t k = 1; k <= lines.size(); ++k) {
        SCOPED_TRACE(k);
        // The store is created anew for each k, so every pass starts from a cost of 15.00.
        Store({{77, "1Z0000000000000001", "2010-03-01 09:15:00", "15.00", 0, 0}});
        Run(BillingCenterFile(std::vector<std::string>(lines.begin(), lines.begin() + k)));
        const ShipmentRow& row = Only(apps_.Tables.mdsUPS);
        EXPECT_EQ(row.Weight, 5);
        EXPECT_EQ(row.Credit.TenThousandths(), expected[k - 1].credit);
        EXPECT_EQ(row.Charge.TenThousandths(), expected[k - 1].charge);
        EXPECT_EQ(row.Quote.TenThousandths(), expected[k - 1].quote);
        EXPECT_EQ(row.Diff.TenThousandths(), expected[k - 1].diff);
        EXPECT_EQ(row.OrderCost.TenThousandths(), 150000);
        EXPECT_EQ(row.OrderNbr, 77);
    }
    // The whole run wrote the billed charge and weight, and the export shows the row.
    EXPECT_EQ(Tracking().at(0).Cost, "16.36");
    EXPECT_EQ(Tracking().at(0).Pounds, "5");
    EXPECT_EQ(Tracking().at(0).Ounces, "0");
    const auto shipments = Exported("shipments.csv");
    ASSERT_EQ(shipments.size(), 2u);
    EXPECT_EQ(shipments[1],
              "1,77,X1234A,00K98765,2010-03-06,1Z0000000000000001,2010-03-01,O,2,5,19.2600,"
              "-2.9000,16.3600,15.0000,-1.3600,Sample Receiver,1 Main St,,Anytown,OH,12345,"
              "\"Anytown, OH  12345\"");
    // Trans counts file lines (3) and Shipments counts consolidated shipments (1).
    EXPECT_EQ(progress_.Text(Counter::Trans), "3");
    EXPECT_EQ(progress_.Text(Counter::Shipments), "1");
    EXPECT_EQ(progress_.Text(Counter::Missing), "0");
}

// For the Analysis Tool, Quote adds the credit with its sign. For the known shipment, 16.36 +
// (-2.90) = 13.46. The unknown tracking number goes to the missing table with OrderNbr -1 and cost
// 0, so Diff is 0 - 10.00. Its positive credit gives a Quote of 10.00 + 2.00.
TEST_P(RunTest, AnalysisToolShipmentCountsCreditWithItsSignAndUnknownGoesMissing) {
    Store({{77, "1Z0000000000000001", "2010-03-01", "15.00"}});
    Run(AtLine("1Z0000000000000001", "SHP", "-2.50", "12.40", "5") + "\n" +
        AtLine("1Z0000000000000001", "SHP", "", "1.86") + "\n" +
        AtLine("1Z0000000000000001", "SHP", "-0.40", "2.10") + "\n" +
        AtLine("1Z0000000000000009", "SHP", "2.00", "10.00") + "\n");
    const ShipmentRow& known = Only(apps_.Tables.mdsUPS);
    EXPECT_EQ(known.Quote.TenThousandths(), 134600);
    const ShipmentRow& missing = Only(apps_.Tables.mdsMiss);
    EXPECT_EQ(missing.OrderNbr, -1);
    EXPECT_EQ(missing.OrderCost.TenThousandths(), 0);
    EXPECT_EQ(missing.Diff.TenThousandths(), -100000);
    EXPECT_EQ(missing.Quote.TenThousandths(), 120000);
}

// In a Billing Center file, a credit written as 2.00 or as -2.00 adds the same amount: 10.00 +
// 2.00 gives 12.00.
TEST_P(RunTest, BillingCenterQuoteTakesTheCreditWithoutItsSign) {
    Store({});
    Run(BillingCenterFile(
        {BcLine("1Z1", "1", "2.00", "10.00"), BcLine("1Z2", "1", "-2.00", "10.00")}));
    for (auto id : apps_.Tables.mdsMiss.InOrder()) {
        EXPECT_EQ(apps_.Tables.mdsMiss.Get(id).Quote.TenThousandths(), 120000);
    }
}

TEST_P(RunTest, DispatchIsExactAndIJoinsO) {
    Store({{5, "1ZA", "2010-03-01", "1"}});
    Run(BillingCenterFile({BcLine("1ZA", "1", "", "1.00", "O"), BcLine("1Za", "1", "", "2.00", "I"),
                           BcLine("1ZB", "1", "", "1.00", "o"),
                           BcLine("1ZC", "1", "", "1.00", " O"),
                           BcLine("1ZD", "1", "", "1.00", "X")}));
    const ShipmentRow& row = Only(apps_.Tables.mdsUPS);
    EXPECT_EQ(row.Type, "O");
    EXPECT_EQ(row.TrackNbr, "1ZA");  // as the first line wrote it, though 1Za matched it
    EXPECT_EQ(row.Charge.TenThousandths(), 30000);
    EXPECT_EQ(apps_.Tables.mdsMiss.Count(), 0u);
    EXPECT_EQ(progress_.Text(Counter::Trans), "5");  // passed-over rows still count

    // The Analysis Tool type is matched exactly too, so "shp" and " SHP" add no row to either
    // table.
    Run(AtLine("1ZA", "shp", "", "1") + "\n" + AtLine("1ZA", " SHP", "", "1") + "\n");
    EXPECT_EQ(apps_.Tables.mdsUPS.Count() + apps_.Tables.mdsMiss.Count(), 0u);
}

// Two lines share a tracking number but differ in pickup date. Only the line dated like the store
// row (2010-03-01) joins the known shipment; the June line goes to the missing table.
TEST_P(RunTest, OneShipmentSplitBetweenKnownAndMissingByPickupDate) {
    Store({{5, "1ZA", "2010-03-01", "1"}});
    Run(BillingCenterFile({BcLine("1ZA", "1", "", "1.00", "O", "03/01/2010"),
                           BcLine("1ZA", "1", "", "2.00", "O", "06/01/2010")}));
    EXPECT_EQ(Only(apps_.Tables.mdsUPS).Charge.TenThousandths(), 10000);
    EXPECT_EQ(Only(apps_.Tables.mdsMiss).Charge.TenThousandths(), 20000);
}

// One charge of 10.00 and weight of 5.0 are split evenly among the order-9 rows. With three rows,
// each gets 3.3333 and 1.6667 lb, which is 1 lb and 10.67 oz, kept as 10 ounces. The order-10 row
// with the same tracking number keeps its cost of 1.
TEST_P(RunTest, CostAndWeightSharedAmongMatchingRows) {
    struct Case {
        int rows;
        std::string cost, pounds, ounces;
    };
    for (const Case& c :
         std::vector<Case>{{1, "10", "5", "0"}, {2, "5", "2", "8"}, {3, "3.3333", "1", "10"}}) {
        SCOPED_TRACE(c.rows);
        std::vector<TrackingSeed> seeds;
        for (int i = 0; i < c.rows; ++i)
            seeds.push_back({9, "1ZW", "2010-03-02", "1", 0, 0});
        seeds.push_back({10, "1ZW", "2010-03-02", "1", 0, 0});  // another order: untouched
        Store(seeds);
        Run(BillingCenterFile({BcLine("1ZW", "5.0", "", "10.00")}));
        const auto rows = Tracking();
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_EQ(rows[i].Cost, c.cost);
            EXPECT_EQ(rows[i].Pounds, c.pounds);
            EXPECT_EQ(rows[i].Ounces, c.ounces);
        }
        EXPECT_EQ(rows.back().Cost, "1");
    }
}

// Pounds are the whole part of the weight and ounces the fraction times 16, cut to a whole number.
// So 0.99 gives 15.84, kept as 15. A zero weight overwrites the seeded 7 and 7.
TEST_P(RunTest, WeightsToPoundsAndOunces) {
    for (auto [weight, pounds, ounces] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"2.5", "2", "8"}, {"0.99", "0", "15"}, {"0", "0", "0"}}) {
        SCOPED_TRACE(weight);
        Store({{1, "1ZW", "2010-03-02", "1", 7, 7}});
        Run(BillingCenterFile({BcLine("1ZW", weight, "", "1.00")}));
        EXPECT_EQ(Tracking()[0].Pounds, pounds);
        EXPECT_EQ(Tracking()[0].Ounces, ounces);
    }
}

// The seeds cover a cost of 3.50, a cost of 0, a missing cost and a cost of 4 billed negatively.
// The options set in one part carry into the next, because Store does not reset Settings.
TEST_P(RunTest, UpdateOptions) {
    const std::vector<TrackingSeed> seeds = {{1, "1ZA", "2010-03-01", "3.50", 1, 1},
                                             {2, "1ZB", "2010-03-01", "0", 1, 1},
                                             {3, "1ZC", "2010-03-01", std::nullopt, 1, 1},
                                             {4, "1ZD", "2010-03-01", "4", 1, 1}};
    const std::string file =
        BillingCenterFile({BcLine("1ZA", "2.5", "", "10.00"), BcLine("1ZB", "2.5", "", "10.00"),
                           BcLine("1ZC", "2.5", "", "10.00"), BcLine("1ZD", "2.5", "", "(1.25)")});

    // "0 or missing only" keeps a cost of 3.50 but writes the weight.
    Store(seeds);
    apps_.Settings.DataOption = DataOption::ZeroOrMissingOnly;
    // The zero and missing costs get 10. Row D's stored cost of 4 is kept as well as row A's.
    Run(file);
    auto rows = Tracking();
    EXPECT_EQ(rows[0].Cost, "3.5");
    EXPECT_EQ(rows[0].Pounds, "2");
    EXPECT_EQ(rows[1].Cost, "10");
    EXPECT_EQ(rows[2].Cost, "10");
    EXPECT_EQ(rows[3].Cost, "4");

    // "Update all" without weights; a negative charge is written as a negative cost.
    Store(seeds);
    apps_.Settings.DataOption = DataOption::UpdateAll;
    apps_.Settings.UpdateWeight = false;
    // With UpdateWeight off, the seeded 1 lb 1 oz stays while every cost is overwritten.
    Run(file);
    rows = Tracking();
    EXPECT_EQ(rows[0].Cost, "10");
    EXPECT_EQ(rows[0].Pounds, "1");
    EXPECT_EQ(rows[0].Ounces, "1");
    EXPECT_EQ(rows[3].Cost, "-1.25");

    // "Report only" changes no row but still runs in a committed transaction.
    Store(seeds);
    const auto before = Tracking();
    apps_.Settings.ReportOption = ReportOption::ReportOnly;
    apps_.Settings.UpdateWeight = true;
    // DataOption is still UpdateAll here. ReportOnly alone keeps the store rows, while all four
    // shipments still reach the result table.
    Run(file);
    EXPECT_EQ(Tracking(), before);
    EXPECT_TRUE(apps_.LastRunCommitted());
    EXPECT_FALSE(apps_.TurboDB.InTransaction());
    EXPECT_EQ(apps_.Tables.mdsUPS.Count(), 4u);
}

// Rows are written as each line is handled, so the failure on the second line leaves the first
// line's cost committed and the later rows untouched.
TEST_P(RunTest, ErrorAtRowKCommitsTheRowsBeforeIt) {
    Store({{1, "1ZA", "2010-03-01", "1"},
           {2, "1ZB", "2010-03-01", "1"},
           {3, "1ZC", "2010-03-01", "1"}});
    try {
        Run(BillingCenterFile({BcLine("1ZA", "1", "", "5.00"), BcLine("1ZB", "1", "", "$12.5x"),
                               BcLine("1ZC", "1", "", "7.00")}));
        FAIL() << "no error";
    } catch (const ConversionError& error) {
        // The message names the text after the '$', so the currency sign is removed before
        // conversion.
        EXPECT_STREQ(error.what(), "'12.5x' is not a valid floating point value");
    }
    EXPECT_TRUE(apps_.LastRunCommitted());
    const auto rows = Tracking();
    EXPECT_EQ(rows[0].Cost, "5");
    EXPECT_EQ(rows[1].Cost, "1");
    EXPECT_EQ(rows[2].Cost, "1");
    EXPECT_EQ(apps_.Tables.mdsUPS.Count(), 1u);
    EXPECT_EQ(progress_.Text(Counter::Trans), "3");  // the closing stages still ran
}

// The second line of the same shipment fails on its weight. The row keeps only the first line's
// charge and weight, with nothing from the failed line added.
TEST_P(RunTest, FailedLineLeavesNoTraceInTheTables) {
    Store({{1, "1ZA", "2010-03-01", "1"}});
    EXPECT_THROW(
        Run(BillingCenterFile({BcLine("1ZA", "1", "", "5.00"), BcLine("1ZA", "x", "", "1.00")})),
        ConversionError);
    EXPECT_EQ(Only(apps_.Tables.mdsUPS).Charge.TenThousandths(), 50000);
    EXPECT_EQ(Only(apps_.Tables.mdsUPS).Weight, 1);
}

// The first run fills the tables. The second run's missing file throws before the row loop starts,
// so the tables keep the earlier rows and no commit is recorded.
TEST_P(RunTest, ReaderErrorSkipsTheRowLoop) {
    Store({{1, "1ZA", "2010-03-01", "1"}});
    Run(BillingCenterFile({BcLine("1ZA", "1", "", "5.00")}));
    apps_.Settings.DataFile = dir_.File("gone.csv");
    EXPECT_THROW(apps_.ProcessFile(), FileError);
    EXPECT_EQ(apps_.Tables.mdsUPS.Count(), 1u);  // not emptied
    EXPECT_FALSE(apps_.LastRunCommitted());
}

// The tracking numbers carry quotes and SQL text, written as CSV-escaped quotes. None equals a
// stored tracking number, so no row matches and the store reads as before.
TEST_P(RunTest, CraftedTrackingNumberChangesNoOtherRow) {
    Store({{1, "1ZA", "2010-03-01", "1"}, {2, "1ZB", "2010-03-01", "2"}});
    const auto before = Tracking();
    Run(BillingCenterFile({BcLine("1Z\"\" OR \"\"1\"\"=\"\"1", "1", "", "99.00"),
                           BcLine("1ZA' OR '1'='1", "1", "", "99.00"),
                           BcLine("1ZA\"; --", "1", "", "99.00")}));
    EXPECT_EQ(Tracking(), before);
    EXPECT_EQ(apps_.Tables.mdsUPS.Count(), 0u);
}

// Both A lines of one tracking number consolidate into one adjustment row: -1.25 + 3.00 = 1.75.
// AdjmntCost is the order cost 15.00 plus 1.75. In Billing Center lines the amount comes from the
// credit position; the 9.99 in the charge position is not counted.
TEST_P(RunTest, ReturnsAndAdjustmentsConsolidate) {
    Store({{7, "1ZADJ", "2010-03-01", "15.00"}});
    apps_.Settings.ApplyAdjustments = false;
    Run(BillingCenterFile(
        {BcLine("1ZADJ", "0", "(1.25)", "", "A"), BcLine("1ZADJ", "0", "3.00", "9.99", "A")}));
    const AdjustmentRow& adjustment = apps_.Tables.mdsAdjmnts.Get(0);
    EXPECT_EQ(apps_.Tables.mdsAdjmnts.Count(), 1u);
    EXPECT_EQ(adjustment.Adjmnt.TenThousandths(), 17500);
    EXPECT_EQ(adjustment.AdjmntCost.TenThousandths(), 167500);
    EXPECT_EQ(adjustment.OrderNbr, 7);
    EXPECT_EQ(progress_.Text(Counter::Adjmnts), "1");
    EXPECT_EQ(Tracking()[0].Cost, "15");  // adjustments off: the store is not touched

    // ApplyAdjustments is still off and the store is unchanged. The Analysis Tool ADJ amounts come
    // from the charge position (-1.25 + 3.00), and the 9.99 before them is not counted.
    Run(AtLine("1ZADJ", "ADJ", "9.99", "-1.25") + "\n" + AtLine("1ZADJ", "ADJ", "", "3.00") + "\n" +
        AtLine("1ZRET", "RTN", "-0.50", "7.80") + "\n" + AtLine("1ZRET", "RTN", "-0.10", "1.20") +
        "\n");
    EXPECT_EQ(apps_.Tables.mdsAdjmnts.Get(0).Adjmnt.TenThousandths(), 17500);
    EXPECT_EQ(apps_.Tables.mdsAdjmnts.Get(0).AdjmntCost.TenThousandths(), 167500);
    ASSERT_EQ(apps_.Tables.mdsRtns.Count(), 1u);
    const ShipmentRow& ret = apps_.Tables.mdsRtns.Get(0);
    // The two RTN lines consolidate into one return. Credit is -0.50 + -0.10, charge is 7.80 +
    // 1.20 = 9.00 and quote is 9.00 - 0.60 = 8.40. There is no stored order, so Diff is 0 - 9.00.
    EXPECT_EQ(ret.Credit.TenThousandths(), -6000);
    EXPECT_EQ(ret.Charge.TenThousandths(), 90000);
    EXPECT_EQ(ret.Quote.TenThousandths(), 84000);
    EXPECT_EQ(ret.OrderNbr, -1);
    EXPECT_EQ(ret.Diff.TenThousandths(), -90000);
    EXPECT_EQ(progress_.Text(Counter::Returns), "1");
    EXPECT_EQ(Exported("returns.csv").at(1),
              "1,X1234A,00K98765,2010-03-06,1ZRET,2010-03-01,RTN,5,8.4000,-0.6000,9.0000,0.0000,"
              "-9.0000,Sample Receiver,1 Main St,,Anytown,OH,12345,-1,\"Anytown, OH  12345\"");
    const auto missingHeader = Exported("missing.csv").at(0);
    // "OrderNbr,Location,Weight" is 24 characters, so this checks the last three columns of the
    // missing header.
    EXPECT_EQ(missingHeader.substr(missingHeader.size() - 24), "OrderNbr,Location,Weight");
    const auto adjustments = Exported("adjustments.csv");
    EXPECT_EQ(adjustments[0],
              "RecId,AcctNbr,InvNbr,InvDate,TrackNbr,PickupDate,Type,Zone,Adjmnt,OrderCost,"
              "AdjmntCost,Customer,Address1,Address2,City,State,ZipCode,OrderNbr,Location,OrdNbr");
}

// The report pages of the last run, as the PDF would show them.
std::vector<std::string> ReportTexts(TApps& apps, std::string_view component) {
    // Builds the cost report from the last run's tables, company, file kind, regional settings and
    // fixed clock. It lays out the pages and collects the text of every item with the given name,
    // page by page.
    const ReportInputs inputs{apps.Tables, apps.Settings.Company, apps.Settings.Kind, apps.Regional,
                              apps.Clock()};
    auto report = BuildCostReport(inputs);
    std::vector<std::string> texts;
    for (const report::Page& page : report::LayOutPages(*report)) {
        for (const report::TextItem* item : page.TextsNamed(component))
            texts.push_back(item->text);
    }
    return texts;
}

// The adjustment of the known order adds 3.00 to its 15.00 cost, giving 18.00. The unknown one is
// -2.00, shown in parentheses. The return has no order cost, so its Diff is -7.80.
TEST_P(RunTest, ReportShowsReturnsAndAdjustmentsOfAnAnalysisToolRun) {
    Store({{7, "1ZKNOWN", "2010-03-01", "15.00"}});
    Run(AtLine("1ZKNOWN", "ADJ", "", "3.00") + "\n" + AtLine("1ZUNKNOWN", "ADJ", "", "-2.00") +
        "\n" + AtLine("1ZRET", "RTN", "-0.50", "7.80") + "\n");
    // Rows come by ascending OrderNbr: the unknown adjustment (-1) first, with no order number.
    EXPECT_EQ(ReportTexts(apps_, "edtAdjmntsOrderNbr"), (std::vector<std::string>{"", "7"}));
    EXPECT_EQ(ReportTexts(apps_, "edtAdjmntsAdjCost"),
              (std::vector<std::string>{"(2.00)", "18.00"}));
    EXPECT_EQ(ReportTexts(apps_, "calcNbrAdjmnts"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(ReportTexts(apps_, "edtRtnsDiff"), (std::vector<std::string>{"(7.80)"}));
    // The footer has no account number after its label, and no SHP line means 0 shipments.
    EXPECT_EQ(ReportTexts(apps_, "RptFooterSubTitle").at(0), "Acct Nbr: ");
    EXPECT_EQ(ReportTexts(apps_, "RptSubTitle").at(0), "0 Shipments");
}

// The return matches the stored order 7 but adds no row to the shipment or missing tables.
TEST_P(RunTest, ReturnOfAKnownShipmentKeepsItsKeyOnlyInReturns) {
    Store({{7, "1ZRET", "2010-03-01", "4"}});
    Run(AtLine("1ZRET", "RTN", "", "7.80") + "\n");
    EXPECT_EQ(apps_.Tables.mdsRtns.Get(0).OrderNbr, 7);
    EXPECT_EQ(apps_.Tables.mdsUPS.Count() + apps_.Tables.mdsMiss.Count(), 0u);
}

TEST_P(RunTest, AdjustmentsAppliedToTheStore) {
    // Shipped and adjusted in one file (matched ignoring case), and adjusted only.
    Store({{1, "1ZAB9", "2010-03-01", "10.00"},
           {2, "1ZOLD", "2010-03-01", "8.75"},
           {3, "1ZNEG", "2010-03-01", "1.00"}});
    Run(BillingCenterFile({BcLine("1Zab9", "1", "", "12.40"), BcLine("1ZAB9", "0", "3.15", "", "A"),
                           BcLine("1ZOLD", "0", "(2.00)", "", "A"),
                           BcLine("1ZNEG", "0", "(5.00)", "", "A"),
                           BcLine("1ZNONE", "0", "4.00", "", "A")}));
    auto find = [&](const std::string& track) {
        const auto id = apps_.Tables.mdsAdjmnts.FindByTrackNbr(track);
        EXPECT_TRUE(id) << track;
        // If the lookup fails, value_or(0) reads row 0 after EXPECT_TRUE has recorded the failure,
        // so the test goes on instead of dereferencing an empty optional.
        return apps_.Tables.mdsAdjmnts.Get(id.value_or(0));
    };
    EXPECT_EQ(find("1ZAB9").OrderCost.TenThousandths(), 124000);
    EXPECT_EQ(find("1ZAB9").AdjmntCost.TenThousandths(), 155500);
    EXPECT_EQ(find("1ZOLD").OrderCost.TenThousandths(), 87500);
    EXPECT_EQ(find("1ZOLD").AdjmntCost.TenThousandths(), 67500);
    EXPECT_EQ(find("1ZNONE").AdjmntCost.TenThousandths(), 40000);
    EXPECT_FALSE(find("1ZNONE").OrdNbr());
    const auto rows = Tracking();
    EXPECT_EQ(rows[0].Cost, "15.55");
    EXPECT_EQ(rows[1].Cost, "6.75");
    EXPECT_EQ(rows[2].Cost, "-4");  // a credit larger than the base
}

// The 10.00 charge is split 5 and 5 between the two rows of order 1. The 1.00 adjustment is added
// to the first row only, giving 11 and 5.
TEST_P(RunTest, AdjustmentWritesOnlyTheFirstOfTwoRows) {
    Store({{1, "1ZTWO", "2010-03-01", "0"}, {1, "1ZTWO", "2010-03-02", "0"}});
    Run(BillingCenterFile(
        {BcLine("1ZTWO", "1", "", "10.00"), BcLine("1ZTWO", "0", "1.00", "", "A")}));
    const auto rows = Tracking();
    EXPECT_EQ(rows[0].Cost, "11");
    EXPECT_EQ(rows[1].Cost, "5");
}

// With ReportOnly, the adjusted cost 8.75 - 2.00 = 6.75 is still worked out into the table, but
// the store keeps 8.75.
TEST_P(RunTest, ReportOnlyStillWorksOutAdjustedCosts) {
    Store({{2, "1ZOLD", "2010-03-01", "8.75"}});
    apps_.Settings.ReportOption = ReportOption::ReportOnly;
    Run(BillingCenterFile({BcLine("1ZOLD", "0", "(2.00)", "", "A")}));
    EXPECT_EQ(apps_.Tables.mdsAdjmnts.Get(0).AdjmntCost.TenThousandths(), 67500);
    EXPECT_EQ(Tracking()[0].Cost, "8.75");
}

// 1234 adjustment lines show as "1,234" through the US regional settings chosen in SetUp.
TEST_P(RunTest, AdjustmentCounterUsesTheThousandsSeparator) {
    Store({});
    std::vector<std::string> lines;
    for (int i = 0; i < 1234; ++i)
        lines.push_back(BcLine("1ZA" + std::to_string(i), "0", "1", "", "A"));
    Run(BillingCenterFile(lines));
    EXPECT_EQ(progress_.Text(Counter::Adjmnts), "1,234");
    EXPECT_EQ(progress_.Text(Counter::Trans), "1,234");
}

// Weight units are matched exactly, so 12.0 "Oz" becomes 0.75 lb and 1.5 "Lb" stays 1.5. The "oz"
// and "LB" rows get weight 0. The blank tracking number and the empty line add no row. Diff is the
// order cost 2 minus the 3.15 charge.
TEST_P(RunTest, MailInnovationsRun) {
    Store({{4, "1ZMI", "2010-03-01", "2"}});
    // Recording a 0 first gives the counter history a known starting entry that the count below
    // includes.
    progress_.SetCounter(Counter::Missing, 0);
    Run(MailInnovationsFile({MiLine("1ZMI", "12.0", "Oz", "3.15", "3.40", "-0.25"),
                             MiLine("1ZMI", "9", "Lb", "9.99", "9.99", "0"),
                             MiLine("1ZX1", "1.5", "Lb", "1.00", "1.00", "0"),
                             MiLine("1ZX2", "1", "oz", "1.00", "1.00", "0"),
                             MiLine("1ZX3", "1", "LB", "1.00", "1.00", "0"),
                             MiLine("  ", "1", "Lb", "1", "1", "0"), ""}));
    const ShipmentRow& known = Only(apps_.Tables.mdsUPS);
    EXPECT_EQ(known.Weight, 0.75);
    EXPECT_EQ(known.Charge.TenThousandths(), 31500);  // the repeated line changed nothing
    EXPECT_EQ(known.Quote.TenThousandths(), 34000);
    EXPECT_EQ(known.Diff.TenThousandths(), -11500);
    ASSERT_EQ(apps_.Tables.mdsMiss.Count(), 3u);
    auto weightOf = [&](const char* track) {
        return apps_.Tables.mdsMiss.Get(*apps_.Tables.mdsMiss.FindByTrackNbr(track)).Weight;
    };
    EXPECT_EQ(weightOf("1ZX1"), 1.5);
    EXPECT_EQ(weightOf("1ZX2"), 0);
    EXPECT_EQ(weightOf("1ZX3"), 0);
    // Missing is refreshed only by the closing stages for this kind.
    for (auto [counter, value] : progress_.counterHistory) {
        if (counter == Counter::Missing) {
            EXPECT_TRUE(value == 0 || value == 3);
        }
    }
    int missingUpdates = 0;
    for (auto [counter, value] : progress_.counterHistory)
        missingUpdates += counter == Counter::Missing;
    EXPECT_EQ(missingUpdates, 2);  // the reset above and the closing stages
    EXPECT_EQ(Tracking()[0].Cost, "3.15");
    EXPECT_EQ(Tracking()[0].Ounces, "12");
    EXPECT_EQ(ReportTexts(apps_, "RptFooterSubTitle").at(0), "UPS-MI File");
}

// A "Total" line is not a charge line, so the row loop finds nothing. The run still commits and
// sets every counter to 0.
TEST_P(RunTest, EmptyFileRunsTheClosingStagesAndCommits) {
    Store({});
    Run(BillingCenterFile({"Total,,,,,"}));  // its only line is no charge line
    EXPECT_TRUE(apps_.LastRunCommitted());
    EXPECT_EQ(progress_.Text(Counter::Trans), "0");
    EXPECT_EQ(progress_.Text(Counter::Shipments), "0");
    EXPECT_EQ(progress_.Text(Counter::Missing), "0");
}

// The trigger aborts the update of order 2 after order 1 was written. The whole run rolls back, so
// order 1 keeps its cost too and no transaction stays open.
TEST_F(SqliteRunTest, ClosingStageErrorRollsBackEverything) {
    Store({{1, "1ZA", "2010-03-01", "1"}, {2, "1ZB", "2010-03-01", "2"}});
    const auto before = Tracking();
    // A trigger makes the second write fail, after the first one went through.
    test::ExecuteSql(storePath_,
                     "CREATE TRIGGER refuse BEFORE UPDATE ON Tracking WHEN old.NumericKey = 2 "
                     "BEGIN SELECT RAISE(ABORT, 'row is locked by Order Manager'); END;");
    // The store is opened again after its schema was changed from outside the program.
    apps_.OpenStore(storePath_);
    // The report, drawn while the store is written, is dropped with the run.
    test::RaiseMemoryPeak();
    apps_.Settings.WriteReport = true;
    apps_.Settings.ReportFile = dir_.File("reports/report.pdf");
    std::filesystem::create_directory(dir_.File("reports"));
    EXPECT_THROW(
        Run(BillingCenterFile({BcLine("1ZA", "1", "", "5.00"), BcLine("1ZB", "1", "", "6.00")})),
        StoreError);
    EXPECT_FALSE(apps_.LastRunCommitted());
    EXPECT_FALSE(apps_.TurboDB.InTransaction());
    EXPECT_EQ(Tracking(), before);
    // The report drawn during the failed run leaves no file in the reports folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.File("reports")));
}

// A display that fails while the run waits for the report drawn beside its writes (out of
// memory in the window, say) ends that report; it was left waiting for its name, and the run
// with it.
TEST_F(SqliteRunTest, DisplayFailingAtTheReportDrawnAheadEndsItAndKeepsTheCommit) {
    // The display arms itself when the report's status is shown, then throws once from
    // ProcessEvents. The store writes are committed and the report's error is recorded, while no
    // report file is written.
    struct FailingAtTheReport final : ProgressSink {
        bool printing = false, failed = false;
        void SetStatus(const std::string& text) override {
            printing = text == "Printing and saving the Tarnvale report...";
        }
        void SetCounter(Counter, int64_t) override {}
        void SetProgressMax(int64_t) override {}
        void SetProgressPosition(int64_t) override {}
        void ProcessEvents() override {
            if (!printing || failed) return;
            failed = true;
            throw std::runtime_error("the display failed");
        }
    } display;
    Store({{1, "1ZA", "2010-03-01", "1"}});
    apps_.OpenStore(storePath_);
    test::RaiseMemoryPeak();
    apps_.Settings.Display = &display;
    apps_.Settings.WriteReport = true;
    apps_.Settings.ReportFile = dir_.File("reports/report.pdf");
    std::filesystem::create_directory(dir_.File("reports"));
    Run(BillingCenterFile({BcLine("1ZA", "1", "", "5.00")}));
    EXPECT_TRUE(apps_.LastRunCommitted());
    EXPECT_EQ(Tracking()[0].Cost, "5");
    ASSERT_TRUE(apps_.LastReportError().has_value());
    EXPECT_EQ(*apps_.LastReportError(), "the display failed");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.File("reports")));
}

// A second connection takes the write lock with BEGIN IMMEDIATE. The run then fails with a
// StoreError saying the store is in use, and the cost stays 1.
TEST_F(SqliteRunTest, StoreLockedByAnotherWriterFailsClearlyAndChangesNothing) {
    Store({{1, "1ZA", "2010-03-01", "1"}});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        Run(BillingCenterFile({BcLine("1ZA", "1", "", "5.00")}));
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("in use by another program"), std::string::npos)
            << error.what();
    }
    // The lock is released so the store can be read afterwards without blocking.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Tracking()[0].Cost, "1");
}

// A file of many shipments, more than the cost update hands from one thread to the other at
// once: shipment i is order i, tracking number 1ZM followed by i in five digits, with
// i % 3 + 1 rows in its window, and a row of another order and one long before it that
// the run leaves alone. Each row's share of the charge is i + 1 cents, of the weight i % 7
// pounds and 8 ounces.
class ManyShipments : public RunFixture {
  protected:
    static constexpr int kShipments = 9000;
    // Formats the tracking number as "1ZM" and five digits, so 42 becomes "1ZM00042".
    static std::string Track(int i) {
        char text[16];
        std::snprintf(text, sizeof text, "1ZM%05d", i);
        return text;
    }
    // Gives each shipment 1, 2 or 3 rows in turn.
    static int RowsOf(int i) { return i % 3 + 1; }
    // Formats cents as the store shows costs, with one trailing zero dropped: 150 gives "1.5", 305
    // gives "3.05" and 200 gives "2".
    static std::string Cents(int64_t cents) {
        std::string text = std::to_string(cents / 100);
        if (cents % 100 != 0) {
            char fraction[4];
            std::snprintf(fraction, sizeof fraction, "%02d", static_cast<int>(cents % 100));
            text += '.';
            text += fraction;
            if (text.back() == '0') text.pop_back();
        }
        return text;
    }
    // Each line's weight and charge are n times one row's share, so every one of its n rows gets i
    // % 7 + 0.5 lb and i + 1 cents. For i = 4, n = 2: weight 9, charge 10 cents, and each row gets
    // 4 lb 8 oz and 0.05.
    void SetUp() override {
        RunFixture::SetUp();
        std::vector<TrackingSeed> seeds;
        std::vector<std::string> lines;
        for (int i = 1; i <= kShipments; ++i) {
            for (int r = 0; r < RowsOf(i); ++r)
                seeds.push_back({i, Track(i), "2010-03-02", "1", 0, 0});
            seeds.push_back({i + kShipments, Track(i), "2010-03-02", "1", 0, 0});
            seeds.push_back({i, Track(i), "2009-01-01", "2", 0, 0});  // Cost 2: out of the window
            const int n = RowsOf(i);
            lines.push_back(BcLine(Track(i), std::to_string(n * (i % 7) + n * 0.5), "",
                                   Cents(int64_t{n} * (i + 1))));
        }
        Store(seeds);
        before_ = Tracking();
        file_ = BillingCenterFile(lines);
    }
    // What the run leaves in each row of the store when shipments in skipped were not written.
    std::vector<test::TrackingState> Expected(const std::vector<int>& skipped = {}) const {
        // Starts from the snapshot and updates only rows whose NumericKey equals the number in the
        // tracking ID, whose cost is not 2 and whose shipment is not skipped. The rows of order i
        // + 9000 and the 2009 rows stay as seeded.
        std::vector<test::TrackingState> rows = before_;
        for (test::TrackingState& row : rows) {
            const int i = std::stoi(row.TrackingID.substr(3));
            if (row.NumericKey != i || row.Cost == "2" ||
                std::find(skipped.begin(), skipped.end(), i) != skipped.end()) {
                continue;
            }
            row.Cost = Cents(i + 1);
            row.Pounds = std::to_string(i % 7);
            row.Ounces = "8";
        }
        return rows;
    }
    std::vector<test::TrackingState> before_;
    std::string file_;
};

// RAISE(IGNORE) drops the three updates silently. The run reports them as unwritten in ascending
// tracking order, though the trigger lists them in another order, and writes every other shipment.
TEST_F(ManyShipments, EachShipmentWritesItsOwnRowsAndTheUnwrittenAreNamedInOrder) {
    // Rows that do not take the change, in the first, second and third block of shipments.
    test::ExecuteSql(storePath_,
                     "CREATE TRIGGER Keep BEFORE UPDATE ON Tracking WHEN old.TrackingID IN "
                     "('1ZM08800', '1ZM00005', '1ZM04100') BEGIN SELECT RAISE(IGNORE); END;");
    apps_.OpenStore(storePath_);
    std::string error;
    try {
        Run(file_);
    } catch (const UnwrittenRowsError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("3 shipments or adjustments"), std::string::npos) << error;
    EXPECT_NE(error.find(": 1ZM00005 (order 5), 1ZM04100 (order 4100), 1ZM08800 (order 8800)."),
              std::string::npos)
        << error;
    EXPECT_EQ(Tracking(), Expected({5, 4100, 8800}));
}

TEST_F(ManyShipments, LinesWorkedOutBesideTheLoopWriteTheSame) {
    // Without an index on TrackingID the store is read in one pass, and the lines' conversions
    // and lookups are worked out on a second thread. A second line of each shipment, adding
    // nothing, takes the loop past the rows it lets go as it goes.
    test::ExecuteSql(storePath_, "DROP INDEX TrackingByID;");
    apps_.OpenStore(storePath_);
    std::string file = file_;
    for (int i = 1; i <= kShipments; ++i)
        file += BcLine(Track(i), "0", "", "0", "I") + "\r\n";
    Run(file);
    EXPECT_TRUE(apps_.Lookups.ReadsWholeTable());
    EXPECT_EQ(apps_.Tables.mdsUPS.Count(), static_cast<size_t>(kShipments));
    EXPECT_EQ(Tracking(), Expected());
}

// Stops the run at the given pass of the events once the stage of the given status has begun.
class StopInStage final : public ProgressSink {
  public:
    // Counts calls to ProcessEvents while the named status is shown, and throws RunCancelled on
    // the given call.
    StopInStage(std::string status, long pass) : status_(std::move(status)), pass_(pass) {}
    // Every status change arms or disarms the stopper. The count in passes_ is never reset.
    void SetStatus(const std::string& text) override { armed_ = text == status_; }
    void SetCounter(Counter, int64_t) override {}
    void SetProgressMax(int64_t) override {}
    void SetProgressPosition(int64_t) override {}
    void ProcessEvents() override {
        if (armed_ && ++passes_ == pass_) throw RunCancelled();
    }

  private:
    std::string status_;
    long pass_;
    long passes_ = 0;
    bool armed_ = false;
};

// Cancelling at the first, a middle or the next-to-last pass of the cost stage, or in the
// adjustment stage, leaves no commit and the store as it was.
TEST_F(ManyShipments, StoppedOrFailedInAWriteStageChangesNothingAndRunsAgain) {
    // There was a bug where a stop asked for in either write stage ended the program: the
    // events were passed from a destructor, which may not throw.
    const std::string costs = "Updating UPS charge amounts to Order Manager...";
    const std::string adjustments = "Applying UPS adjustments to Order Manager...";
    const std::string adjusted = file_ + BcLine(Track(7), "0", "1.00", "", "A") + "\r\n" +
                                 BcLine(Track(8), "0", "2.00", "", "A") + "\r\n";
    for (const auto& [status, pass, file] :
         std::vector<std::tuple<std::string, long, std::string>>{{costs, 1, file_},
                                                                 {costs, 5000, file_},
                                                                 {costs, 8999, file_},
                                                                 {adjustments, 2, adjusted}}) {
        SCOPED_TRACE(status + " " + std::to_string(pass));
        StopInStage stopper(status, pass);
        apps_.Settings.Display = &stopper;
        EXPECT_THROW(Run(file), RunCancelled);
        EXPECT_FALSE(apps_.LastRunCommitted());
        EXPECT_EQ(Tracking(), before_);
    }
    // A weight share past the store's Pounds column, in the second block of shipments (the
    // weight's field is narrow: its exponent makes it large).
    std::string lines = file_;
    // The weight field of shipment 6000's line is found five commas after its tracking number and
    // replaced with 9E20. Its share is then too large for the Pounds column.
    const size_t line = lines.find(Track(6000));
    const size_t weight = lines.find(",,,,,", line) + 5;
    lines.replace(weight, lines.find(',', weight) - weight, "9E20");
    apps_.Settings.Display = &progress_;
    try {
        Run(lines);
        FAIL();
    } catch (const TarnvaleError& e) {
        EXPECT_NE(
            std::string(e.what()).find("of shipment 1ZM06000 does not fit the store's Pounds"),
            std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Tracking(), before_);
    // After the cancelled and failed runs, the same file runs to the full expected result.
    Run(file_);
    EXPECT_EQ(Tracking(), Expected());
}

// The command line: its output and exit codes.
std::string RunBinary(const std::string& arguments, int& exitCode) {
    // One temporary folder, made once for all calls, holds the journal given to the binary through
    // TARNVALE_JOURNAL.
    static const test::TempDir journalDir;  // never the user's own journal
    const std::string command = "TARNVALE_JOURNAL=" + journalDir.File("journal.db") + " " +
                                std::string(TARNVALE_BINARY) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    // The process status from pclose is decoded to the exit code.
    exitCode = WEXITSTATUS(pclose(pipe));
    return output;
}

// A good run prints every counter and exits 0. A missing data file or a file that is not a store
// exits 1 and names the path. An empty file exits 1 with the index message. Leaving out --store
// exits 2.
TEST(CommandLine, PrintsCountersAndFailsClearly) {
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{1, "1ZA", "2010-03-01", "1"}});
    const std::string file = dir.Write(
        "bill.csv",
        BillingCenterFile({BcLine("1ZA", "1", "", "5.00"), BcLine("1ZB", "1", "", "5.00")}));
    int code = -1;
    std::string out = RunBinary("run --store " + store + " --file " + file + " --no-report", code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "Trans: 2\nShipments: 1\nMissing: 1\nReturns: 0\nAdjmnts: 0\nFindings: 0\n");
    EXPECT_EQ(test::ReadTracking(store)[0].Cost, "5");

    out = RunBinary("run --store " + store + " --file " + dir.File("none.csv"), code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("none.csv"), std::string::npos) << out;
    out = RunBinary("run --store " + dir.Write("x.db", "not a store") + " --file " + file, code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("x.db"), std::string::npos) << out;
    out = RunBinary("run --store " + store + " --file " + dir.Write("e.csv", ""), code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("List index out of bounds (0)"), std::string::npos) << out;
    out = RunBinary("run --file " + file, code);
    EXPECT_EQ(code, 2);
}

// A README ran as an Analysis Tool file and "succeeded" without a word.
TEST(CommandLine, SaysSoWhenAFileHeldNoChargeLines) {
    // A text file without charge lines still exits 0, but the output says no UPS charge lines were
    // found in it.
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{1, "1ZA", "2010-03-01", "1"}});
    const std::string readme = dir.Write("README.txt", "Tarnvale\nA program for shops.\n");
    int code = -1;
    const std::string out =
        RunBinary("run --store " + store + " --file " + readme + " --no-report", code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("tarnvale: No UPS charge lines were found in " + readme +
                       ": is it a UPS data file?"),
              std::string::npos)
        << out;
}

// There was a bug where a file of fewer than four lines failed with "List index out of bounds
// (0)" even with its kind given, while the window runs it as a file that yields no rows.
TEST(CommandLine, ShortFileWithItsKindGivenRunsWithoutRows) {
    // With --kind given, an empty file and a two-line file both run with no rows and exit 0, and
    // the stored cost stays 1.
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{1, "1ZA", "2010-03-01", "1"}});
    for (const std::string text : {"", "Download Invoice Data\r\nHeading\r\n"}) {
        for (const char* kind : {"billing-center", "mail-innovations"}) {
            SCOPED_TRACE(std::string(kind) + " of " + std::to_string(text.size()) + " bytes");
            const std::string file = dir.Write(std::string(kind) + ".csv", text);
            int code = -1;
            const std::string out =
                RunBinary("run --force --no-report --kind " + std::string(kind) + " --store " +
                              store + " --file " + file,
                          code);
            EXPECT_EQ(code, 0) << out;
            // An rfind at position 0 checks that the output starts with these counters.
            EXPECT_EQ(out.rfind("Trans: 0\nShipments: 0\n", 0), 0u) << out;
        }
    }
    EXPECT_EQ(test::ReadTracking(store).at(0).Cost, "1");
}

}  // namespace
}  // namespace tarnvale
