/*
 * Tests the run journal both through TApps and through the program's command line. They cover what
 * a writing run records, that report-only, failed and killed runs leave no entry, and that a
 * repeat of the same content is asked about or refused. They also cover the changes CSV, unusable
 * journal files, WAL stores, the history and undo commands with their exit codes, window runs, and
 * the billed shipments a run keeps. Each test builds its own JournalFixture in a temporary
 * directory. RunProgram starts the binary through a shell with TARNVALE_JOURNAL set to that
 * fixture's journal.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "run/CsvExport.h"
#include "run/RunJournalHook.h"
#include "store/journal/RunJournal.h"
#include "tests/journal/JournalFixture.h"

namespace tarnvale::test {
namespace {

// The file is read in binary so that "\r\n" survives, which the exact CSV comparison needs.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RunJournal, RecordsEveryPostedRowWithItsStageAndValues) {
    JournalFixture f;
    TApps apps;
    f.Configure(apps);
    apps.ProcessFile();
    ASSERT_TRUE(apps.LastRunCommitted());

    const std::vector<JournalRun> runs = Runs(f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].header.kind, "run");
    EXPECT_EQ(runs[0].header.dataFile, CanonicalFilePath(f.data));
    EXPECT_EQ(runs[0].header.dataSha256, FileSha256(f.data));
    EXPECT_EQ(runs[0].header.startedAt, "2024-04-02 09:30:00");
    // The options text is what the header keeps of the settings Configure chose.
    EXPECT_EQ(runs[0].header.options, "kind=billing-center; update all; weight; adjustments");
    // There are four charge lines. The two of type O count as shipments and the two of type A as
    // adjustments.
    EXPECT_EQ(runs[0].counters.trans, 4);
    EXPECT_EQ(runs[0].counters.shipments, 2);
    EXPECT_EQ(runs[0].counters.adjmnts, 2);
    // Five writes, not four rows: row 1 is written once by each stage.
    EXPECT_EQ(runs[0].rowsWritten, 5);
    // Compare this with the WAL test, where the same run is marked not atomic.
    EXPECT_TRUE(runs[0].atomic);

    // The changes read back from the journal match the expected lines, just as LastRunChanges
    // holds the same five.
    EXPECT_EQ(ChangeLines(JournalOfStore(f.store, f.journal).journal->Changes(runs[0].runId)),
              kFixtureChanges);
    EXPECT_EQ(apps.LastRunChanges().size(), 5u);
}

TEST(RunJournal, ReportOnlyRunsAreNeverJournaledNorRefused) {
    JournalFixture f;
    for (int i = 0; i < 2; ++i) {
        TApps apps;
        f.Configure(apps);
        apps.Settings.ReportOption = ReportOption::ReportOnly;
        apps.ProcessFile();  // the second would be refused if report-only runs counted
        EXPECT_TRUE(apps.LastRunChanges().empty());
    }
    // Two report-only runs leave the journal with no run at all.
    EXPECT_TRUE(Runs(f).empty());
}

TEST(RunJournal, FailedClosingStageLeavesNoJournalEntry) {
    JournalFixture f;
    const auto before = DumpTracking(f.store);
    // A row the store refuses to change stops the adjustment stage after the cost update wrote.
    ExecuteSql(f.store,
               StoresOnServer()
                   ? "CREATE FUNCTION Locked() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
                     "OLD.NumericKey = 103 THEN RAISE 'row locked'; END IF; RETURN NEW; END $$; "
                     "CREATE TRIGGER Locked BEFORE UPDATE ON Tracking FOR EACH ROW EXECUTE "
                     "FUNCTION Locked()"
                   : "CREATE TRIGGER Locked BEFORE UPDATE ON Tracking WHEN OLD.NumericKey = 103 "
                     "BEGIN SELECT RAISE(ABORT, 'row locked'); END");
    // The run fails at rowid 4 (order 103) in the adjustment stage, after the cost update has
    // already written rows 1 to 3.
    TApps apps;
    f.Configure(apps);
    EXPECT_THROW(apps.ProcessFile(), StoreError);
    EXPECT_FALSE(apps.LastRunCommitted());
    // The store equals the dump taken before the trigger existed, so the cost update's writes were
    // rolled back together with the journal entry.
    EXPECT_EQ(DumpTracking(f.store), before);
    EXPECT_TRUE(Runs(f).empty());
}

// The child is killed by the store's commit hook, after every store and journal row of the
// run is written and before SQLite commits them.
TEST(RunJournal, RunKilledBeforeItsCommitLeavesNoJournalEntry) {
    SQLITE_STORE_ONLY("it stops the run in SQLite's commit hook, which a server store has not");
    JournalFixture f;
    const auto before = DumpTracking(f.store);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        TApps apps;
        f.Configure(apps);
        // The hook returns 0 to let a commit go on, but only a commit that changed rows reaches
        // it. That one is killed first.
        sqlite3_commit_hook(
            apps.TurboDB.Handle(),
            [](void* db) {
                if (sqlite3_total_changes(static_cast<sqlite3*>(db)) > 0) raise(SIGKILL);
                return 0;
            },
            apps.TurboDB.Handle());
        try {
            apps.ProcessFile();
        } catch (...) {
        }
        // _exit skips the parent's test machinery. Reaching it means the kill never happened,
        // which the assertion below reports.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";

    // Both files are read after the kill, and the unfinished transaction left nothing in either.
    EXPECT_EQ(DumpTracking(f.store), before);
    EXPECT_TRUE(Runs(f).empty());
    // Nothing stands in the way of running the file again.
    TApps apps;
    f.Configure(apps);
    // ConfirmRepeat is not set, so a leftover entry would have made this run be refused.
    apps.ProcessFile();
    EXPECT_EQ(Runs(f).size(), 1u);
}

TEST(RunJournal, WindowIsAskedBeforeApplyingTheSameContentAgain) {
    JournalFixture f;
    {
        TApps apps;
        f.Configure(apps);
        apps.ProcessFile();
    }
    const auto afterFirst = DumpTracking(f.store);
    // The same content under another name is the same file to the guard.
    const std::string copy = f.dir.Write("copy.csv", ReadFile(f.data));

    // Records each question asked, to check it is asked exactly once.
    std::vector<std::string> questions;
    TApps declined;
    f.Configure(declined, copy);
    // Declining makes ProcessFile throw RepeatRefused, whose message repeats the first run's start
    // time and the warning.
    declined.Settings.ConfirmRepeat = [&](const std::string& q) {
        questions.push_back(q);
        return false;
    };
    try {
        declined.ProcessFile();
        ADD_FAILURE() << "a repeat was run without consent";
    } catch (const RepeatRefused& refused) {
        EXPECT_NE(std::string(refused.what()).find("2024-04-02 09:30:00"), std::string::npos);
        EXPECT_NE(std::string(refused.what()).find("adjustments a second time"), std::string::npos);
    }
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("2024-04-02 09:30:00"), std::string::npos) << questions[0];
    EXPECT_NE(questions[0].find("adjustments a second time"), std::string::npos) << questions[0];
    EXPECT_EQ(DumpTracking(f.store), afterFirst);
    EXPECT_EQ(Runs(f).size(), 1u);

    // The prior application is found by content, although the copy has another path.
    const auto prior = FindPriorApplication(f.journal, f.store, copy);
    ASSERT_TRUE(prior.has_value());
    EXPECT_EQ(prior->runId, Runs(f)[0].runId);

    TApps agreed;
    f.Configure(agreed, copy);
    // Agreeing lets the same content run a second time.
    agreed.Settings.ConfirmRepeat = [](const std::string&) { return true; };
    agreed.ProcessFile();
    EXPECT_EQ(Runs(f).size(), 2u);
    // What the guard is for: the adjustment-only shipment took its credit a second time.
    EXPECT_EQ(ReadTracking(f.store)[3].Cost, "4.75");
}

TEST(RunJournal, ChangesCsvListsEachWrittenRowOnceWithItsOldAndNewValues) {
    JournalFixture f;
    TApps apps;
    f.Configure(apps);
    apps.ProcessFile();
    // WriteChangesCsv writes changes.csv into the given folder, which the next line reads.
    WriteChangesCsv(apps.LastRunChanges(), f.dir.File("export"));
    // A server row has no rowid that lasts: RowId stays empty there.
    const std::string csv = ReadFile(f.dir.File("export/changes.csv"));
    std::string withRowIds = csv;
    // On a server store, each data line gets its line number put before its empty RowId. For
    // example, ",101,1Z001,..." becomes "1,101,1Z001,...", matching rowid order.
    if (StoresOnServer()) {
        withRowIds.clear();
        int line = 0;
        // end is the index of '\n', and the substring keeps it along with the '\r' before it.
        for (size_t at = 0, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string text = csv.substr(at, end + 1 - at);
            EXPECT_TRUE(line == 0 || text[0] == ',') << text;
            withRowIds += (line == 0 ? "" : std::to_string(line)) + text;
            ++line;
        }
    }
    // Row 1 appears once, with both stages joined by "; " and its values traced from before the
    // cost update (5.25) to after the adjustments (15.55).
    EXPECT_EQ(withRowIds,
              "RowId,NumericKey,TrackingID,Stage,OldCost,NewCost,OldPounds,NewPounds,OldOunces,"
              "NewOunces\r\n"
              "1,101,1Z001,cost update; adjustments,5.25,15.55,1,2,0,8\r\n"
              "2,102,1Z002,cost update,,5,0,1,0,8\r\n"
              "3,102,1Z002,cost update,4,5,,1,,8\r\n"
              "4,103,1Z003,adjustments,8.75,6.75,3,3,4,4\r\n");
}

TEST(RunJournal, UnusableJournalStopsTheRunBeforeAnythingIsWritten) {
    SQLITE_STORE_ONLY("the journal file is what it spoils");
    JournalFixture f;
    const auto before = DumpTracking(f.store);
    struct Case {
        const char* name;
        std::string journal;
        const char* message;
    };
    const std::string notADatabase = f.dir.Write("garbage.db", std::string(4096, 'x'));
    // The three cases are a journal whose folder would sit under a regular file, a file that is no
    // SQLite database, and the store's own path. Each is refused with its own message.
    const std::vector<Case> cases = {
        {"folder is a file", f.data + "/journal.db", "cannot be created"},
        {"not a database", notADatabase, "garbage.db"},
        {"the store itself", f.store, "is the store itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TApps apps;
        f.Configure(apps);
        apps.Settings.JournalFile = c.journal;
        try {
            apps.ProcessFile();
            ADD_FAILURE() << "the run went on without its journal";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // Every refusal comes before the store is touched.
        EXPECT_EQ(DumpTracking(f.store), before);
    }
}

TEST(RunJournal, WalStoreIsJournaledAndMarkedNotAtomic) {
    SQLITE_STORE_ONLY("a write-ahead log is an SQLite file's");
    JournalFixture f;
    // The journal mode is kept in the store file, so the run opens it in WAL.
    ExecuteSql(f.store, "PRAGMA journal_mode=WAL");
    TApps apps;
    f.Configure(apps);
    apps.ProcessFile();
    const auto runs = Runs(f);
    ASSERT_EQ(runs.size(), 1u);
    // Not atomic, yet all five writes are still journaled.
    EXPECT_FALSE(runs[0].atomic);
    EXPECT_EQ(runs[0].rowsWritten, 5);
}

struct Outcome {
    int exitCode;
    std::string out, err;
};

Outcome RunProgram(const JournalFixture& f, const std::string& arguments,
                   const std::string& environment = {}) {
    const std::string errFile = f.dir.File("stderr.txt");
    // The environment text comes first, so its assignments apply to the binary too. Arguments pass
    // through the shell as they are, so callers quote paths in single quotes. TARNVALE_BINARY
    // joins the literal at compile time.
    const std::string command = environment + " TARNVALE_JOURNAL='" + f.journal +
                                "' '" TARNVALE_BINARY "' " + arguments + " 2>'" + errFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // popen reads only stdout; stderr goes to errFile, which is read after pclose.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    // A child ended by a signal reports -1 instead of an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ReadFile(errFile)};
}

TEST(JournalCommandLine, SecondRunRefusedUnlessForcedThenHistoryAndUndo) {
    JournalFixture f;
    const auto original = DumpTracking(f.store);
    const std::string run = "run --store '" + f.store + "' --file '" + f.data + "' --no-report";

    // --export writes changes.csv, where row 101 shows both stages on one line.
    Outcome first = RunProgram(f, run + " --export '" + f.dir.File("export") + "'");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(
        ReadFile(f.dir.File("export/changes.csv")).find(",101,1Z001,cost update; adjustments"),
        std::string::npos);
    const auto afterFirst = DumpTracking(f.store);

    // The repeat exits with 4, and its message points to --force.
    Outcome again = RunProgram(f, run);
    EXPECT_EQ(again.exitCode, 4);
    EXPECT_NE(again.err.find("adjustments a second time"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    EXPECT_EQ(DumpTracking(f.store), afterFirst);

    // A report-only run of the same file is neither refused nor journaled, so only two runs are
    // counted below.
    EXPECT_EQ(RunProgram(f, run + " --report-only").exitCode, 0);
    ASSERT_EQ(RunProgram(f, run + " --force").exitCode, 0);

    // history lists the file by its canonical path.
    Outcome history = RunProgram(f, "history --store '" + f.store + "'");
    EXPECT_EQ(history.exitCode, 0) << history.err;
    EXPECT_NE(history.out.find(CanonicalFilePath(f.data)), std::string::npos) << history.out;
    EXPECT_EQ(Runs(f).size(), 2u);

    // The forced run wrote over the first one, so the first cannot be undone before it.
    Outcome blocked = RunProgram(f, "undo --store '" + f.store + "' 1");
    // Exit code 4 again: the undo is refused and the store is left alone.
    EXPECT_EQ(blocked.exitCode, 4) << blocked.err;
    // Undoing run 2 brings the store back to its state after run 1.
    Outcome second = RunProgram(f, "undo --store '" + f.store + "' 2");
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(DumpTracking(f.store), afterFirst);
    if (StoresOnServer()) {
        // The two rows of order 102 share their tracking number and both moved since run 1:
        // a server row has no lasting number to tell them apart, so the undo names them and
        // leaves them as they are even when forced.
        Outcome ambiguous = RunProgram(f, "undo --store '" + f.store + "' 1");
        EXPECT_EQ(ambiguous.exitCode, 4);
        EXPECT_NE(ambiguous.err.find("(order 102, tracking 1Z002, written by cost update) no "
                                     "longer exists: several rows hold its order and tracking "
                                     "number now"),
                  std::string::npos)
            << ambiguous.err;
        EXPECT_EQ(RunProgram(f, "undo --store '" + f.store + "' 1 --force").exitCode, 0);
        std::vector<std::string> expected = original;
        expected[1] = afterFirst[1];
        expected[2] = afterFirst[2];
        EXPECT_EQ(DumpTracking(f.store), expected);
    } else {
        // On SQLite, rowids tell the two 1Z002 rows apart, so undoing run 1 restores everything.
        EXPECT_EQ(RunProgram(f, "undo --store '" + f.store + "' 1").exitCode, 0);
        EXPECT_EQ(DumpTracking(f.store), original);
    }

    // A run number that is not a number exits with 2. A number the journal does not hold exits
    // with 1 and is named.
    EXPECT_EQ(RunProgram(f, "undo --store '" + f.store + "' x").exitCode, 2);
    Outcome unknown = RunProgram(f, "undo --store '" + f.store + "' 99");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("Run 99 is not in the run journal"), std::string::npos)
        << unknown.err;
}

// There was a bug where what a run guessed or cut (dates taken as today, amounts cut by the
// report) was said once after the run and then lost: `history` could not say it again.
TEST(JournalCommandLine, HistorySaysWhatEachRunGuessedOrCutOlderJournalsIncluded) {
    SQLITE_STORE_ONLY("journal files of earlier versions");
    JournalFixture f;
    // The fixed locale keeps the regional date format the same on any machine.
    const std::string us = "LANG=C LC_ALL=C";
    ASSERT_EQ(RunProgram(f, "run --store '" + f.store + "' --file '" + f.data + "' --no-report", us)
                  .exitCode,
              0);
    // A journal of an earlier version, which kept none of these counts.
    ExecuteSql(f.journal,
               "ALTER TABLE Runs DROP COLUMN DatesAsToday; ALTER TABLE Runs DROP COLUMN CutAmounts;"
               "ALTER TABLE Runs DROP COLUMN CutWeights; ALTER TABLE Runs DROP COLUMN CutDates;"
               "ALTER TABLE Runs DROP COLUMN CutTexts; ALTER TABLE Runs DROP COLUMN "
               "UnreadableChars");
    Outcome history = RunProgram(f, "history --store '" + f.store + "'", us);
    ASSERT_EQ(history.exitCode, 0) << history.err;
    EXPECT_EQ(history.out.find("note:"), std::string::npos) << history.out;

    // A day-first date read month-first, and a charge too wide for its column.
    const std::string guessed = f.dir.Write(
        "guessed.csv", BillingCenterFile({{"1Z004", "1", "31/12/2024", "98765432.10", "0", "O"}}));
    const Outcome run = RunProgram(f,
                                   "run --store '" + f.store + "' --file '" + guessed +
                                       "' --report '" + f.dir.File("report.pdf") + "'",
                                   us);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string said =
        "1 date of the file was unreadable in the regional date format and "
        "taken as today; ";
    EXPECT_NE(run.err.find("note: " + said), std::string::npos) << run.err;

    const auto runs = Runs(f);
    ASSERT_EQ(runs.size(), 2u);
    // The first run, whose counts went with the dropped columns, reads as zero.
    EXPECT_EQ(runs[0].counters.notes.datesAsToday, 0);
    EXPECT_EQ(runs[1].counters.notes.datesAsToday, 1);
    EXPECT_GE(runs[1].counters.notes.cutAmounts, 1);
    history = RunProgram(f, "history --store '" + f.store + "'", us);
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const size_t second = history.out.find(CanonicalFilePath(guessed));
    ASSERT_NE(second, std::string::npos) << history.out;
    // The first "note:" in the output must be the one right after "(" in the second run's entry,
    // found after its path. The + 1 skips the "(".
    EXPECT_EQ(history.out.find("note:"), history.out.find("(note: " + said, second) + 1)
        << "only the second run has notes:\n"
        << history.out;
    EXPECT_NE(history.out.find("too wide for the report and cut", second), std::string::npos)
        << history.out;
}

// There was a bug where a run started from the window without anyone setting the journal (as
// --screenshot --run does) wrote without a journal entry and without the repeat guard.
TEST(JournalCommandLine, WindowRunIsJournaledAndGuardedLikeEveryWritingRun) {
    JournalFixture f;
    // The offscreen platform lets the window run without a display, and the settings file path
    // does not exist.
    const std::string window = "QT_QPA_PLATFORM=offscreen OM_SETTINGS_FILE=/nonexistent/OM.INI";
    const std::string shot = "--screenshot '" + f.dir.File("window.png") + "' --store '" + f.store +
                             "' --file '" + f.data + "' --run";
    const Outcome first = RunProgram(f, shot, window);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(Runs(f).size(), 1u);
    // The window run writes the same changes as the fixture's run from TApps.
    EXPECT_EQ(ChangeLines(JournalOfStore(f.store, f.journal).journal->Changes(Runs(f)[0].runId)),
              kFixtureChanges);
    const auto afterFirst = DumpTracking(f.store);

    // Nobody watches this window to agree to a repeat.
    const Outcome again = RunProgram(f, shot, window);
    // With no one to agree, the repeat ends with exit code 1 and writes nothing.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("adjustments a second time"), std::string::npos) << again.err;
    EXPECT_EQ(DumpTracking(f.store), afterFirst);
    EXPECT_EQ(Runs(f).size(), 1u);
}

// The shipments a run billed are kept many to a statement; a tracking number given twice (found
// and missing alike), within one statement or across two, is one shipment with its amounts added.
TEST(RunJournal, BilledShipmentsKeptWholeAcrossStatementsWithRepeatsAdded) {
    JournalFixture f;
    std::vector<BilledShipment> billed;
    for (int i = 0; i < 150; ++i)
        billed.push_back({"1Z" + std::to_string(1000 + i), 10000 + i});
    billed.push_back({"1Z1000", 5});  // repeats a number of the first statement, in another
    // Inserting at index 3 puts the repeat among the first numbers, while the appended 1Z1000
    // comes last.
    billed.insert(billed.begin() + 3, {"1Z1001", 7});  // and one within the same statement
    StoreConnection store;
    store.Open(f.store);
    store.BeginTransaction(true);
    const std::unique_ptr<RunJournal> journal = JournalForRun(store, f.journal);
    journal->LockForWriting();
    RunHeader header;
    header.storePath = "the store";
    header.dataSha256 = "first";
    // BeginRun returns the run id that WriteBilled and FinishRun take.
    const int64_t run = journal->BeginRun(header);
    journal->WriteBilled(run, billed);
    journal->FinishRun(run, RunCounters{}, 1);
    journal->Commit();
    std::map<std::string, int64_t> kept;
    // The hash "second" differs from the run's "first", so the run counts as another file's.
    // Summing by tracking number adds any repeats that come back as separate entries.
    for (const PriorBilling& prior : journal->BillingsOfOtherFiles("the store", "second"))
        kept[prior.shipment.trackNbr] += prior.shipment.amount;
    ASSERT_EQ(kept.size(), 150u);
    // 10000 + 5 = 10005, and 1Z1001 gives 10001 + 7 = 10008.
    EXPECT_EQ(kept["1Z1000"], 10005);
    EXPECT_EQ(kept["1Z1001"], 10008);
    EXPECT_EQ(kept["1Z1149"], 10149);
}

}  // namespace
}  // namespace tarnvale::test
