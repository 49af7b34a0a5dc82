// The paths a run is given: data files that are no regular files, and outputs that would replace
// an input, refused on the path that the window and the command line share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "import/CarrierReaders.h"
#include "import/Errors.h"
#include "run/TApps.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

namespace fs = std::filesystem;

// There was a bug where a folder gave "std::bad_alloc", /dev/zero grew until memory ran out and
// a pipe held the program for ever.
TEST(DataFilePath, WhatIsNoRegularFileIsRefusedNamingIt) {
    test::TempDir dir;
    const std::string folder = dir.File("folder.csv");
    fs::create_directory(folder);
    const std::string pipe = dir.File("pipe.csv");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    const std::string link = dir.File("link.csv");
    fs::create_directory_symlink(folder, link);
    for (const std::string& path : {folder, std::string("/dev/zero"), pipe, link}) {
        SCOPED_TRACE(path);
        auto detect = std::async(std::launch::async, [&path] {
            FileLines lines;
            FieldDelimiter delimiter;
            DetectFileKind(path, lines, delimiter);
        });
        if (detect.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            // Waiting for a writer: give it one that writes nothing, so the test ends.
            close(open(pipe.c_str(), O_WRONLY));
            ADD_FAILURE() << "still reading after 10 s";
        }
        try {
            detect.get();
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find('"' + path + '"'), std::string::npos) << text;
            EXPECT_NE(text.find("not a regular file"), std::string::npos) << text;
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

class RunPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_ = test::CreateStore(dir_.File("store.db"), {{1, "1ZA", "2010-03-01", "1"}});
        apps_.OpenStore(store_);
        apps_.Settings.DataFile = dir_.Write(
            "bill.csv", test::BillingCenterFile({test::BillingCenterLine("1ZA", "5.00")}));
        apps_.Settings.JournalFile = dir_.File("journal.db");
    }

    // The run's error; empty when it ran.
    std::string RunError() {
        try {
            apps_.ProcessFile();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    test::TempDir dir_;
    std::string store_;
    TApps apps_;
};

// Whatever starts the run (the window or the command line), its report never replaces the
// store, and a data file that is no regular file is refused before the journal reads it.
TEST_F(RunPathTest, SharedRunPathRefusesBeforeWriting) {
    SQLITE_STORE_ONLY("outputs linked to the store file");
    const std::string link = dir_.File("report.pdf");
    fs::create_hard_link(store_, link);
    apps_.Settings.ReportFile = link;
    std::string error = RunError();
    EXPECT_NE(error.find('"' + link + '"'), std::string::npos) << error;
    EXPECT_NE(error.find('"' + store_ + '"'), std::string::npos) << error;
    EXPECT_FALSE(apps_.LastRunCommitted());
    EXPECT_EQ(test::ReadTracking(store_).at(0).Cost, "1");
    EXPECT_FALSE(fs::exists(apps_.Settings.JournalFile));

    apps_.Settings.ReportFile = dir_.File("bill.pdf");
    apps_.Settings.DataFile = dir_.Path();
    error = RunError();
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_EQ(test::ReadTracking(store_).at(0).Cost, "1");

    apps_.Settings.DataFile = dir_.File("bill.csv");
    EXPECT_EQ(RunError(), "");
    EXPECT_EQ(test::ReadTracking(store_).at(0).Cost, "5");
}

}  // namespace
}  // namespace tarnvale
