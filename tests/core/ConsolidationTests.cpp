// Charge lines consolidated with their values worked out beside the row loop, or by the loop
// itself: the same tables, errors and counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "import/CarrierReaders.h"
#include "reconcile/Consolidation.h"
#include "reconcile/LineValues.h"
#include "run/CsvExport.h"
#include "tests/support/CarrierText.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

using test::AtLine;
using test::BcLine;
using test::MiLine;

// The result of consolidating a file one way. The test compares two such results field by field.
struct Outcome {
    std::string tables;  // every table as exported
    std::vector<std::string> errors;
    // `datesAsToday` is counted by the consolidator through the context's pointer.
    // `unreadableDates` comes from the lookups once all rows are done.
    int64_t datesAsToday = 0, unreadableDates = 0;
    // Counts the rows that WorkOutLine answered before Add. It stays 0 when `ahead` is false.
    size_t workedOutAhead = 0;
};

// Consolidates every charge line of the file, going on past a line that fails.
Outcome Consolidate(StoreConnection& store, const std::string& file, bool ahead,
                    const test::TempDir& dir) {
    FileLines lines;
    FieldDelimiter delimiter = FieldDelimiter::Comma;
    // Detecting the kind also fills `lines` and `delimiter`, which the Billing Center reader then
    // needs.
    const FileKind kind = DetectFileKind(file, lines, delimiter);
    RawChargeTable raw;
    test::RecordingProgress progress;
    switch (kind) {
        case FileKind::BillingCenter:
            ReadBillingCenterFile(file, delimiter, lines, raw, progress);
            break;
        case FileKind::AnalysisTool: ReadAnalysisToolFile(file, lines, raw, progress); break;
        case FileKind::MailInnovations: ReadMailInnovationsFile(file, lines, raw, progress); break;
    }
    Outcome outcome;
    // Fixed regional settings and a fixed today (4 July 2010) make dates taken as today the same
    // on every run.
    const ConversionContext context{kind, RegionalSettings::UnitedStates(),
                                    *CivilDate::FromYmd(2010, 7, 4), &outcome.datesAsToday};
    // The copy's count goes into `aheadDates`, which is then dropped. Only the consolidator's
    // count reaches the outcome, so a date taken as today is not counted a second time when its
    // line was worked out ahead.
    int64_t aheadDates = 0;
    ConversionContext aheadContext = context;
    aheadContext.datesTakenAsToday = &aheadDates;
    TrackingLookups lookups(store);
    // The transaction is rolled back at the end, so the loop run leaves the store exactly as the
    // ahead run then finds it.
    store.BeginTransaction(false);
    lookups.BeginRun(raw);
    // Answering ahead needs the store read in one pass, which the test's layout without a
    // case-free index brings about.
    EXPECT_TRUE(lookups.AnswersAhead());
    ResultTables tables;
    Consolidator consolidator(tables, lookups, context, progress);
    std::string key;
    for (size_t i = 0; i < raw.Count(); ++i) {
        const RawRow row = raw.Row(i);
        const LineRole role = RoleOf(kind, row[RawColumn::Type]);
        LineValues values;
        // When `ahead` is false, the `&&` short-circuits, WorkOutLine never runs, and Add receives
        // nullptr, so the loop works out the values itself. `key` is scratch space reused across
        // rows.
        const bool worked = ahead && WorkOutLine(role, row, aheadContext, lookups, key, values);
        outcome.workedOutAhead += worked ? 1 : 0;
        // A failing line adds its message to `errors` and the loop goes on. This is how both ways
        // are compared on the same list of errors, in the same order.
        try {
            consolidator.Add(role, row, worked ? &values : nullptr);
        } catch (const std::exception& error) {
            outcome.errors.push_back(error.what());
        }
    }
    // Read before EndRun, which ends the run the count belongs to.
    outcome.unreadableDates = lookups.UnreadableDates();
    lookups.EndRun();
    store.RollbackTransaction();
    // Each way exports into its own folder, so the second export cannot mix with the first.
    const std::string out = dir.File(ahead ? "ahead" : "loop");
    ExportResultTables(tables, out);
    // Every exported file is appended as its name followed by its contents, giving one text to
    // compare.
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        outcome.tables += entry.path().filename().string() + ":\n" + text.str();
    }
    return outcome;
}

TEST(LinesWorkedOutAhead, ConsolidateAsTheLoopDoesWithTheSameErrorsAndCounts) {
    SQLITE_STORE_ONLY("the lookups answer ahead once the store is read in one pass");
    // No case-free index: the store is read in one pass, as a large one is.
    test::StoreLayout layout;
    layout.tracking =
        "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT, DateAdded TEXT, "
        "Cost NUMERIC, Pounds INTEGER, Ounces INTEGER);";
    layout.indexes = "";
    // The seeds put something odd on most numbers. 1zd is in lower case. 1ZE's key and 1ZG's cost
    // are spoiled below. 1ZH has two rows, one with no date. 1ZB has key -1 and a 2001 date
    // outside the window.
    const std::vector<test::TrackingSeed> seeds = {
        {10, "1ZA", "2010-03-01", "4.5"},
        {11, "1zd", "2010-03-02", "7"},
        {12, "1ZE", "2010-03-01", std::nullopt},
        {13, "1ZG", "2010-03-01", "2.25"},
        {14, "1ZH", "no date", "1"},
        {15, "1ZH", "2010-03-01", "3"},
        {-1, "1ZB", "2001-01-01", "9"},
        {16, "1ZR", "2010-03-03", "5.5"},
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Every file includes lines meant to fail, such as amounts or dates that do not parse, so the
    // loop yields errors to compare.
    const Case cases[] = {
        {"Billing Center",
         test::BillingCenterFile({
             BcLine("1ZA", "2", "-1.00", "5.00"),
             BcLine("1za", "1.5", "(0.50)", "$2.25", "I"),  // a later line of the same shipment
             BcLine("1ZB", "1", "0", "3.10"),  // missing; a store key of -1 out of the window
             BcLine("1ZC", "1", "0", "1.00", "O", "13/45/2010"),  // a date taken as today
             BcLine("1ZD", "0", "3.10", "0", "A"), BcLine("1ZD", "0", "0.40", "0", "A"),
             BcLine("1ZF", "1", "0", "abc"),             // no amount
             BcLine("1ZH", "1", "0", "2.00"),            // one of its rows has no date
             BcLine("1ZE", "1", "0", "1.00"),            // its key is no order number
             BcLine("1ZG", "1", "0", "1.00"),            // its cost is no amount
             BcLine("1ZA", "1", "0", "99999999999999"),  // the sum is past the range of money
             BcLine("1ZA", "1", "0", "1.00", "X"),       // passed over
         })},
        {"Analysis Tool",
         AtLine("1ZA", "SHP", "-2.50", "12.40", "5") + "\n" + AtLine("1ZA", "SHP", "", "1.86") +
             "\n" + AtLine("1ZR", "RTN", "1", "2") + "\n" + AtLine("1zr", "RTN", "0.25", "1") +
             "\n" + AtLine("1ZD", "ADJ", "0", "4.5") + "\n" + AtLine("1ZD", "ADJ", "0", "x") +
             "\n" + AtLine("1ZQ", "SHP", "0", "1", "1", "2010-13-01") + "\n" +
             AtLine("1ZG", "SHP", "0", "1") + "\n"},
        {"Mail Innovations",
         test::MailInnovationsFile({MiLine("1ZA", "12.0", "Oz", "3.15", "1.25", "-0.5"),
                                    MiLine("1ZA", "9", "Lb", "9.99", "1", "0"),  // no change
                                    MiLine(" 1ZR ", "1.5", "Lb", "1.00", "1", "0"),
                                    MiLine("1ZX", "1.x", "Oz", "1.00", "1", "0"),
                                    MiLine("1ZH", "1", "Lb", "1.00", "1", "0", "31/31/2010"),
                                    MiLine("1ZE", "1", "Lb", "1.00", "1", "0"),
                                    MiLine("  ", "1", "Lb", "1", "1", "0"), ""})},
    };
    // Each file kind gets a fresh store in its own temporary folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path =
            test::CreateStore(dir.File("store.db"), seeds, "Sample Shop", layout);
        // A cost that is no amount of money, and a key that is no order number.
        test::ExecuteSql(path,
                         "UPDATE Tracking SET Cost = 'xyz' WHERE NumericKey = 13;"
                         "UPDATE Tracking SET NumericKey = 'A-7' WHERE NumericKey = 12;");
        StoreConnection store;
        store.Open(path);
        const std::string file = dir.Write("data.csv", c.text);
        // The loop way runs first and rolls back, so the ahead way runs against the same store
        // contents.
        const Outcome loop = Consolidate(store, file, false, dir);
        const Outcome ahead = Consolidate(store, file, true, dir);
        EXPECT_EQ(ahead.tables, loop.tables);
        EXPECT_EQ(ahead.errors, loop.errors);
        EXPECT_EQ(ahead.datesAsToday, loop.datesAsToday);
        EXPECT_EQ(ahead.unreadableDates, loop.unreadableDates);
        EXPECT_FALSE(loop.errors.empty());
        // At least three lines must really have been worked out ahead; otherwise the comparison
        // would only test the loop against itself.
        EXPECT_GE(ahead.workedOutAhead, 3u);
        EXPECT_EQ(loop.workedOutAhead, 0u);
    }
}

}  // namespace
}  // namespace tarnvale
