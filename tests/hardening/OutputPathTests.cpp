// Outputs that would replace inputs: a report, an exported table or a journal that is the store,
// the journal or the data file under another name. Each run is refused before it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/hardening/ChildProcess.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a two-row store, a data file charging both rows, and a journal made by a first
// successful run.
class OutputPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_ = test::CreateStore(dir_.File("store.db"),
                                   {{1, "1ZA", "2010-03-01", "1"}, {2, "1ZB", "2010-03-01", "2"}});
        data_ = dir_.Write("bill.csv",
                           test::BillingCenterFile({test::BillingCenterLine("1ZA", "5.00"),
                                                    test::BillingCenterLine("1ZB", "6.00")}));
        journal_ = dir_.File("journal.db");
        // A first run makes the journal; the runs of the cases are forced repeats of it.
        const auto first = Run({"--no-report"});
        ASSERT_EQ(first.exitCode, 0) << first.output;
        ASSERT_TRUE(fs::exists(journal_));
    }

    // Builds "run --store S --file D" plus the options, and points the child at journal_ through
    // TARNVALE_JOURNAL. A case that reassigns journal_ or data_ before calling Run redirects that
    // run only.
    test::ChildResult Run(std::vector<std::string> options) {
        std::vector<std::string> arguments = {"run", "--store", store_, "--file", data_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // Overwrite flag 1 replaces the value set by the previous call.
        setenv("TARNVALE_JOURNAL", journal_.c_str(), 1);
        return test::RunChild(TARNVALE_BINARY, arguments, dir_.File("output.txt"));
    }

    test::TempDir dir_;
    std::string store_, data_, journal_;
};

// There was a bug where each of these runs exited 0 after the PDF, a CSV file or the journal's
// tables had replaced the store, the journal or the data file.
TEST_F(OutputPathTest, OutputThatWouldReplaceAnInputIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        // Makes what the case needs beside the fixture's files and gives the run's options;
        // it may point the journal elsewhere.
        std::function<std::vector<std::string>()> arrange;
        std::string output;  // the output path the refusal names
        std::string input;   // the input path it names
    };
    // Copies are taken before any case runs. The arrange lambdas reassign data_ and journal_;
    // these copies keep the fixture's paths for the expectations and for restoring after each
    // case.
    const std::string store = store_, data = data_, journal = journal_;
    // Cases share these two paths. create_hard_link and create_symlink fail when the path exists,
    // so the loop removes both after each case.
    const std::string hardLink = dir_.File("hard-link"), softLink = dir_.File("soft-link");
    const std::vector<Case> cases = {
        {"report is the store",
         [&] {
             return std::vector<std::string>{"--report", store};
         },
         store, store},
        {"report is a hard link to the store",
         [&] {
             fs::create_hard_link(store, hardLink);
             return std::vector<std::string>{"--report", hardLink};
         },
         hardLink, store},
        {"report is a symbolic link to the store",
         [&] {
             fs::create_symlink(store, softLink);
             return std::vector<std::string>{"--report", softLink};
         },
         softLink, store},
        {"report is the store's rollback journal",
         [&] {
             // SQLite keeps sidecar files beside the database under these suffixes; writing one
             // counts as writing the store, which the refusal must name as the input.
             return std::vector<std::string>{"--report", store + "-journal"};
         },
         store + "-journal", store},
        {"report is the store's write-ahead log",
         [&] {
             return std::vector<std::string>{"--report", store + "-wal"};
         },
         store + "-wal", store},
        {"report is the journal",
         [&] {
             return std::vector<std::string>{"--report", journal};
         },
         journal, journal},
        {"report is a hard link to the journal",
         [&] {
             fs::create_hard_link(journal, hardLink);
             return std::vector<std::string>{"--report", hardLink};
         },
         hardLink, journal},
        {"report is the journal's shared memory file",
         [&] {
             return std::vector<std::string>{"--report", journal + "-shm"};
         },
         journal + "-shm", journal},
        {"report is the data file",
         [&] {
             return std::vector<std::string>{"--report", data};
         },
         data, data},
        {"report is a symbolic link to the data file",
         [&] {
             fs::create_symlink(data, softLink);
             return std::vector<std::string>{"--report", softLink};
         },
         softLink, data},
        {"an exported file is a symbolic link to the data file",
         [&] {
             fs::create_directory(dir_.File("export"));
             // returns.csv in the export folder points at the data file, so exporting to it would
             // overwrite the data.
             fs::create_symlink(data, dir_.File("export/returns.csv"));
             return std::vector<std::string>{"--no-report", "--export", dir_.File("export")};
         },
         dir_.File("export/returns.csv"), data},
        {"an exported file is a hard link to the store",
         [&] {
             fs::create_directory(dir_.File("export"));
             fs::create_hard_link(store, dir_.File("export/shipments.csv"));
             return std::vector<std::string>{"--no-report", "--export", dir_.File("export")};
         },
         dir_.File("export/shipments.csv"), store},
        {"the export folder holds the data file under an exported name",
         [&] {
             fs::create_directory(dir_.File("export"));
             // Moves the run's input into the export folder under an exported name, so the same
             // path is both the output and the input the refusal names.
             data_ = dir_.File("export/changes.csv");
             fs::copy_file(data, data_);
             return std::vector<std::string>{"--no-report", "--export", dir_.File("export")};
         },
         dir_.File("export/changes.csv"), dir_.File("export/changes.csv")},
        {"journal is a hard link to the store",
         [&] {
             fs::create_hard_link(store, hardLink);
             // The journal path the child receives becomes a second name for the store file.
             journal_ = hardLink;
             return std::vector<std::string>{"--no-report"};
         },
         hardLink, store},
        {"journal is a symbolic link to the store",
         [&] {
             fs::create_symlink(store, softLink);
             journal_ = softLink;
             return std::vector<std::string>{"--no-report"};
         },
         softLink, store},
        {"journal is the store's write-ahead log",
         [&] {
             journal_ = store + "-wal";
             return std::vector<std::string>{"--no-report"};
         },
         store + "-wal", store},
        {"journal is the data file",
         [&] {
             journal_ = data;
             return std::vector<std::string>{"--no-report"};
         },
         data, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.arrange();
        options.push_back("--force");
        // Snapshots are taken after arrange, so they cover the file data_ now names, which may
        // have moved.
        const std::string storeBefore = Bytes(store), dataBefore = Bytes(data_),
                          journalBefore = Bytes(journal);
        const auto result = Run(options);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        // Both paths must appear in double quotes in the program's output.
        EXPECT_NE(result.output.find('"' + c.output + '"'), std::string::npos) << result.output;
        EXPECT_NE(result.output.find('"' + c.input + '"'), std::string::npos) << result.output;
        // Compared as truth values: a failure would print the whole store otherwise.
        EXPECT_TRUE(Bytes(store) == storeBefore);
        EXPECT_TRUE(Bytes(data_) == dataBefore);
        EXPECT_TRUE(Bytes(journal) == journalBefore);
        // No sidecar may appear beside the store or the journal after a refused run.
        for (const char* sidecar : {"-journal", "-wal", "-shm"}) {
            EXPECT_FALSE(fs::exists(store + sidecar)) << sidecar;
            EXPECT_FALSE(fs::exists(journal + sidecar)) << sidecar;
        }
        // Undo what the case made, for the next one.
        data_ = data;
        journal_ = journal;
        // remove_all on a path that does not exist removes nothing and raises no error, so every
        // case can pass through this cleanup.
        for (const std::string& made : {hardLink, softLink, dir_.File("export")})
            fs::remove_all(made);
    }
}

// The undo command writes the store and the journal too.
TEST_F(OutputPathTest, UndoRefusesAJournalThatIsTheStore) {
    const std::string storeBefore = Bytes(store_);
    const std::string hardLink = dir_.File("hard-link");
    // TARNVALE_JOURNAL is set in this process, and RunChild's child inherits it, so undo receives
    // a journal that is a second name for the store.
    fs::create_hard_link(store_, hardLink);
    setenv("TARNVALE_JOURNAL", hardLink.c_str(), 1);
    const auto result =
        test::RunChild(TARNVALE_BINARY, {"undo", "--store", store_, "1"}, dir_.File("output.txt"));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The refusal must name the hard link path in double quotes.
    EXPECT_NE(result.output.find('"' + hardLink + '"'), std::string::npos) << result.output;
    EXPECT_TRUE(Bytes(store_) == storeBefore);
}

}  // namespace
}  // namespace tarnvale
