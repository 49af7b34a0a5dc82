// Faults that hostile files and fuzzing found in the readers and the store queries.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "import/Errors.h"
#include "import/FileLines.h"
#include "run/StoreCheck.h"
#include "run/TApps.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

// There was a bug where a UTF-16 file ran as an empty file and the run reported success.
TEST(FaultRegression, Utf16FileIsRefusedNamingTheFile) {
    test::TempDir dir;
    for (const std::string bom : {"\xFF\xFE", "\xFE\xFF"}) {
        const std::string path = dir.Write("unicode.csv", bom + std::string("D\0o\0w\0n\0", 8));
        FileLines lines;
        try {
            lines.Load(path);
            FAIL() << "a UTF-16 file was read";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("UTF-16"), std::string::npos);
            // Advice that works: the program reads both of these.
            EXPECT_NE(
                std::string(error.what())
                    .find("save it as ANSI (Windows-1252), or as UTF-8 with a byte-order mark"),
                std::string::npos)
                << error.what();
        }
    }
    // A UTF-8 mark is no UTF-16 mark: that file is read as before.
    FileLines lines;
    lines.Load(dir.Write("utf8.csv",
                         "\xEF\xBB\xBF"
                         "Download Invoice Data\n"));
    EXPECT_EQ(lines.Count(), 1u);
}

// There was a bug where a pickup date in the last 30 days of year 9999 found no store row,
// because the window's end "10000-..." sorted before every date.
TEST(FaultRegression, WindowPastYear9999StillFindsTheRow) {
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{7, "1ZEND", "9999-12-20 10:00:00", "1"}});
    TApps apps;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Settings.WriteReport = false;
    apps.OpenStore(store);
    apps.Settings.DataFile = dir.Write(
        "bill.csv",
        test::BillingCenterFile({test::BillingCenterLine("1ZEND", "2.50", "9999-12-31")}));
    apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
    apps.ProcessFile();
    EXPECT_EQ(apps.Tables.mdsUPS.Count(), 1u);
    apps.TurboDB.Close();
    EXPECT_EQ(test::ReadTracking(store).at(0).Cost, "2.5");
}

// There was a bug where a weight of 1e300 pounds wrapped into Pounds -9223372036854775808
// and the run reported success.
TEST(FaultRegression, WeightBeyondThePoundsColumnFailsTheRunChangingNothing) {
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{7, "1ZBIG", "2010-03-01", "1"}});
    const auto before = test::ReadTracking(store);
    TApps apps;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Settings.WriteReport = false;
    apps.Settings.UpdateWeight = true;
    apps.OpenStore(store);
    apps.Settings.DataFile = dir.Write(
        "bill.csv",
        test::BillingCenterFile({test::BillingCenterLine("1ZBIG", "2.50", "03/01/2010", "1e300")}));
    apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
    try {
        apps.ProcessFile();
        FAIL() << "the run wrote a weight the store cannot hold";
    } catch (const TarnvaleError& error) {
        EXPECT_NE(std::string(error.what()).find("1ZBIG"), std::string::npos) << error.what();
    }
    apps.TurboDB.Close();
    EXPECT_EQ(test::ReadTracking(store), before);

    // Without the weight update the same file writes its cost.
    apps.OpenStore(store);
    apps.Settings.UpdateWeight = false;
    apps.ProcessFile();
    apps.TurboDB.Close();
    EXPECT_EQ(test::ReadTracking(store).at(0).Cost, "2.5");
}

// A run of a Billing Center file on a store, as the command line makes it.
struct StoreRun {
    test::TempDir dir;
    TApps apps;
    std::string store = dir.File("store.db");

    StoreRun() {
        apps.Regional = RegionalSettings::UnitedStates();
        apps.Settings.WriteReport = false;
        apps.Settings.UpdateWeight = true;
    }
    void Run(const std::vector<std::string>& lines) {
        apps.OpenStore(store);
        apps.Settings.DataFile = dir.Write("bill.csv", test::BillingCenterFile(lines));
        apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
        apps.ProcessFile();
    }
};

const char* const kParameters =
    "CREATE TABLE SystemParametersBackEnd (ParameterName TEXT, ParameterText TEXT);";

// There was a bug where shipments the store knows were left unwritten (a NumericKey past 32
// bits, one kept as text with blanks, Tracking a view, a trigger that ignores the update) while
// the run printed its counters and ended as a success.
TEST(FaultRegression, KnownShipmentsAreWrittenOrTheRunSaysWhichWereNot) {
    const std::string table =
        "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT COLLATE NOCASE, DateAdded "
        "TEXT, Cost NUMERIC, Pounds INTEGER, Ounces INTEGER);";
    struct Case {
        const char* name;
        std::string sql;  // rows for 1ZA (order as given) and 1ZB (order 2), each of cost 1
        const char* costA;
        const char* costB;
        const char* error;  // part of the run's error; empty for a run without one
    };
    const std::vector<Case> cases = {
        {"NumericKey past 32 bits",
         table + "INSERT INTO Tracking VALUES (5000000000, '1ZA', '2010-03-01', 1, 0, 0),"
                 "(2, '1ZB', '2010-03-01', 1, 0, 0);",
         "5", "6", ""},
        {"NumericKey kept as text with blanks",
         "CREATE TABLE Tracking (NumericKey TEXT, TrackingID TEXT COLLATE NOCASE, DateAdded TEXT, "
         "Cost NUMERIC, Pounds INTEGER, Ounces INTEGER);"
         "INSERT INTO Tracking VALUES (' 7', '1ZA', '2010-03-01', 1, 0, 0),"
         "('2', '1ZB', '2010-03-01', 1, 0, 0);",
         "5", "6", ""},
        {"Tracking a view that writes through a trigger",
         "CREATE TABLE Rows (NumericKey INTEGER, TrackingID TEXT COLLATE NOCASE, DateAdded TEXT, "
         "Cost NUMERIC, Pounds INTEGER, Ounces INTEGER);"
         "CREATE VIEW Tracking AS SELECT * FROM Rows;"
         "CREATE TRIGGER WriteThrough INSTEAD OF UPDATE ON Tracking BEGIN UPDATE Rows SET "
         "Cost = new.Cost WHERE NumericKey = old.NumericKey; END;"
         "INSERT INTO Rows VALUES (7, '1ZA', '2010-03-01', 1, 0, 0),"
         "(2, '1ZB', '2010-03-01', 1, 0, 0);",
         "1", "1", "its Tracking is a view"},
        {"a trigger that ignores the update",
         table + "CREATE TRIGGER Keep BEFORE UPDATE ON Tracking WHEN old.TrackingID = '1ZA' "
                 "BEGIN SELECT RAISE(IGNORE); END;"
                 "INSERT INTO Tracking VALUES (7, '1ZA', '2010-03-01', 1, 0, 0),"
                 "(2, '1ZB', '2010-03-01', 1, 0, 0);",
         "1", "6", "1ZA (order 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRun run;
        test::ExecuteSql(run.store, std::string(kParameters) + c.sql);
        std::string error;
        try {
            run.Run(
                {test::BillingCenterLine("1ZA", "5.00"), test::BillingCenterLine("1ZB", "6.00")});
        } catch (const TarnvaleError& e) {
            error = e.what();
        }
        if (*c.error == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(run.store), std::string::npos) << error;
        }
        run.apps.TurboDB.Close();
        const auto rows = test::ReadTracking(run.store);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].Cost, c.costA);
        EXPECT_EQ(rows[1].Cost, c.costB);
    }
}

// There was a bug where a store whose Tracking is declared WITHOUT ROWID failed every run, and
// `tarnvale check`, with "no such column: rowid", which tells a shop nothing.
TEST(FaultRegression, TrackingWithoutRowidsIsRefusedSayingWhy) {
    SQLITE_STORE_ONLY("WITHOUT ROWID is a table of an SQLite store");
    for (const ReportOption option : {ReportOption::UpdateData, ReportOption::ReportOnly}) {
        StoreRun run;
        test::ExecuteSql(run.store,
                         std::string(kParameters) +
                             "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT, "
                             "DateAdded TEXT, Cost NUMERIC, Pounds INTEGER, Ounces INTEGER, "
                             "PRIMARY KEY (NumericKey, TrackingID)) WITHOUT ROWID;"
                             "INSERT INTO Tracking VALUES (7, '1ZA', '2010-03-01', 1, 0, 0);");
        run.apps.Settings.ReportOption = option;
        try {
            run.Run({test::BillingCenterLine("1ZA", "5.00")});
            ADD_FAILURE() << "the run went on";
        } catch (const TarnvaleError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("\"" + run.store +
                                "\" cannot be used: its Tracking table is "
                                "declared WITHOUT ROWID"),
                      std::string::npos)
                << text;
        }
        run.apps.TurboDB.Close();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(run.store.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* cost = nullptr;
        sqlite3_prepare_v2(db, "SELECT Cost FROM Tracking", -1, &cost, nullptr);
        ASSERT_EQ(sqlite3_step(cost), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(cost, 0), 1);
        sqlite3_finalize(cost);
        sqlite3_close(db);

        const StoreCheckReport report =
            CheckStore({run.store, run.dir.File("journal.db"), {}, {}, {}, {}});
        EXPECT_NE(report.Text().find("Tracking cannot be read: its Tracking table is declared "
                                     "WITHOUT ROWID"),
                  std::string::npos)
            << report.Text();
    }
}

TEST(FaultRegression, NumericKeyPast32BitsIsTheShipmentsOrderNumber) {
    StoreRun run;
    run.store = test::CreateStore(run.store, {{5000000000, "1ZA", "2010-03-01", "1"}});
    run.Run({test::BillingCenterLine("1ZA", "5.00")});
    ASSERT_EQ(run.apps.Tables.mdsUPS.Count(), 1u);
    EXPECT_EQ(run.apps.Tables.mdsUPS.Get(0).OrderNbr, 5000000000);
    EXPECT_EQ(run.apps.Tables.mdsUPS.Get(0).OrderCost.TenThousandths(), 10000);
}

// There was a bug where an amount past the range of money, or a store Cost that is no number,
// failed with "'922337203685477' is not a valid floating point value", "'N/A' is not a valid
// floating point value" or "currency amount out of range", naming neither amount nor row.
TEST(FaultRegression, AmountErrorsNameTheAmountAndTheRow) {
    SQLITE_STORE_ONLY(
        "some of its stores hold a Cost that is no number, which a numeric column cannot");
    const std::string max = "922337203685477";
    struct Case {
        const char* name;
        std::vector<test::TrackingSeed> store;
        std::vector<std::string> lines;
        std::vector<std::string> named;  // parts of the message
    };
    const std::vector<Case> cases = {
        {"charge lines adding up past the range",
         {{7, "1ZSUM", "2010-03-01", "1"}},
         {test::BillingCenterAmounts("1ZSUM", "0", max),
          test::BillingCenterAmounts("1ZSUM", "0", max)},
         {"Charge", "1ZSUM", max}},
        {"store Cost that is no number",
         {{7, "1ZNA", "2010-03-01", "N/A"}},
         {test::BillingCenterAmounts("1ZNA", "0", "1.00")},
         {"NumericKey 7", "TrackingID 1ZNA", "'N/A'"}},
        {"quote past the range",
         {},
         {test::BillingCenterAmounts("1ZQ", max, max)},
         {"Quote", "1ZQ"}},
        {"difference past the range",
         {{7, "1ZD", "2010-03-01", "-" + max}},
         {test::BillingCenterAmounts("1ZD", "0", max)},
         {"Diff", "1ZD"}},
        {"adjusted cost past the range",
         {{7, "1ZADJ", "2010-03-01", max}},
         {test::BillingCenterAmounts("1ZADJ", max, "", "A")},
         {"AdjmntCost", "1ZADJ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRun run;
        run.store = test::CreateStore(run.store, c.store);
        try {
            run.Run(c.lines);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& error) {
            const std::string text = error.what();
            for (const std::string& part : c.named)
                EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
            EXPECT_EQ(text.find("not a valid floating point value"), std::string::npos) << text;
            EXPECT_EQ(text.find("out of range"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace tarnvale
