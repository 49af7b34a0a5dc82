// The command line met as a person mistyping it, or a script whose output goes nowhere.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/hardening/ChildProcess.h"
#include "tests/support/CarrierText.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No display: a usage error must never get as far as opening the window.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            unsetenv(name);
        store_ = test::CreateStore(dir_.File("store.db"), {{1, "1ZA", "2010-03-01", "1"}});
        data_ = dir_.Write("bill.csv",
                           test::BillingCenterFile({test::BillingCenterLine("1ZA", "5.00")}));
    }

    // stderr in result.output; stdout into the file stdoutPath names (a file of the folder when
    // empty), read into out_.
    test::ChildResult Run(const std::vector<std::string>& arguments,
                          const std::string& stdoutPath = "") {
        const std::string out = stdoutPath.empty() ? dir_.File("stdout.txt") : stdoutPath;
        const pid_t child =
            test::StartChild(TARNVALE_BINARY, arguments, dir_.File("stderr.txt"), false, out);
        const auto result = test::WaitChildWithin(child, dir_.File("stderr.txt"), 60);
        out_ = stdoutPath.empty() ? Bytes(out) : "";
        return result;
    }

    test::TempDir dir_;
    std::string store_, data_, out_;
};

// There was a bug where these exited 1 (unknown option, missing value), went on as if the stray
// word were not there, or opened the window for a mistyped command (aborting without a display).
TEST_F(CommandLineTest, UsageErrorsExitTwoWithTheUsageOnStderrAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* error;  // part of the message on stderr
    };
    const std::vector<Case> cases = {
        {"unknown option of run", {"run", "--store", store_, "--file", data_, "--frce"}, "frce"},
        {"missing value of run", {"run", "--file", data_, "--store"}, "--store"},
        {"stray word after run", {"run", "--store", store_, "--file", data_, "now"}, "\"now\""},
        {"run without a store", {"run", "--file", data_}, "--store"},
        {"unknown kind", {"run", "--store", store_, "--file", data_, "--kind", "ups"}, "ups"},
        {"unknown option of history", {"history", "--store", store_, "--all"}, "all"},
        {"stray word after history", {"history", "--store", store_, "1"}, "\"1\""},
        {"missing value of undo", {"undo", "1", "--store"}, "--store"},
        {"stray word after undo", {"undo", "--store", store_, "1", "2"}, "\"2\""},
        {"mistyped command", {"histroy", "--store", store_}, "histroy"},
        {"unknown option of the window", {"--screenshoot", dir_.File("w.png")}, "screenshoot"},
        {"missing value of the window", {"--screenshot"}, "--screenshot"},
        {"stray word for the window", {"--run", store_}, store_.c_str()},
    };
    const auto before = test::ReadTracking(store_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Run(c.arguments);
        EXPECT_EQ(result.signal, 0) << result.output;
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find(c.error), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("Usage:"), std::string::npos) << result.output;
        EXPECT_EQ(out_, "");
        EXPECT_EQ(test::ReadTracking(store_), before);
    }
}

// There was a bug where a file too short to tell its kind got "List index out of bounds (0)"
// alone, naming no file.
TEST_F(CommandLineTest, FileTooShortToTellItsKindIsNamed) {
    const std::string empty = dir_.Write("empty.csv", "");
    const auto before = test::ReadTracking(store_);
    auto result = Run({"run", "--store", store_, "--file", empty, "--no-report"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("The file \"" + empty +
                                 "\" is too short to tell which kind of UPS data file it is "
                                 "(List index out of bounds (0)); nothing was changed."),
              std::string::npos)
        << result.output;
    // With its kind given it runs, and yields no rows.
    result =
        Run({"run", "--store", store_, "--file", empty, "--no-report", "--kind", "billing-center"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(test::ReadTracking(store_), before);
}

// There was a bug where a run whose commit the server cut off was followed by "nothing was
// changed in the store", though only the server knows whether it took the run.
TEST_F(CommandLineTest, CommitCutOffSaysNotThatNothingChanged) {
    if (!test::StoresOnServer()) GTEST_SKIP() << "a commit cut off midway is a server's";
    test::CutTheRunsConnectionAtCommit(store_);
    const auto result = Run({"run", "--store", store_, "--file", data_, "--no-report"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("was lost while the run was being committed"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("nothing was changed"), std::string::npos) << result.output;
}

TEST_F(CommandLineTest, HelpAndVersionGoToStdout) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"run", "--help"}, {"history", "--help"}, {"undo", "--help"}}) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const auto result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(out_.find("Usage:"), std::string::npos) << out_;
    }
    const auto version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(out_.rfind("tarnvale ", 0), 0u) << out_;
}

// There was a bug where a run whose counters could not be written exited 0.
TEST_F(CommandLineTest, FailedWriteToStdoutFails) {
    const std::vector<std::vector<std::string>> cases = {
        {"run", "--store", store_, "--file", data_, "--no-report"},
        {"history", "--store", store_},
        {"--version"},
        {"run", "--help"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const auto result = Run(arguments, "/dev/full");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("could not be written"), std::string::npos) << result.output;
    }
}

}  // namespace
}  // namespace tarnvale
