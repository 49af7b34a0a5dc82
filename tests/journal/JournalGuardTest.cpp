// The guard against applying a file twice, and the journal it relies on: runs that meet each
// other, a journal that is locked, full or damaged, and runs that changed nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "run/RunJournalHook.h"
#include "store/journal/JournalUndo.h"
#include "tests/hardening/ChildProcess.h"
#include "tests/journal/JournalFixture.h"

namespace tarnvale::test {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A run on another store than the fixture's, journaled into the fixture's journal, so that the
// journal file exists with its tables.
void RunOnAnotherStore(const JournalFixture& f) {
    TApps apps;
    f.Configure(apps);
    apps.OpenStore(CreateStore(f.dir.File("elsewhere.db"), {{101, "1Z001", "2024-03-14", "1"}}));
    apps.ProcessFile();
}

// Makes the fixture's store one of `shipments` rows and returns a file that costs each of them.
std::string UseLargerStore(JournalFixture& f, int shipments) {
    std::vector<TrackingSeed> rows;
    std::vector<ChargeLine> lines;
    for (int i = 0; i < shipments; ++i) {
        const std::string track = "1ZMANY" + std::to_string(100000 + i);
        rows.push_back({100000 + i, track, "2024-03-14 10:00:00", "1", 0, 0});
        lines.push_back({track, "2", "03/15/2024", "9.10", "0", "O"});
    }
    f.store = CreateStore(f.dir.File("larger.db"), rows);
    return f.dir.Write("larger.csv", BillingCenterFile(lines));
}

// There was a bug where two runs of one file started together both applied it: the check for
// a repeat came before the run took the store's write lock.
TEST(RepeatGuard, TwoProgramsStartedTogetherApplyTheFileOnce) {
    JournalFixture f;
    const std::string data = UseLargerStore(f, 5000);
    // Both children keep the fixture's journal.
    setenv("TARNVALE_JOURNAL", f.journal.c_str(), 1);
    std::vector<pid_t> children;
    for (const char* output : {"first.txt", "second.txt"}) {
        children.push_back(StartChild(TARNVALE_BINARY,
                                      {"run", "--store", f.store, "--file", data, "--no-report"},
                                      f.dir.File(output)));
    }
    unsetenv("TARNVALE_JOURNAL");
    std::multiset<int> exitCodes;
    exitCodes.insert(WaitChild(children[0], f.dir.File("first.txt")).exitCode);
    exitCodes.insert(WaitChild(children[1], f.dir.File("second.txt")).exitCode);
    // One applies it; the other is refused as a repeat (4), or gave up waiting for the store (1).
    EXPECT_EQ(exitCodes.count(0), 1u);
    EXPECT_EQ(Runs(f).size(), 1u);
}

// The same, step by step: the other run applies the file between this run's first look at the
// journal and its transaction, so only the look under the write lock can see it.
TEST(RepeatGuard, FileAppliedByAnotherRunMeanwhileIsRefusedUnderTheWriteLock) {
    struct Case {
        const char* name;
        bool appliedBefore;   // the user was asked about that application and agreed
        const char* costOf4;  // 1Z003 takes a credit of 2.00 per application
    };
    for (const Case& c :
         {Case{"first application", false, "6.75"}, Case{"agreed repeat", true, "4.75"}}) {
        SCOPED_TRACE(c.name);
        JournalFixture f;
        if (c.appliedBefore) {
            TApps first;
            f.Configure(first);
            first.ProcessFile();
        }
        auto agree = [](const std::string&) { return true; };
        // The other run starts after this one looked at the journal, and ends before this one
        // takes the store's write lock.
        Meanwhile otherRun(Meanwhile::BeforeTheTransaction, [&] {
            TApps other;
            f.Configure(other);
            other.Settings.ConfirmRepeat = agree;
            other.ProcessFile();
        });
        TApps apps;
        f.Configure(apps);
        apps.Settings.ConfirmRepeat = agree;
        apps.Settings.Display = &otherRun;
        const size_t runsBefore = Runs(f).size();
        try {
            apps.ProcessFile();
            ADD_FAILURE() << "the file was applied a second time without asking";
        } catch (const RepeatRefused& refused) {
            EXPECT_TRUE(Contains(refused.what(), "adjustments a second time")) << refused.what();
        }
        EXPECT_FALSE(apps.LastRunCommitted());
        EXPECT_EQ(Runs(f).size(), runsBefore + 1);
        EXPECT_EQ(ReadTracking(f.store)[3].Cost, c.costOf4);
    }
}

// There was a bug where a run held the journal, which runs on every store share, locked for its
// whole row loop: a run on another store waited and then failed naming its own store.
TEST(RepeatGuard, RunOnAnotherStoreIsNotHeldUpByARunInItsRowLoop) {
    JournalFixture f;
    const std::string otherStore = CreateStore(f.dir.File("other.db"), {});
    std::string otherError;
    Meanwhile otherRun(Meanwhile::InTheRowLoop, [&] {
        TApps other;
        f.Configure(other);
        other.OpenStore(otherStore);
        try {
            other.ProcessFile();
        } catch (const std::exception& error) {
            otherError = error.what();
        }
    });
    TApps apps;
    f.Configure(apps);
    apps.Settings.Display = &otherRun;
    apps.ProcessFile();
    EXPECT_EQ(otherError, "");
    EXPECT_EQ(Runs(f, otherStore).size(), 1u);
    EXPECT_EQ(Runs(f).size(), 1u);
}

// There was a bug where a journal locked by another program failed the run with a message that
// named the store.
TEST(RepeatGuard, JournalLockedByAnotherProgramIsNamedNotTheStore) {
    SQLITE_STORE_ONLY("the journal file is what another program locks");
    JournalFixture f;
    RunOnAnotherStore(f);
    const auto before = DumpTracking(f.store);
    for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(f.journal.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, lock, nullptr, nullptr, nullptr), SQLITE_OK);
        TApps apps;
        f.Configure(apps);
        try {
            apps.ProcessFile();
            ADD_FAILURE() << "the run went on without its journal";
        } catch (const std::exception& error) {
            EXPECT_TRUE(Contains(error.what(), f.journal)) << error.what();
            EXPECT_TRUE(Contains(error.what(), "in use by another program")) << error.what();
            EXPECT_FALSE(Contains(error.what(), f.store)) << error.what();
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(DumpTracking(f.store), before);
    }
}

// There was a bug where a journal that could not grow failed the commit with a message that
// named the store alone. The journal here is made larger than the store's files and may not
// grow (the child's file size limit), so only the journal's writes can fail.
TEST(RepeatGuard, JournalThatCannotGrowIsNamedAndNothingIsWritten) {
    SQLITE_STORE_ONLY("the journal file is what cannot grow");
    JournalFixture f;
    const std::string data = UseLargerStore(f, 300);
    RunOnAnotherStore(f);
    ExecuteSql(f.journal,
               "CREATE TABLE Ballast (b); INSERT INTO Ballast VALUES (zeroblob(262144))");
    const auto limit = static_cast<rlim_t>(fs::file_size(f.journal));
    ASSERT_GT(limit, 4 * fs::file_size(f.store));
    const auto before = DumpTracking(f.store);
    const std::string message = f.dir.File("message.txt");

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        const rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        int code = 0;
        try {
            TApps apps;
            f.Configure(apps, data);
            apps.ProcessFile();
        } catch (const std::exception& error) {
            std::ofstream(message) << error.what();
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the run succeeded although its journal could not grow";
    std::stringstream text;
    text << std::ifstream(message).rdbuf();
    EXPECT_TRUE(Contains(text.str(), f.journal)) << text.str();
    EXPECT_TRUE(Contains(text.str(), "Nothing was changed")) << text.str();
    EXPECT_EQ(DumpTracking(f.store), before);
    EXPECT_TRUE(Runs(f).empty());
}

// Overwrites bytes of the root page of one of the journal's tables or indexes.
void Overwrite(const std::string& journal, const char* table, size_t offset,
               const std::string& bytes) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(journal.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size)"
                       " FROM sqlite_master WHERE name = ?",
                       -1, &query, nullptr);
    sqlite3_bind_text(query, 1, table, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    const int64_t page = sqlite3_column_int64(query, 0), pageSize = sqlite3_column_int64(query, 1);
    sqlite3_finalize(query);
    sqlite3_close(db);
    std::fstream file(journal, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>((page - 1) * pageSize + static_cast<int64_t>(offset)));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// There was a bug where a journal with overwritten bytes was read as if sound: its runs
// vanished and the file it held could be applied again.
TEST(RepeatGuard, DamagedJournalIsRefusedSayingHowToMoveItAside) {
    SQLITE_STORE_ONLY("the journal file is what it damages");
    struct Case {
        const char* name;
        const char* table;
        size_t offset;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"the runs' index says it holds none", "RunsByStore", 3, std::string(2, '\0')},
        {"the runs' page says it holds none", "Runs", 3, std::string(2, '\0')},
        {"the runs' page overwritten", "Runs", 8, std::string(100, 'Z')},
        {"the changes' page overwritten", "Changes", 0, std::string(4096, 'Z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalFixture f;
        {
            TApps first;
            f.Configure(first);
            first.ProcessFile();
        }
        const auto afterFirst = DumpTracking(f.store);
        Overwrite(f.journal, c.table, c.offset, c.bytes);

        TApps again;
        f.Configure(again);
        try {
            again.ProcessFile();
            ADD_FAILURE() << "the run trusted a damaged journal";
        } catch (const std::exception& error) {
            EXPECT_TRUE(Contains(error.what(), "\"" + f.journal + "\" is damaged")) << error.what();
            EXPECT_TRUE(Contains(error.what(), "mv \"" + f.journal + "\"")) << error.what();
        }
        StoreConnection store;
        store.Open(f.store);
        EXPECT_THROW(UndoRun(store, f.journal, 1, true, "2024-04-03 08:00:00"), JournalError);
        store.Close();
        EXPECT_EQ(DumpTracking(f.store), afterFirst);
    }
}

// There was a bug where a run that changed no row counted as an application of its file, so
// that the run which was to apply it was refused as a repeat.
TEST(RepeatGuard, RunThatChangedNoRowDoesNotStandInTheWayOfTheFile) {
    struct Case {
        const char* name;
        std::function<void(const JournalFixture&, TApps&)> spoil;  // the first attempt's fault
        std::function<void(const JournalFixture&)> mend;           // before the second attempt
        bool sqliteOnly = false;  // a server's numeric Cost cannot hold text that is no number
    };
    const std::vector<Case> cases = {
        {"wrong kind, nothing matched",
         [](const JournalFixture&, TApps& apps) { apps.Settings.Kind = FileKind::AnalysisTool; },
         [](const JournalFixture&) {}},
        {"row loop failed at its first line",
         [](const JournalFixture& f, TApps&) {
             ExecuteSql(f.store, "UPDATE Tracking SET Cost = 'N/A' WHERE rowid = 1");
         },
         [](const JournalFixture& f) {
             ExecuteSql(f.store, "UPDATE Tracking SET Cost = 5.25 WHERE rowid = 1");
         },
         true},
    };
    for (const Case& c : cases) {
        if (c.sqliteOnly && StoresOnServer()) continue;
        SCOPED_TRACE(c.name);
        JournalFixture f;
        const auto original = DumpTracking(f.store);
        {
            TApps first;
            f.Configure(first);
            c.spoil(f, first);
            try {
                first.ProcessFile();
            } catch (const TarnvaleError&) {
            }
            ASSERT_TRUE(first.LastRunCommitted());
            ASSERT_EQ(Runs(f).size(), 1u) << "a committed run stays in the history";
        }
        c.mend(f);
        ASSERT_EQ(DumpTracking(f.store), original);

        TApps second;
        f.Configure(second);
        second.ProcessFile();  // not refused: ConfirmRepeat is not set
        EXPECT_EQ(ChangeLines(second.LastRunChanges()), kFixtureChanges);
        EXPECT_EQ(Runs(f).size(), 2u);
    }
}

}  // namespace
}  // namespace tarnvale::test
