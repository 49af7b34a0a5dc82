#include <gtest/gtest.h>

#include <map>

#include "run/RunJournalHook.h"
#include "store/journal/JournalUndo.h"
#include "store/journal/RunJournal.h"
#include "tests/journal/JournalFixture.h"

namespace tarnvale::test {
namespace {

// Runs the fixture's file once and returns the journal's id of that run.
int64_t RunOnce(const JournalFixture& f, bool updateWeight = true) {
    TApps apps;
    f.Configure(apps);
    apps.Settings.UpdateWeight = updateWeight;
    apps.ProcessFile();
    return Runs(f).back().runId;
}

// "Cost Pounds Ounces" of every Tracking row; the columns a trigger may set are left out.
std::vector<std::string> JournaledColumns(const std::string& store) {
    std::vector<std::string> rows;
    for (const TrackingState& row : ReadTracking(store))
        rows.push_back(row.Cost + " " + row.Pounds + " " + row.Ounces);
    return rows;
}

UndoOutcome Undo(const JournalFixture& f, int64_t run, bool force = false) {
    StoreConnection store;
    store.Open(f.store);
    return UndoRun(store, f.journal, run, force, "2024-04-03 08:00:00");
}

// Runs the fixture's file: the run and its journal hold the fixture's changes, and its undo
// puts back what dump showed of the store before.
void ExpectFixtureChangesUndone(const JournalFixture& f,
                                std::vector<std::string> (*dump)(const std::string& store)) {
    const auto original = dump(f.store);
    TApps apps;
    f.Configure(apps);
    apps.ProcessFile();
    EXPECT_EQ(ChangeLines(apps.LastRunChanges()), kFixtureChanges);
    const int64_t run = Runs(f).back().runId;
    EXPECT_EQ(ChangeLines(JournalOfStore(f.store, f.journal).journal->Changes(run)),
              kFixtureChanges);
    const UndoOutcome outcome = Undo(f, run);
    EXPECT_EQ(outcome.rowsRestored, 5);
    EXPECT_EQ(dump(f.store), original);
}

TEST(Undo, RestoresTrackingExactlyAndIsItselfJournaled) {
    JournalFixture f;
    const auto original = DumpTracking(f.store);
    const int64_t run = RunOnce(f);
    ASSERT_NE(DumpTracking(f.store), original);

    const UndoOutcome outcome = Undo(f, run);
    EXPECT_EQ(DumpTracking(f.store), original);
    EXPECT_EQ(outcome.rowsRestored, 5);
    EXPECT_TRUE(outcome.rowsChangedSince.empty());

    const StoreJournal journal = JournalOfStore(f.store, f.journal);
    JournalReader& reader = *journal.journal;
    const auto runs = reader.Runs(journal.identity);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].undoneBy, outcome.undoRunId);
    EXPECT_EQ(runs[1].header.kind, "undo");
    EXPECT_EQ(runs[1].header.undoOf, run);
    EXPECT_EQ(runs[1].rowsWritten, 5);
    // Once undone, the file is no longer "already applied".
    EXPECT_FALSE(reader.PriorApplication(journal.identity, FileSha256(f.data)));

    struct Case {
        const char* name;
        int64_t run;
        const char* message;
    };
    for (const Case& c : {Case{"again", run, "already undone by run"},
                          Case{"an undo", outcome.undoRunId, "is itself an undo"},
                          Case{"unknown", 42, "is not in the run journal"}}) {
        SCOPED_TRACE(c.name);
        try {
            Undo(f, c.run);
            ADD_FAILURE() << "undo accepted";
        } catch (const JournalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(DumpTracking(f.store), original);
    }
}

// A run of many shipments hands its changes to the journal in batches while it writes them.
TEST(Undo, RunJournaledInBatchesIsRecordedAndUndoneWhole) {
    constexpr int kShipments = 9000;  // more than two batches
    JournalFixture f;
    std::vector<TrackingSeed> rows;
    std::vector<ChargeLine> lines;
    for (int i = 0; i < kShipments; ++i) {
        const std::string track = "1ZMANY" + std::to_string(100000 + i);
        rows.push_back({100000 + i, track, "2024-03-14 10:00:00", "1", 0, 0});
        lines.push_back({track, "2", "03/15/2024", "9.10", "0", "O"});
    }
    f.store = CreateStore(f.dir.File("larger.db"), rows);
    const std::string data = f.dir.Write("larger.csv", BillingCenterFile(lines));
    const auto original = DumpTracking(f.store);

    // Another run applies the same file after this one's first look at the journal: this one
    // is refused at its first batch, and nothing of it stays in the store or the journal.
    Meanwhile otherRun(Meanwhile::BeforeTheTransaction, [&] {
        TApps other;
        f.Configure(other, data);
        other.ProcessFile();
    });
    TApps refused;
    f.Configure(refused, data);
    refused.Settings.Display = &otherRun;
    EXPECT_THROW(refused.ProcessFile(), RepeatRefused);
    ASSERT_EQ(Runs(f).size(), 1u);
    const JournalRun run = Runs(f)[0];
    EXPECT_EQ(run.rowsWritten, kShipments);
    EXPECT_EQ(run.counters.shipments, kShipments);

    const std::vector<RowChange> changes =
        JournalOfStore(f.store, f.journal).journal->Changes(run.runId);
    ASSERT_EQ(changes.size(), static_cast<size_t>(kShipments));
    for (int i = 0; i < kShipments; ++i) {  // posted in order of NumericKey
        EXPECT_EQ(changes[i].numericKey.ToText(), std::to_string(100000 + i)) << i;
        EXPECT_EQ(changes[i].after[0].ToText(), "9.1") << i;
    }
    const UndoOutcome outcome = Undo(f, run.runId);
    EXPECT_EQ(outcome.rowsRestored, kShipments);
    EXPECT_EQ(DumpTracking(f.store), original);
}

TEST(Undo, RefusedWhenARowWasChangedByHandUnlessForced) {
    JournalFixture f;
    const auto original = DumpTracking(f.store);
    const int64_t run = RunOnce(f);
    ExecuteSql(f.store, "UPDATE Tracking SET Cost = 7 WHERE " + RowidColumn(f.store) + " = 4");
    const auto edited = DumpTracking(f.store);

    try {
        Undo(f, run);
        ADD_FAILURE() << "undo overwrote a hand edit";
    } catch (const UndoRefused& refused) {
        ASSERT_EQ(refused.Rows().size(), 1u);
        EXPECT_NE(refused.Rows()[0].find("(order 103, tracking 1Z003"), std::string::npos)
            << refused.Rows()[0];
        EXPECT_NE(refused.Rows()[0].find("Cost is \"7\", the run left \"6.75\""), std::string::npos)
            << refused.Rows()[0];
    }
    EXPECT_EQ(DumpTracking(f.store), edited);  // nothing restored, not even the other rows

    const UndoOutcome forced = Undo(f, run, true);
    EXPECT_EQ(forced.rowsChangedSince.size(), 1u);
    EXPECT_EQ(DumpTracking(f.store), original);
}

// There was a bug where the refusal counted its rows after handing their list on ("0 of its
// rows were changed since") and listed columns that had not changed since the run.
TEST(Undo, RefusalCountsTheRowsItListsAndNamesOnlyTheColumnsChangedSince) {
    struct Case {
        const char* name;
        std::string edit;  // of the rows named by RowidColumn
        const char* count;
        std::vector<std::string> listed;  // each line listed, in order
        const char* unchanged;            // a column the run wrote that no line may name
        // A server row has no lasting number, only its order and tracking number: two rows
        // that share them and were both edited cannot be told apart there.
        std::vector<std::string> listedOnServer = {};
    };
    const std::vector<Case> cases = {
        {"one column of a row",
         "UPDATE Tracking SET Pounds = 9 WHERE rowid = 2",
         "1 of its rows was changed since",
         {"row 2 (order 102, tracking 1Z002, written by cost update) was changed since: Pounds "
          "is \"9\", the run left \"1\""},
         "Ounces"},
        {"a row both stages wrote",
         "UPDATE Tracking SET Cost = 7 WHERE rowid = 1",
         "1 of its rows was changed since",
         {"row 1 (order 101, tracking 1Z001, written by adjustments) was changed since: Cost is "
          "\"7\", the run left \"15.55\"",
          "row 1 (order 101, tracking 1Z001, written by cost update) was changed since: Cost is "
          "\"7\", the run left \"12.4\""},
         "Pounds"},
        {"two rows of one order and tracking number",
         "UPDATE Tracking SET Ounces = 1 WHERE rowid IN (2, 3)",
         "2 of its rows were changed since",
         {"row 3 (order 102, tracking 1Z002, written by cost update) was changed since: Ounces "
          "is \"1\", the run left \"8\"",
          "row 2 (order 102, tracking 1Z002, written by cost update) was changed since: Ounces "
          "is \"1\", the run left \"8\""},
         "Cost",
         {"row 3 (order 102, tracking 1Z002, written by cost update) no longer exists: several "
          "rows hold its order and tracking number now",
          "row 2 (order 102, tracking 1Z002, written by cost update) no longer exists: several "
          "rows hold its order and tracking number now"}},
    };
    // On a server the journal numbers a row by its place when the run ended.
    const auto withoutNumber = [](const std::string& line) {
        return StoresOnServer() ? line.substr(line.find(" (order")) : line;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalFixture f;
        const int64_t run = RunOnce(f);
        std::string edit = c.edit;
        edit.replace(edit.find("rowid"), 5, RowidColumn(f.store));
        ExecuteSql(f.store, edit);
        const std::vector<std::string>& listed =
            StoresOnServer() && !c.listedOnServer.empty() ? c.listedOnServer : c.listed;
        try {
            Undo(f, run);
            ADD_FAILURE() << "undo overwrote a hand edit";
        } catch (const UndoRefused& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.count), std::string::npos)
                << refused.what();
            ASSERT_EQ(refused.Rows().size(), listed.size());
            for (size_t i = 0; i < listed.size(); ++i) {
                EXPECT_EQ(withoutNumber(refused.Rows()[i]), withoutNumber(listed[i]));
                EXPECT_EQ(refused.Rows()[i].find(c.unchanged), std::string::npos)
                    << refused.Rows()[i];
            }
        }
    }
}

// There was a bug where a store's own trigger, updating the row a run had just written, was
// journaled as the run's change: the journal showed old = new, and undo restored nothing.
TEST(Undo, StoreTriggersOnTheWrittenRowDoNotHideTheRunsChange) {
    struct Case {
        const char* name;
        const char* trigger;
        const char* serverTrigger;  // the same as a PostgreSQL trigger
    };
    // A server row has no rowid; the test store's "Seq" names it, and a trigger's own update
    // does not fire it again.
    const std::vector<Case> cases = {
        {"an audit column",
         "CREATE TRIGGER Audit AFTER UPDATE ON Tracking BEGIN UPDATE Tracking SET Carrier = "
         "'changed' WHERE rowid = NEW.rowid; END",
         "ALTER TABLE Tracking ADD COLUMN Carrier text; CREATE FUNCTION Audit() RETURNS trigger "
         "LANGUAGE plpgsql AS $$ BEGIN IF pg_trigger_depth() = 1 THEN UPDATE Tracking SET "
         "Carrier = 'changed' WHERE \"Seq\" = NEW.\"Seq\"; END IF; RETURN NULL; END $$; "
         "CREATE TRIGGER Audit AFTER UPDATE ON Tracking FOR EACH ROW EXECUTE FUNCTION Audit()"},
        {"two updates of the row",
         "CREATE TRIGGER Audit AFTER UPDATE OF Cost ON Tracking BEGIN UPDATE Tracking SET "
         "Carrier = 'cost' WHERE rowid = NEW.rowid; UPDATE Tracking SET Carrier = Carrier || "
         "' again' WHERE rowid = NEW.rowid; END",
         "ALTER TABLE Tracking ADD COLUMN Carrier text; CREATE FUNCTION Audit() RETURNS trigger "
         "LANGUAGE plpgsql AS $$ BEGIN IF pg_trigger_depth() = 1 THEN UPDATE Tracking SET "
         "Carrier = 'cost' WHERE \"Seq\" = NEW.\"Seq\"; UPDATE Tracking SET Carrier = Carrier "
         "|| ' again' WHERE \"Seq\" = NEW.\"Seq\"; END IF; RETURN NULL; END $$; CREATE "
         "TRIGGER Audit AFTER UPDATE OF Cost ON Tracking FOR EACH ROW EXECUTE FUNCTION Audit()"},
        // Row 4 is written only by the adjustments, after row 1's writes have moved it.
        {"another row the run writes later",
         "CREATE TRIGGER Audit AFTER UPDATE ON Tracking WHEN NEW.rowid = 1 BEGIN UPDATE Tracking "
         "SET Carrier = 'touched' WHERE rowid = 4; END",
         "ALTER TABLE Tracking ADD COLUMN Carrier text; CREATE FUNCTION Audit() RETURNS trigger "
         "LANGUAGE plpgsql AS $$ BEGIN IF pg_trigger_depth() = 1 AND NEW.\"Seq\" = 1 THEN UPDATE "
         "Tracking SET Carrier = 'touched' WHERE \"Seq\" = 4; END IF; RETURN NULL; END $$; "
         "CREATE TRIGGER Audit AFTER UPDATE ON Tracking FOR EACH ROW EXECUTE FUNCTION Audit()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalFixture f;
        ExecuteSql(f.store, StoresOnServer() ? c.serverTrigger : c.trigger);
        ExpectFixtureChangesUndone(f, JournaledColumns);
    }
}

// There was a bug where a store whose Tracking had a generated column before the written ones
// was journaled with its columns shifted (the pre-update hook counts the stored columns, not
// those the table lists), so that an undo wrote tracking numbers into Cost.
TEST(Undo, GeneratedColumnsOfTheStoreDoNotShiftTheJournaledValues) {
    SQLITE_STORE_ONLY("generated columns of an SQLite Tracking table");
    for (const char* kind : {"STORED", "VIRTUAL"}) {
        SCOPED_TRACE(kind);
        JournalFixture f;
        ExecuteSql(f.store,
                   std::string("ALTER TABLE Tracking RENAME TO Before;"
                               "CREATE TABLE Tracking (NumericKey INTEGER, Twice INTEGER "
                               "GENERATED ALWAYS AS (NumericKey * 2) ") +
                       kind +
                       ", TrackingID TEXT COLLATE NOCASE, DateAdded TEXT, Cost NUMERIC, "
                       "Pounds INTEGER, Ounces INTEGER, Carrier TEXT DEFAULT 'UPS');"
                       "INSERT INTO Tracking (rowid, NumericKey, TrackingID, DateAdded, Cost, "
                       "Pounds, Ounces, Carrier) SELECT rowid, NumericKey, TrackingID, "
                       "DateAdded, Cost, Pounds, Ounces, Carrier FROM Before;"
                       "DROP TABLE Before;"
                       "CREATE INDEX TrackingByID ON Tracking (TrackingID);");
        ExpectFixtureChangesUndone(f, DumpTracking);
    }
}

// There was a bug where, on a server store, a trigger that itself changed a column the run
// wrote was not seen by the journal: it held the value the run sent, undo then took the row
// for one edited since and refused, and changes.csv showed a value the store did not hold.
TEST(Undo, StoreTriggersThatChangeTheWrittenColumnsAreJournaledWithTheirValues) {
    struct Case {
        const char* name;
        const char* trigger;
        const char* serverTrigger;         // the same as a PostgreSQL trigger
        std::vector<std::string> changes;  // as ChangeLines shows them
    };
    // Only a rise fires them (for Cost, to above 9), so that the undo's own writes give the
    // rows back as they were.
    const std::vector<Case> cases = {
        {"a fee added to Cost",
         "CREATE TRIGGER Fee AFTER UPDATE OF Cost ON Tracking WHEN NEW.Cost > 9 AND NEW.Cost > "
         "OLD.Cost BEGIN UPDATE Tracking SET Cost = Cost + 1 WHERE rowid = NEW.rowid; END",
         "CREATE FUNCTION Fee() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
         "pg_trigger_depth() = 1 THEN UPDATE Tracking SET \"Cost\" = \"Cost\" + 1 WHERE \"Seq\" "
         "= NEW.\"Seq\"; END IF; RETURN NULL; END $$; CREATE TRIGGER Fee AFTER UPDATE OF "
         "\"Cost\" ON Tracking FOR EACH ROW WHEN (NEW.\"Cost\" > 9 AND NEW.\"Cost\" > "
         "OLD.\"Cost\") EXECUTE FUNCTION Fee()",
         {"1 1Z001 cost update 5.25>13.4 1>2 0>8", "2 1Z002 cost update >5 0>1 0>8",
          "3 1Z002 cost update 4>5 >1 >8", "1 1Z001 adjustments 13.4>16.55 2>2 8>8",
          "4 1Z003 adjustments 8.75>6.75 3>3 4>4"}},
        {"packaging added to Pounds",
         "CREATE TRIGGER Packaging AFTER UPDATE OF Pounds ON Tracking WHEN OLD.Pounds IS NULL OR "
         "NEW.Pounds > OLD.Pounds BEGIN UPDATE Tracking SET Pounds = Pounds + 10 WHERE rowid = "
         "NEW.rowid; END",
         "CREATE FUNCTION Packaging() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
         "pg_trigger_depth() = 1 THEN UPDATE Tracking SET \"Pounds\" = \"Pounds\" + 10 WHERE "
         "\"Seq\" = NEW.\"Seq\"; END IF; RETURN NULL; END $$; CREATE TRIGGER Packaging AFTER "
         "UPDATE OF \"Pounds\" ON Tracking FOR EACH ROW WHEN (OLD.\"Pounds\" IS NULL OR "
         "NEW.\"Pounds\" > OLD.\"Pounds\") EXECUTE FUNCTION Packaging()",
         {"1 1Z001 cost update 5.25>12.4 1>12 0>8", "2 1Z002 cost update >5 0>11 0>8",
          "3 1Z002 cost update 4>5 >11 >8", "1 1Z001 adjustments 12.4>15.55 12>12 8>8",
          "4 1Z003 adjustments 8.75>6.75 3>3 4>4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalFixture f;
        ExecuteSql(f.store, StoresOnServer() ? c.serverTrigger : c.trigger);
        const auto original = JournaledColumns(f.store);
        TApps apps;
        f.Configure(apps);
        apps.ProcessFile();
        const int64_t run = Runs(f).back().runId;
        const std::vector<RowChange> journaled =
            JournalOfStore(f.store, f.journal).journal->Changes(run);
        EXPECT_EQ(ChangeLines(journaled), c.changes);
        EXPECT_EQ(ChangeLines(apps.LastRunChanges()), c.changes);
        // Each row's last change left what the store holds now; the run writes rows 1 to 4
        // first in the order of the store.
        const auto left = JournaledColumns(f.store);
        std::vector<std::string> lastLeft(left.begin(), left.end());
        std::map<int64_t, size_t> rows;  // the journal's number of a row: its place in order
        for (const RowChange& change : journaled) {
            const size_t row = rows.try_emplace(change.rowid, rows.size()).first->second;
            ASSERT_LT(row, lastLeft.size());
            lastLeft[row] = change.after[0].ToText() + " " + change.after[1].ToText() + " " +
                            change.after[2].ToText();
        }
        EXPECT_EQ(lastLeft, left);

        try {
            const UndoOutcome outcome = Undo(f, run);
            EXPECT_EQ(outcome.rowsRestored, 5);
        } catch (const UndoRefused& refused) {
            ADD_FAILURE() << refused.what();
        }
        EXPECT_EQ(JournaledColumns(f.store), original);
    }
}

TEST(Undo, RowsGoneOrReusedAreNeverWrittenEvenWhenForced) {
    JournalFixture f;
    const int64_t run = RunOnce(f);
    const std::string row = RowidColumn(f.store);
    ExecuteSql(f.store, "DELETE FROM Tracking WHERE " + row + " = 2; UPDATE Tracking SET " +
                            "NumericKey = 555 WHERE " + row + " = 3");
    EXPECT_THROW(Undo(f, run), UndoRefused);
    const auto before = ReadTracking(f.store);

    const UndoOutcome forced = Undo(f, run, true);
    EXPECT_EQ(forced.rowsSkipped.size(), 2u);
    const auto after = ReadTracking(f.store);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1], before[1]);  // rowid 3, now order 555, untouched
    EXPECT_EQ(after[0].Cost, "5.25");
    EXPECT_EQ(after[2].Cost, "8.75");
}

TEST(Undo, HandEditOfAColumnTheRunLeftAloneStaysAndDoesNotBlock) {
    JournalFixture f;
    const int64_t run = RunOnce(f, /*updateWeight=*/false);
    ExecuteSql(f.store, "UPDATE Tracking SET Pounds = 9 WHERE " + RowidColumn(f.store) + " = 1");
    Undo(f, run);
    const auto rows = ReadTracking(f.store);
    EXPECT_EQ(rows[0].Cost, "5.25");
    EXPECT_EQ(rows[0].Pounds, "9");
}

TEST(Undo, RunOfAnotherStoreIsRefused) {
    JournalFixture f;
    const int64_t run = RunOnce(f);
    const std::string other = CreateStore(f.dir.File("other.db"), {});
    StoreConnection store;
    store.Open(other);
    EXPECT_THROW(UndoRun(store, f.journal, run, true, "2024-04-03 08:00:00"), JournalError);
}

}  // namespace
}  // namespace tarnvale::test
