#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/TApps.h"
#include "store/journal/RunJournal.h"
#include "store/sqlite/FileJournal.h"
#include "tests/support/TestStore.h"

namespace tarnvale::test {

// One Billing Center charge line: tracking number, weight, pickup date (MM/DD/YYYY),
// charge (field 28), credit (field 29, the amount of an adjustment) and type.
struct ChargeLine {
    std::string track, weight, pickup, charge, credit, type;
};
std::string BillingCenterFile(const std::vector<ChargeLine>& lines);

// A store of five Tracking rows and a file that writes four of them: 1Z001 shipped and
// adjusted (posted by both stages), 1Z002 on two rows sharing its charge, 1Z003 adjusted
// only, 1Z004 not in the file.
struct JournalFixture {
    TempDir dir;
    std::string store =
        CreateStore(dir.File("store.db"),
                    {
                        {101, "1Z001", "2024-03-14 10:00:00", "5.25", 1, 0},
                        {102, "1Z002", "2024-03-14 11:00:00", std::nullopt, 0, 0},
                        {102, "1Z002", "2024-03-14 11:00:00", "4", std::nullopt, std::nullopt},
                        {103, "1Z003", "2024-03-01 09:00:00", "8.75", 3, 4},
                        {104, "1Z004", "2024-03-14 12:00:00", "1.5", 1, 1},
                    });
    std::string data =
        dir.Write("invoice.csv", BillingCenterFile({
                                     {"1Z001", "2.5", "03/15/2024", "12.40", "0", "O"},
                                     {"1Z002", "3", "03/15/2024", "10.00", "0", "O"},
                                     {"1Z001", "0", "03/15/2024", "0", "3.15", "A"},
                                     {"1Z003", "0", "03/02/2024", "0", "-2.00", "A"},
                                 }));
    std::string journal = dir.File("data/tarnvale/journal.db");

    // A writing run on the fixture's store and file, journaled; the app is left open.
    void Configure(TApps& apps, const std::string& dataFile = {}) const;
};

// Every column of every Tracking row with its type, to compare stores exactly.
std::vector<std::string> DumpTracking(const std::string& store);

// The column that numbers the store's Tracking rows in the order they were added, for hand
// edits of one row: SQLite's rowid, or the server test store's "Seq".
std::string RowidColumn(const std::string& store);

// The journaled runs on the fixture's store (or on another store), oldest first.
std::vector<JournalRun> Runs(const JournalFixture& f, const std::string& store = {});

// "rowid tracking stage Cost before>after Pounds before>after Ounces before>after" per change.
// A server row's number is only where it lay, so there rows are numbered in the order they
// first appear, which is the fixture's rowid order: a row written twice keeps its number.
std::vector<std::string> ChangeLines(const std::vector<RowChange>& changes);

// What the fixture's run writes, as ChangeLines shows it.
extern const std::vector<std::string> kFixtureChanges;

// A display that does something else once, at a chosen moment of the run it reports on: just
// before the run's transaction begins (when the status of reading the file is shown), or in
// the row loop, inside the transaction.
class Meanwhile final : public ProgressSink {
  public:
    enum Moment { BeforeTheTransaction, InTheRowLoop };
    Meanwhile(Moment moment, std::function<void()> action)
        : moment_(moment), action_(std::move(action)) {}
    void SetStatus(const std::string&) override {
        if (moment_ == BeforeTheTransaction) Once();
    }
    void SetProgressPosition(int64_t) override {
        if (moment_ == InTheRowLoop) Once();
    }
    void SetCounter(Counter, int64_t) override {}
    void SetProgressMax(int64_t) override {}
    void ProcessEvents() override {}

  private:
    void Once() {
        if (done_) return;
        done_ = true;
        action_();
    }
    Moment moment_;
    std::function<void()> action_;
    bool done_ = false;
};

}  // namespace tarnvale::test
