// Stores built by other tools or restored from a dump: one file, run against stores that differ
// only in how they declare and hold the same data, gives the same result and the same writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "reconcile/TrackingLookups.h"
#include "run/CsvExport.h"
#include "run/TApps.h"
#include "store/TrackingValues.h"
#include "store/journal/JournalUndo.h"
#include "store/journal/RunJournal.h"
#include "store/sqlite/FileJournal.h"
#include "tests/support/CarrierText.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

// A Tracking row's DateAdded as a moment, written in whatever form a layout holds it.
struct Added {
    int year, month, day, hour, minute, second;
};

struct Seed {
    int64_t key;
    const char* track;
    Added added;
    const char* cost;
};

// The store of every case: shipments at both ends of the window and just past it, one matched by
// two rows, letter case that differs from the file's.
const std::vector<Seed> kSeeds = {
    {101, "1ZABC", {2026, 3, 10, 9, 0, 0}, "15.00"},
    {102, "1zlow", {2026, 2, 13, 0, 0, 0}, "4"},   // midnight of the window's first day
    {103, "1ZHIGH", {2026, 4, 14, 0, 0, 0}, "5"},  // midnight of the window's last day
    {104, "1ZLATE", {2026, 4, 14, 0, 0, 1}, "6"},  // a second too late
    {105, "1ZTWO", {2026, 3, 1, 12, 0, 0}, "0"},
    {105, "1ztwo", {2026, 3, 2, 15, 30, 0}, "0"},
    {106, "1ZOLD", {2026, 3, 5, 0, 0, 0}, "8.75"},
    {107, "1ZFAR", {2025, 1, 1, 0, 0, 0}, "1"},
};

std::string Line(const std::string& track, const std::string& type, const std::string& credit,
                 const std::string& charge, const std::string& weight = "0") {
    return test::JoinFields({{1, "0000X1234A"},
                             {2, "0000K98765"},
                             {3, "03/20/2026"},
                             {5, track},
                             {10, weight},
                             {13, "03/15/2026"},  // the window: 2026-02-13 to 2026-04-14
                             {20, "Receiver"},
                             {28, charge},
                             {29, credit},
                             {30, type}},
                            31);
}

// A shipment line 1ZABC followed by an adjustment line 1Zabc, and the rest of the store's cases.
const std::vector<std::string> kLines = {
    Line("1ZABC", "O", "", "12.40", "5"), Line("1Zabc", "A", "3.15", ""),
    Line("1ZLOW", "O", "", "2.00"),       Line("1ZHIGH", "O", "", "3.00"),
    Line("1ZLATE", "O", "", "4.00"),      Line("1ZTWO", "O", "", "10.00", "5"),
    Line("1ZOLD", "A", "(2.00)", ""),     Line("1ZFAR", "O", "", "1.00"),
    Line("1ZNONE", "O", "", "1.00"),
};

std::string Iso(const Added& a, char between = ' ') {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", a.year, a.month, a.day,
                  between, a.hour, a.minute, a.second);
    return text;
}

int64_t Seconds(const Added& a) {
    return DayStart(*CivilDate::FromYmd(a.year, a.month, a.day)) / 1000 + a.hour * 3600 +
           a.minute * 60 + a.second;
}

struct Layout {
    const char* name;
    test::StoreLayout store;
    std::function<std::string(const Added&)> added = [](const Added& a) { return Iso(a); };
};

std::string TrackingTable(const char* trackingId, const char* dateAdded, const char* cost) {
    return std::string("CREATE TABLE Tracking (NumericKey INTEGER, TrackingID ") + trackingId +
           ", DateAdded " + dateAdded + ", Cost " + cost + ", Pounds INTEGER, Ounces INTEGER);";
}

std::vector<Layout> Layouts() {
    const std::string plain = TrackingTable("TEXT", "TEXT", "NUMERIC");
    std::vector<Layout> layouts = {
        {"Order Manager's own", {}},
        {"no collation, no index", {plain, ""}},
        {"no collation, a case-free index",
         {plain, "CREATE INDEX ById ON Tracking (TrackingID COLLATE NOCASE);"}},
        {"no collation, an index that compares case",
         {plain, "CREATE INDEX ById ON Tracking (TrackingID);"}},
        {"case-free column, no index",
         {TrackingTable("TEXT COLLATE NOCASE", "TEXT", "NUMERIC"), ""}},
        {"DateAdded with a T", {}, [](const Added& a) { return Iso(a, 'T'); }},
        {"DateAdded with fractions and a zone",
         {},
         [](const Added& a) { return Iso(a, 'T') + ".000Z"; }},
        {"DateAdded a REAL Julian day",
         {TrackingTable("TEXT COLLATE NOCASE", "REAL", "NUMERIC")},
         [](const Added& a) {
             char text[32];
             std::snprintf(text, sizeof text, "%.10f", 2440587.5 + Seconds(a) / 86400.0);
             return std::string(text);
         }},
        {"DateAdded INTEGER Unix seconds",
         {TrackingTable("TEXT COLLATE NOCASE", "INTEGER", "NUMERIC")},
         [](const Added& a) { return std::to_string(Seconds(a)); }},
        {"DateAdded M/D/YYYY h:mm:ss AM|PM",
         {},
         [](const Added& a) {
             char text[40];
             std::snprintf(text, sizeof text, "%d/%d/%04d %d:%02d:%02d %s", a.month, a.day, a.year,
                           a.hour % 12 == 0 ? 12 : a.hour % 12, a.minute, a.second,
                           a.hour < 12 ? "AM" : "PM");
             return std::string(text);
         }},
        {"Cost kept as text", {TrackingTable("TEXT COLLATE NOCASE", "TEXT", "TEXT")}},
        {"Cost kept as REAL", {TrackingTable("TEXT COLLATE NOCASE", "TEXT", "REAL")}},
        {"ParameterName in other letter case",
         {test::StoreLayout().tracking, test::StoreLayout().indexes, "companyname"}},
        // SQLite names tables and columns whatever their letter case.
        {"tables and columns named in other letter case",
         {"CREATE TABLE TRACKING (numerickey INTEGER, trackingid TEXT COLLATE NOCASE, "
          "dateadded TEXT, COST NUMERIC, pounds INTEGER, OUNCES INTEGER);",
          "CREATE INDEX ById ON tracking (TRACKINGID);", "CompanyName",
          "CREATE TABLE systemparametersbackend (parametername TEXT, parametertext TEXT);"}},
    };
    return layouts;
}

// What a run leaves: the result tables as exported, the store's rows with their costs as
// amounts (so that 15, 15.0 and '15.00' are one value), the company name, and the rows of
// unreadable dates it met.
struct Outcome {
    std::map<std::string, std::string> tables;
    std::vector<std::string> tracking;
    std::string company;
    int64_t unreadableDates = 0;
};

Outcome RunOn(const Layout& layout, const std::function<std::string(size_t, const Seed&)>& added) {
    test::TempDir dir;
    std::vector<test::TrackingSeed> seeds;
    for (size_t i = 0; i < kSeeds.size(); ++i) {
        const Seed& s = kSeeds[i];
        seeds.push_back({s.key, s.track, added(i, s), s.cost});
    }
    const std::string store =
        test::CreateStore(dir.File("store.db"), seeds, "Sample Shop", layout.store);
    TApps apps;
    test::RecordingProgress progress;
    apps.Settings.Display = &progress;
    apps.Settings.WriteReport = false;
    apps.Settings.UpdateWeight = true;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2026, 4, 20), 12, 0, 0}; };
    apps.OpenStore(store);
    Outcome outcome;
    outcome.company = apps.ReadCompanyName();
    apps.Settings.DataFile = dir.Write("bill.csv", test::BillingCenterFile(kLines));
    apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
    apps.ProcessFile();
    outcome.unreadableDates = apps.LastRunUnreadableDates();
    ExportResultTables(apps.Tables, dir.File("export"));
    for (const char* name : {"shipments.csv", "missing.csv", "returns.csv", "adjustments.csv"}) {
        std::ifstream in(dir.File("export/") + name);
        std::stringstream text;
        text << in.rdbuf();
        outcome.tables[name] = text.str();
    }
    apps.TurboDB.Close();
    for (const test::TrackingState& row : test::ReadTracking(store)) {
        const double cost = row.Cost.empty() ? 0 : std::stod(row.Cost);
        char text[96];
        std::snprintf(text, sizeof text, "%lld %.4f %s %s", static_cast<long long>(row.rowid), cost,
                      row.Pounds.c_str(), row.Ounces.c_str());
        outcome.tracking.push_back(text);
    }
    return outcome;
}

TEST(AnyStore, SameFileGivesTheSameTablesAndWritesWhateverTheStoreDeclares) {
    const std::vector<Layout> layouts = Layouts();
    auto asSeeded = [](const Layout& layout) {
        return [&layout](size_t, const Seed& s) { return layout.added(s.added); };
    };
    const Outcome expected = RunOn(layouts[0], asSeeded(layouts[0]));
    // Order Manager's own layout gives what the rules say: the adjustment line 1Zabc adds to
    // this file's charge of 1ZABC, both ends of the window are in, a second past it is not.
    EXPECT_EQ(
        expected.tracking,
        (std::vector<std::string>{"1 15.5500 5 0", "2 2.0000 0 0", "3 3.0000 0 0", "4 6.0000 0 0",
                                  "5 5.0000 2 8", "6 5.0000 2 8", "7 6.7500 0 0", "8 1.0000 0 0"}));
    EXPECT_EQ(expected.company, "Sample Shop");
    EXPECT_EQ(expected.unreadableDates, 0);
    EXPECT_NE(expected.tables.at("adjustments.csv").find(",1Zabc,"), std::string::npos);
    EXPECT_NE(expected.tables.at("adjustments.csv").find(",15.5500,"), std::string::npos);

    for (size_t i = 1; i < layouts.size(); ++i) {
        SCOPED_TRACE(layouts[i].name);
        const Outcome outcome = RunOn(layouts[i], asSeeded(layouts[i]));
        EXPECT_EQ(outcome.tracking, expected.tracking);
        for (const auto& [name, text] : expected.tables)
            EXPECT_EQ(outcome.tables.at(name), text) << name;
        EXPECT_EQ(outcome.company, expected.company);
        EXPECT_EQ(outcome.unreadableDates, 0);
    }
}

// A DateAdded that is no date never matches, whatever the layout, and is counted.
TEST(AnyStore, UnreadableDatesNeverMatchAndAreCounted) {
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        const Outcome outcome = RunOn(layout, [&layout](size_t i, const Seed& s) {
            return i == 1 ? std::string("sometime in February") : layout.added(s.added);
        });
        EXPECT_EQ(outcome.unreadableDates, 1);
        EXPECT_EQ(outcome.tracking.at(1), "2 4.0000 0 0");  // 1ZLOW is no longer found
        EXPECT_NE(outcome.tables.at("missing.csv").find("1ZLOW"), std::string::npos);
    }
}

// A journaled run on a store whose TrackingID letter case another tool changed afterwards.
TEST(AnyStore, UndoTakesATrackingIdInOtherLetterCaseForTheSame) {
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{7, "1ZABC", "2026-03-10 09:00:00", "15"}});
    const std::string journal = dir.File("journal.db");
    {
        TApps apps;
        apps.Regional = RegionalSettings::UnitedStates();
        apps.Settings.WriteReport = false;
        apps.Settings.JournalFile = journal;
        apps.OpenStore(store);
        apps.Settings.DataFile = dir.Write("bill.csv", test::BillingCenterFile(kLines));
        apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
        apps.ProcessFile();
    }
    ASSERT_EQ(test::ReadTracking(store).at(0).Cost, "15.55");
    test::ExecuteSql(store, "UPDATE Tracking SET TrackingID = '1Zabc'");
    StoreConnection connection;
    connection.Open(store);
    const int64_t run = FileJournalReader(journal).Runs(CanonicalFilePath(store)).back().runId;
    const UndoOutcome outcome = UndoRun(connection, journal, run, false, "2026-04-21 08:00:00");
    EXPECT_EQ(outcome.rowsRestored, 2);  // posted by the cost update and by the adjustment
    connection.Close();
    EXPECT_EQ(test::ReadTracking(store).at(0).Cost, "15");
}

// The journal keeps how many rows of unreadable dates a run met, for `history`.
TEST(AnyStore, JournalKeepsTheCountOfUnreadableDates) {
    test::TempDir dir;
    const std::string store = test::CreateStore(
        dir.File("store.db"),
        {{7, "1ZABC", "2026-03-10 09:00:00", "15"}, {8, "1ZLOW", "the day before", "4"}});
    const std::string journal = dir.File("journal.db");
    TApps apps;
    test::RecordingProgress progress;
    apps.Settings.Display = &progress;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Settings.WriteReport = false;
    apps.Settings.JournalFile = journal;
    apps.OpenStore(store);
    apps.Settings.DataFile = dir.Write("bill.csv", test::BillingCenterFile(kLines));
    apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
    apps.ProcessFile();
    EXPECT_EQ(apps.LastRunUnreadableDates(), 1);
    EXPECT_EQ(progress.statuses.back(), UnreadableDatesText(1));
    const auto runs = FileJournalReader(journal).Runs(CanonicalFilePath(store));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].counters.unreadableDates, 1);
}

}  // namespace
}  // namespace tarnvale
