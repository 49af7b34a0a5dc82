// A run killed at any moment leaves the store exactly as before the run or exactly as after a
// completed run, and the store opens cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/hardening/ChildProcess.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every column of every Tracking row, by rowid, as typed text; empty when the store does not
// open cleanly. The connection is read-write, as the program's, so a hot journal left by a
// killed run is rolled back here.
std::vector<std::string> TrackingContents(const std::string& path, std::string& integrity) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        integrity = sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    integrity = sqlite3_step(statement) == SQLITE_ROW
                    ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                    : sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "SELECT rowid, * FROM Tracking ORDER BY rowid", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const int type = sqlite3_column_type(statement, i);
            const auto* text = sqlite3_column_text(statement, i);
            row += std::to_string(type) + ":" + (text ? reinterpret_cast<const char*>(text) : "");
            row += '|';
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

void FreshCopy(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(to + suffix);
    fs::copy_file(from, to);
}

TEST(CrashConsistency, KilledRunLeavesTheStoreBeforeOrAfterAndSound) {
    test::TempDir dir;
    const auto generated =
        test::RunChild(TARNVALE_GEN, {"--dir", dir.Path(), "--orders", "20000", "--lines", "60000"},
                       dir.File("gen.txt"));
    ASSERT_EQ(generated.exitCode, 0) << generated.output;
    const std::string pristine = dir.File("store.db");
    const std::string work = dir.File("work.db");
    const std::vector<std::string> arguments = {
        "run", "--store", work, "--file", dir.File("billing-center.csv"), "--no-report"};
    std::string integrity;
    const auto before = TrackingContents(pristine, integrity);
    ASSERT_EQ(integrity, "ok");

    // The fastest of three whole runs sets the moments, so that a machine busy with other tests
    // during the first run does not push the kills past the end of later, quicker runs.
    auto runTime = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        FreshCopy(pristine, work);
        const auto start = Clock::now();
        const auto completed = test::RunChild(TARNVALE_BINARY, arguments, dir.File("run.txt"));
        runTime = std::min(runTime, Clock::now() - start);
        ASSERT_EQ(completed.exitCode, 0) << completed.output;
    }
    const auto after = TrackingContents(work, integrity);
    ASSERT_EQ(integrity, "ok");
    ASSERT_NE(before, after) << "the run must change the store for this test to mean anything";

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    long total = std::chrono::duration_cast<std::chrono::microseconds>(runTime).count();
    int killed = 0, whileWriting = 0, asBefore = 0, asAfter = 0;
    constexpr int kKills = 40;
    for (int i = 0; i < kKills; ++i) {
        FreshCopy(pristine, work);
        // Most moments spread over the whole run; the rest fall where it writes and commits.
        const long moment =
            i % 4 == 3
                ? std::uniform_int_distribution<long>(total * 7 / 10, total * 11 / 10)(random)
                : std::uniform_int_distribution<long>(0, total * 11 / 10)(random);
        SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(moment) + " us");
        const pid_t pid = test::StartChild(TARNVALE_BINARY, arguments, dir.File("run.txt"));
        std::this_thread::sleep_for(std::chrono::microseconds(moment));
        // A journal beside the store means the run was writing when it died.
        if (fs::exists(work + "-journal")) ++whileWriting;
        kill(pid, SIGKILL);
        const auto result = test::WaitChild(pid, dir.File("run.txt"));
        if (result.signal == SIGKILL) {
            ++killed;
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.output;
            // The machine got quicker than when the runs were timed (other tests ended): the
            // later moments keep within a run as long as this one.
            total = std::min(total, moment);
        }
        const auto now = TrackingContents(work, integrity);
        EXPECT_EQ(integrity, "ok");
        if (now == before) {
            ++asBefore;
        } else if (now == after) {
            ++asAfter;
        } else {
            ADD_FAILURE() << "the store holds neither its state before the run nor after it";
        }
    }
    std::printf("%d of %d runs killed, %d while writing; stores as before: %d, as after: %d\n",
                killed, kKills, whileWriting, asBefore, asAfter);
    EXPECT_GE(killed, kKills / 2) << "too few runs were killed while they worked";
}

}  // namespace
}  // namespace tarnvale
