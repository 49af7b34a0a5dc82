// `tarnvale check`: one case per finding, each on a store made for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "run/StoreCheck.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

// One finding that `tarnvale check` must report. It pairs the way to bring the finding about on a
// freshly made sound store with the words the report must show and whether the finding counts as a
// problem or only a note.
struct CheckCase {
    const char* name;
    // Receives the temporary folder, the store path and the journal path. Most cases spoil only
    // the store; the damaged-journal case writes through the folder instead.
    std::function<void(test::TempDir&, const std::string& store, const std::string& journal)>
        make;          // spoils the sound store the case starts from
    const char* said;  // part of the report's line for the finding
    bool problem;      // a problem (exit 1) or a note (exit 0)
};

// googletest calls this to print a parameter in failure messages. Printing only the name keeps a
// `std::function` member out of that output.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

// A store made by another tool: no collation on TrackingID and no index.
void PlainStore(const std::string& store, const std::vector<test::TrackingSeed>& rows = {}) {
    // Tracking is declared with TrackingID as plain TEXT, without COLLATE NOCASE.
    test::StoreLayout layout;
    layout.tracking =
        "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT, DateAdded TEXT, "
        "Cost NUMERIC, Pounds INTEGER, Ounces INTEGER);";
    // An empty index script means the store has no index at all, so the check's notes on collation
    // and on the missing index both apply.
    layout.indexes = "";
    test::CreateStore(store, rows, "Sample Shop", layout);
}

// Each case starts from the rows that IsReported creates: rowid 1 is key 7 / 1ZA, rowid 2 is key 8
// / 1ZB, rowid 3 is key 9 / 1ZC. The example values in each expected text follow from which of
// these rows the case changes.
const std::vector<CheckCase> kCases = {
    {"MissingTable",
     [](auto&, const std::string& s, auto&) {
         // Dropping a whole table has to be reported as a problem, not a note.
         test::ExecuteSql(s, "DROP TABLE SystemParametersBackEnd");
     },
     "The table SystemParametersBackEnd is missing.", true},
    {"MissingColumn",
     [](auto&, const std::string& s, auto&) {
         // `DROP COLUMN` keeps the table but removes a column the check expects.
         test::ExecuteSql(s, "ALTER TABLE Tracking DROP COLUMN Ounces");
     },
     "The table Tracking has no column Ounces.", true},
    {"TrackingAView",
     [](auto&, const std::string& s, auto&) {
         // The rows move to another table and a view takes the name Tracking, so the columns still
         // read while Tracking is no longer a table.
         test::ExecuteSql(s,
                          "ALTER TABLE Tracking RENAME TO Rows; "
                          "CREATE VIEW Tracking AS SELECT * FROM Rows");
     },
     "Tracking is a view", true},
    {"NoCaseFreeCollation", [](auto&, const std::string& s, auto&) { PlainStore(s); },
     "TrackingID is declared without COLLATE NOCASE", false},
    {"NoIndex", [](auto&, const std::string& s, auto&) { PlainStore(s); },
     "TrackingID has no index: each run reads the whole Tracking table once", false},
    {"IndexThatComparesCase",
     [](auto&, const std::string& s, auto&) {
         // This is the same plain store as in the two cases before. The index added next compares
         // case, so the note changes from "no index" to "no index that ignores case".
         PlainStore(s);
         test::ExecuteSql(s, "CREATE INDEX ById ON Tracking (TrackingID)");
     },
     "No index compares TrackingID ignoring letter case", false},
    {"DateAddedNotADate",
     [](auto&, const std::string& s, auto&) {
         // Both rowid 1 and rowid 2 get the bad text, so the count is 2. The example names the
         // first of them: 1ZA with key 7.
         test::ExecuteSql(s, "UPDATE Tracking SET DateAdded = 'last Tuesday' WHERE rowid <= 2");
     },
     "2 Tracking rows have a DateAdded that is not a date, such as 'last Tuesday' (TrackingID "
     "1ZA, NumericKey 7)",
     true},
    {"CostNotANumber",
     [](auto&, const std::string& s, auto&) {
         // Only rowid 2 (1ZB, key 8) changes, so the report gives one row with that row as its
         // example.
         test::ExecuteSql(s, "UPDATE Tracking SET Cost = 'N/A' WHERE rowid = 2");
     },
     "1 Tracking row has a Cost that is not a number, such as 'N/A' (TrackingID 1ZB, NumericKey 8)",
     true},
    {"DuplicateTrackingIds",
     [](auto&, const std::string& s, auto&) {
         // 1ZC is renamed '1za', which equals 1ZA once letter case is ignored. That makes one
         // tracking number held by two rows, reported as 1ZA.
         test::ExecuteSql(s, "UPDATE Tracking SET TrackingID = '1za' WHERE rowid = 3");
     },
     "1 tracking number is held by more than one Tracking row, letter case aside, such as 1ZA "
     "(2 rows)",
     true},
    {"NumericKeyNoOrderNumber",
     [](auto&, const std::string& s, auto&) {
         // NumericKey is declared INTEGER, but SQLite keeps 'A-7' as text because it cannot be
         // read as a number. The check therefore sees a key that is no order number.
         test::ExecuteSql(s, "UPDATE Tracking SET NumericKey = 'A-7' WHERE rowid = 1");
     },
     "1 Tracking row has no order number as NumericKey, such as the NumericKey 'A-7' (TrackingID "
     "1ZA)",
     true},
    {"NumericKeyMissing",
     [](auto&, const std::string& s, auto&) {
         // A NULL key is worded as "no NumericKey" rather than quoted like a text key.
         test::ExecuteSql(s, "UPDATE Tracking SET NumericKey = NULL WHERE rowid = 1");
     },
     "such as no NumericKey (TrackingID 1ZA)", true},
    {"WalMode",
     [](auto&, const std::string& s, auto&) { test::ExecuteSql(s, "PRAGMA journal_mode = WAL"); },
     "The store keeps a write-ahead log", false},
    {"JournalDamaged",
     [](test::TempDir& dir, auto&, const std::string& journal) {
         // 8192 bytes of 'x' stand where the journal file goes, so the file exists but cannot be
         // read as a journal. The journal path itself is not used by this case.
         dir.Write("journal.db", std::string(8192, 'x'));
         (void)journal;
     },
     "The run journal", true},
};

// This fixture runs IsReported once per entry of kCases, and each instance is named after its
// case.
class CheckFinding : public ::testing::TestWithParam<CheckCase> {};
INSTANTIATE_TEST_SUITE_P(Findings, CheckFinding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CheckFinding, IsReported) {
    SQLITE_STORE_ONLY("SQLite layouts, write-ahead logs and journal files are what it checks");
    test::TempDir dir;
    const std::string store = dir.File("store.db");
    const std::string journal = dir.File("journal.db");
    // The three rows give the cases something to spoil: a date with a time, a date alone, and a
    // row whose Cost is NULL. The sound store made from them is expected to yield no problem.
    test::CreateStore(store, {{7, "1ZA", "2026-03-10 09:00:00", "1"},
                              {8, "1ZB", "2026-03-10", "2.5"},
                              {9, "1ZC", "2026-03-10", std::nullopt}});
    GetParam().make(dir, store, journal);
    // The request carries the store and journal paths only; the fields that follow, including the
    // carrier file, stay empty.
    const StoreCheckReport report = CheckStore({store, journal, {}, {}, {}, {}});
    const std::string text = report.Text();
    // Problems and notes are both indented two spaces. The finding has to sit on a line that
    // starts with the right lead, so a problem shown as a note fails the case.
    const std::string lead = GetParam().problem ? "  problem: " : "  note: ";
    bool found = false;
    // `rfind(lead, 0) == 0` is a prefix test: it only matches the lead at position 0.
    for (const std::string& line : report.lines)
        found =
            found || (line.rfind(lead, 0) == 0 && line.find(GetParam().said) != std::string::npos);
    EXPECT_TRUE(found) << text;
    // A problem case must raise exactly one problem, so its spoiling must cause nothing else. A
    // note case may bring other notes, as the plain store does, but no problem at all.
    EXPECT_EQ(report.problems, GetParam().problem ? 1 : 0) << text;
}

// A sound store with an empty journal yields exactly three lines. The middle line says the journal
// holds no run, and the last one gives the all-clear.
TEST(Check, SoundStoreHasNothingToReportButTheJournal) {
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{7, "1ZA", "2026-03-10 09:00:00", "1"}});
    const StoreCheckReport report = CheckStore({store, dir.File("journal.db"), {}, {}, {}, {}});
    EXPECT_EQ(report.problems, 0) << report.Text();
    ASSERT_EQ(report.lines.size(), 3u) << report.Text();
    EXPECT_NE(report.lines[1].find("holds no run on this store"), std::string::npos);
    EXPECT_EQ(report.lines[2], "Nothing found that would make a run go wrong.");
}

TEST(Check, FileTrackingNumbersKnownAndOutsideTheWindow) {
    SQLITE_STORE_ONLY("its store is declared in SQLite's terms by another tool");
    test::TempDir dir;
    const std::string store = dir.File("store.db");
    // The store holds '1zb' in lower case and an old 1ZOLD row, and has no NOCASE collation.
    // Matching 1ZB from the file against '1zb' must therefore ignore case some other way.
    PlainStore(store, {{7, "1ZA", "2010-03-01", "1"},
                       {8, "1zb", "2010-03-02", "1"},
                       {9, "1ZOLD", "2009-01-01", "1"}});
    // There are five lines but only four distinct numbers, because 1ZB appears twice. The store
    // knows 1ZA, 1ZB and 1ZOLD, which is 3; 1ZOLD is known only by a 2009 row, outside the window;
    // 1ZNEW is unknown.
    const std::string file =
        dir.Write("bill.csv", test::BillingCenterFile({test::BillingCenterLine("1ZA", "1.00"),
                                                       test::BillingCenterLine("1ZB", "1.00"),
                                                       test::BillingCenterLine("1ZB", "2.00"),
                                                       test::BillingCenterLine("1ZOLD", "1.00"),
                                                       test::BillingCenterLine("1ZNEW", "1.00")}));
    StoreCheckRequest request{store, dir.File("journal.db"), file, {}, {}, {}};
    // The carrier file is read with United States regional settings.
    request.regional = RegionalSettings::UnitedStates();
    const StoreCheckReport report = CheckStore(request);
    EXPECT_NE(report.Text().find("4 tracking numbers; the store knows 3 of them, and 1 of those "
                                 "only outside the date window"),
              std::string::npos)
        << report.Text();
}

// The command line: exit codes and the report on stdout.
std::string RunBinary(const std::string& arguments, const std::string& journal, int& exitCode) {
    // The environment prefix points the binary at the test's own journal. `2>&1` brings stderr
    // into the captured text, so warnings written there can be searched for.
    const std::string command = "TARNVALE_JOURNAL=" + journal + " " + std::string(TARNVALE_BINARY) +
                                " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // `fread` returns 0 at the end of the pipe, which ends the loop.
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    // `pclose` returns a wait status; `WEXITSTATUS` extracts the process's exit code from it.
    exitCode = WEXITSTATUS(pclose(pipe));
    return output;
}

// The steps reuse one store and journal: first a sound check with a file (exit 0), then a Cost
// spoiled to text (exit 1), then a store path that does not exist (exit 1, naming the file), and
// finally no store at all (exit 2).
TEST(CheckCommand, ExitsZeroWhenNothingWouldGoWrongAndOneOtherwise) {
    SQLITE_STORE_ONLY("a numeric Cost column cannot hold text that is no number");
    test::TempDir dir;
    const std::string journal = dir.File("journal.db");
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{7, "1ZA", "2010-03-01 10:00:00", "1"}});
    const std::string file =
        dir.Write("bill.csv", test::BillingCenterFile({test::BillingCenterLine("1ZA", "1.00")}));
    int code = -1;
    std::string out = RunBinary("check --store '" + store + "' --file " + file, journal, code);
    EXPECT_EQ(code, 0) << out;
    // The report writes "tracking numbers" even for a count of 1.
    EXPECT_NE(out.find("1 tracking numbers; the store knows 1"), std::string::npos) << out;

    // No WHERE clause, so every row's Cost becomes 'N/A'; the store has one row here.
    test::ExecuteSql(store, "UPDATE Tracking SET Cost = 'N/A'");
    out = RunBinary("check --store " + store, journal, code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("problem: 1 Tracking row has a Cost that is not a number"),
              std::string::npos)
        << out;

    out = RunBinary("check --store " + dir.File("none.db"), journal, code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("none.db"), std::string::npos) << out;

    // `check` with no store given must end with exit code 2, which is distinct from the finding
    // exit codes 0 and 1.
    RunBinary("check", journal, code);
    EXPECT_EQ(code, 2);
}

// The run says how many rows of unreadable dates it met: on stderr and in `history`.
TEST(CheckCommand, UnreadableDatesAreReportedOnStderrAndInHistory) {
    // 1ZB's row carries 'someday' as its DateAdded. The file bills both numbers, so the run meets
    // that row.
    SQLITE_STORE_ONLY("a timestamp column cannot hold a DateAdded that is no date");
    test::TempDir dir;
    const std::string journal = dir.File("journal.db");
    const std::string store = test::CreateStore(
        dir.File("store.db"), {{7, "1ZA", "2010-03-01", "1"}, {8, "1ZB", "someday", "1"}});
    const std::string file =
        dir.Write("bill.csv", test::BillingCenterFile({test::BillingCenterLine("1ZA", "1.00"),
                                                       test::BillingCenterLine("1ZB", "1.00")}));
    int code = -1;
    // The run still exits 0: an unreadable date is reported as a warning and does not fail the
    // run.
    std::string out =
        RunBinary("run --no-report --store " + store + " --file " + file, journal, code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("warning: 1 Tracking row of this file's tracking numbers has a DateAdded "
                       "that is not a date"),
              std::string::npos)
        << out;
    // The history on the same journal shows the count recorded for that run.
    out = RunBinary("history --store " + store, journal, code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("(1 Tracking row with a DateAdded that is not a date)"), std::string::npos)
        << out;
}

}  // namespace
}  // namespace tarnvale
