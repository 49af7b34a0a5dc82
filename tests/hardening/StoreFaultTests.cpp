// Faults of the store and the disk, caused for real, met by the tarnvale program.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "run/TApps.h"
#include "tests/hardening/ChildProcess.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

namespace fs = std::filesystem;

class StoreFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Readable by the unprivileged user the permission tests switch to.
        fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        store_ = test::CreateStore(dir_.File("store.db"),
                                   {{1, "1ZA", "2010-03-01", "1"}, {2, "1ZB", "2010-03-01", "2"}});
        data_ = dir_.Write("bill.csv",
                           test::BillingCenterFile({test::BillingCenterLine("1ZA", "5.00"),
                                                    test::BillingCenterLine("1ZB", "6.00")}));
        before_ = test::ReadTracking(store_);
    }

    test::ChildResult Run(std::vector<std::string> options, bool unprivileged = false) {
        std::vector<std::string> arguments = {"run", "--store", store_, "--file", data_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return test::RunChild(TARNVALE_BINARY, arguments, dir_.File("output.txt"), unprivileged);
    }

    static bool Mentions(const test::ChildResult& result, const std::string& text) {
        return result.output.find(text) != std::string::npos;
    }

    test::TempDir dir_;
    std::string store_;
    std::string data_;
    std::vector<test::TrackingState> before_;
};

TEST_F(StoreFaultTest, ReadOnlyStoreServesReportOnlyAndRefusesWritesChangingNothing) {
    chmod(store_.c_str(), 0444);
    auto result = Run({"--report-only", "--no-report"}, true);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(Mentions(result, "Shipments: 2")) << result.output;

    result = Run({"--no-report"}, true);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(Mentions(result, store_)) << result.output;
    EXPECT_TRUE(Mentions(result, "cannot be written")) << result.output;
    EXPECT_EQ(test::ReadTracking(store_), before_);
}

TEST_F(StoreFaultTest, StoreInReadOnlyFolderRefusesWritesChangingNothing) {
    // The file may be written but its folder takes no journal.
    chmod(store_.c_str(), 0666);
    const auto result = Run({"--no-report"}, true);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(Mentions(result, "The store \"" + store_ + "\" cannot be written: its folder \"" +
                                     dir_.Path() + "\" takes no new files"))
        << result.output;
    EXPECT_TRUE(Mentions(result, "Nothing was changed")) << result.output;
    EXPECT_EQ(test::ReadTracking(store_), before_);
}

// Another program holds the store's lock for longer than the busy timeout.
TEST_F(StoreFaultTest, StoreLockedBeyondTheBusyTimeoutFailsClearlyChangingNothing) {
    for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, lock, nullptr, nullptr, nullptr), SQLITE_OK);
        const auto result = Run({"--no-report"});
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(Mentions(result, store_)) << result.output;
        EXPECT_TRUE(Mentions(result, "in use by another program") || Mentions(result, "locked"))
            << result.output;
        EXPECT_EQ(test::ReadTracking(store_), before_);
    }
}

TEST_F(StoreFaultTest, StoreLockedBrieflyIsWaitedFor) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    const auto result = Run({"--no-report"});
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(test::ReadTracking(store_).at(0).Cost, "5");
}

// A store that refuses a write takes the run back; the output says so, as the window does.
TEST_F(StoreFaultTest, StoreThatRefusesAWriteSaysNothingWasChanged) {
    test::ExecuteSql(store_,
                     "CREATE TABLE T2 (NumericKey INTEGER, TrackingID TEXT COLLATE NOCASE, "
                     "DateAdded TEXT, Cost NUMERIC CHECK (Cost < 5.5), Pounds INTEGER, Ounces "
                     "INTEGER); INSERT INTO T2 SELECT NumericKey, TrackingID, DateAdded, Cost, "
                     "Pounds, Ounces FROM Tracking; DROP TABLE Tracking; "
                     "ALTER TABLE T2 RENAME TO Tracking");
    before_ = test::ReadTracking(store_);
    const auto result = Run({"--no-report"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(Mentions(result, "CHECK constraint failed")) << result.output;
    EXPECT_TRUE(Mentions(result, "tarnvale: nothing was changed in the store.")) << result.output;
    EXPECT_EQ(test::ReadTracking(store_), before_);
}

// An error in the row loop commits the lines before it; the output says so, as the window does.
TEST_F(StoreFaultTest, ErrorInTheRowLoopSaysTheLinesBeforeItWereApplied) {
    test::ExecuteSql(store_, "UPDATE Tracking SET Cost = '$2.00' WHERE TrackingID = '1ZB'");
    auto result = Run({"--no-report", "--report-only"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(Mentions(result, "not an amount of money")) << result.output;
    EXPECT_TRUE(Mentions(result,
                         "tarnvale: the charge lines before the error were read; nothing "
                         "was changed in the store (Report only)."))
        << result.output;
    EXPECT_EQ(test::ReadTracking(store_).at(0).Cost, "1");

    result = Run({"--no-report"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(Mentions(result,
                         "tarnvale: the charge lines before the error were applied to the "
                         "store."))
        << result.output;
    EXPECT_EQ(test::ReadTracking(store_).at(0).Cost, "5");
}

TEST_F(StoreFaultTest, BrokenStoresAreRefusedNamingTheStore) {
    struct Broken {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* reason;  // part of the message
    };
    const std::vector<Broken> cases = {
        {"no database",
         [](const std::string& path) {
             std::FILE* out = std::fopen(path.c_str(), "wb");
             for (int i = 0; i < 200; ++i)
                 std::fputs("Tracking,Cost,1ZA,5.00\n", out);
             std::fclose(out);
         },
         "not a database"},
        {"empty file", [](const std::string& path) { fs::resize_file(path, 0); },
         "lacks the Tracking"},
        {"no Tracking table",
         [](const std::string& path) { test::ExecuteSql(path, "DROP TABLE Tracking"); },
         "lacks the Tracking"},
        {"Tracking without Cost",
         [](const std::string& path) {
             test::ExecuteSql(path,
                              "CREATE TABLE T2 AS SELECT NumericKey, TrackingID, DateAdded, "
                              "Pounds, Ounces FROM Tracking; DROP TABLE Tracking; "
                              "ALTER TABLE T2 RENAME TO Tracking");
         },
         "Cost"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        store_ = test::CreateStore(dir_.File(std::string(c.name) + ".db"), {});
        c.spoil(store_);
        const auto result = Run({"--no-report"});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(Mentions(result, store_)) << result.output;
        EXPECT_TRUE(Mentions(result, c.reason)) << result.output;
    }
}

// The report is written after the commit: a report that cannot be written leaves the store
// committed and is reported with exit code 3.
class ReportFaultTest : public StoreFaultTest {
  protected:
    void SetUp() override {
        StoreFaultTest::SetUp();
        const std::string probe = dir_.File("probe.pdf");
        Run({"--report-only", "--report", probe});
        if (!fs::exists(probe)) GTEST_SKIP() << "the PDF report writes no file yet";
    }

    void ExpectCommittedAndReported(const test::ChildResult& result, const std::string& report) {
        EXPECT_EQ(result.exitCode, 3) << result.output;
        EXPECT_TRUE(Mentions(result, report)) << result.output;
        EXPECT_EQ(test::ReadTracking(store_).at(0).Cost, "5");
    }
};

// A report path that is no regular file is refused before the run writes anything. There was
// a bug where a pipe there held the run for ever after its commit; before that, one where the
// report was renamed over /dev/full, replacing the device with a PDF.
TEST_F(ReportFaultTest, ReportPathThatIsNoRegularFileIsRefusedBeforeTheRun) {
    const std::string pipe = dir_.File("pipe.pdf");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    const std::string folder = dir_.File("folder.pdf");
    fs::create_directory(folder);
    for (const std::string& report : {std::string("/dev/full"), pipe, folder}) {
        SCOPED_TRACE(report);
        const pid_t child = test::StartChild(
            TARNVALE_BINARY, {"run", "--store", store_, "--file", data_, "--report", report},
            dir_.File("output.txt"));
        const auto result = test::WaitChildWithin(child, dir_.File("output.txt"), 60);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(Mentions(result, "\"" + report + "\" is ")) << result.output;
        EXPECT_TRUE(Mentions(result, "not a regular file")) << result.output;
        EXPECT_EQ(test::ReadTracking(store_), before_);
    }
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status("/dev/full")));
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(ReportFaultTest, ReportInReadOnlyFolder) {
    const std::string folder = dir_.File("locked");
    fs::create_directory(folder);
    chmod(folder.c_str(), 0555);
    chmod(store_.c_str(), 0666);
    chmod(dir_.Path().c_str(), 0777);  // the store's journal goes beside it
    const std::string report = folder + "/report.pdf";
    ExpectCommittedAndReported(Run({"--report", report}, true), report);
    EXPECT_FALSE(fs::exists(report));
}

// Cuts the store file short, as another program might, when the row loop reaches its second row.
class StoreCutter final : public ProgressSink {
  public:
    explicit StoreCutter(std::string store) : store_(std::move(store)) {}
    void SetStatus(const std::string&) override {}
    void SetCounter(Counter, int64_t) override {}
    void ProcessEvents() override {}
    void SetProgressMax(int64_t max) override { inRowLoop_ = !cut_ && max > 0; }
    void SetProgressPosition(int64_t position) override {
        if (inRowLoop_ && !cut_ && position == 2) {
            fs::resize_file(store_, 8192);  // the first two pages stay
            cut_ = true;
        }
    }

  private:
    std::string store_;
    bool inRowLoop_ = false;
    bool cut_ = false;
};

// Runs a file over a store that is cut short under the run; ends the process with 0 and the
// error on stderr when the run failed with a store error.
[[noreturn]] void RunOnAStoreCutShort(const std::string& store, const std::string& file) {
    TApps apps;
    StoreCutter cutter(store);
    apps.Settings.Display = &cutter;
    apps.Settings.WriteReport = false;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.OpenStore(store);
    apps.Settings.DataFile = file;
    apps.Settings.Kind = apps.DetectFileKind(file);
    try {
        apps.ProcessFile();
    } catch (const StoreError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::exit(0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "not a store error: %s\n", error.what());
    }
    std::exit(1);
}

// There was a bug where a store cut short by another program while a run read it ended the
// process with SIGBUS (the store was read through memory-mapped I/O).
TEST(StoreChangedUnderTheRun, FailsWithAMessageNotASignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    std::vector<test::TrackingSeed> rows;
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        const std::string track = "1Z" + std::to_string(100000 + i);
        rows.push_back({i, track, "2010-03-01", "1"});
        lines.push_back(test::BillingCenterLine(track, "2.00"));
    }
    const std::string store = test::CreateStore(dir.File("store.db"), rows);
    const std::string file = dir.Write("bill.csv", test::BillingCenterFile(lines));
    EXPECT_EXIT(RunOnAStoreCutShort(store, file), ::testing::ExitedWithCode(0),
                "was changed by another program");
}

}  // namespace
}  // namespace tarnvale
