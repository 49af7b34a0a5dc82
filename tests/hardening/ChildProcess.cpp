/*
 * Runs the program under test in a forked child whose stdout and stderr go to files, optionally
 * dropping root first. Unless the environment already names one, each child gets its own journal
 * path inside a shared temporary folder. Every StartChild needs a later WaitChild or
 * WaitChildWithin, which reaps the child and reads the output file into a ChildResult.
 */
#include "tests/hardening/ChildProcess.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnvale::test {

namespace {

// A folder every child may write its journal into, also after dropping root; removed at exit.
std::string ChildJournalFolder() {
    // The static local is built once, on the first call. mkdtemp makes the folder 0700, so chmod
    // 0777 lets a child that switched to kUnprivilegedId still write its journal there.
    static const std::string folder = [] {
        std::string pattern = "/tmp/tarnvale-child-journals-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        chmod(pattern.c_str(), 0777);
        // This is a static copy because atexit takes only a captureless function.
        static std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return folder;
}

}  // namespace

pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outputPath, bool unprivileged, const std::string& stdoutPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The folder is fetched before fork so the parent creates it and registers its removal. A
    // child that created it would make its own folder, which nothing removes.
    const std::string journal = ChildJournalFolder();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Each setup failure has its own exit code: 120 opening outputPath, 123 opening
        // stdoutPath, 121 dropping privileges, 122 execv.
        if (out < 0) _exit(120);
        const int stdoutFile =
            stdoutPath.empty() ? out : open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (stdoutFile < 0) _exit(123);
        dup2(stdoutFile, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (stdoutFile != out) close(stdoutFile);
        close(out);
        if (unprivileged && geteuid() == 0) {
            // Groups are dropped before setuid, since a process that is no longer root can no
            // longer change them.
            if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                setuid(kUnprivilegedId) != 0) {
                _exit(121);
            }
        }
        // Each child keeps a journal of its own: never the user's, and never one that would
        // refuse a test's second run of the same file on the same store.
        if (std::getenv("TARNVALE_JOURNAL") == nullptr) {
            const std::string path = journal + "/journal-" + std::to_string(getpid()) + ".db";
            setenv("TARNVALE_JOURNAL", path.c_str(), 1);
        }
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    return pid;
}

namespace {

ChildResult ResultOf(int status, const std::string& outputPath) {
    ChildResult result;
    // A child ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    std::ifstream in(outputPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}

}  // namespace

ChildResult WaitChild(pid_t pid, const std::string& outputPath) {
    int status = 0;
    // waitpid is retried until it succeeds, for example after a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return ResultOf(status, outputPath);
}

ChildResult WaitChildWithin(pid_t pid, const std::string& outputPath, int seconds) {
    // Polls every 100 ms, so 60 seconds gives 600 polls.
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return ResultOf(status, outputPath);
        usleep(100000);
    }
    // After SIGKILL, the blocking wait reaps the child, giving signal 9 and exitCode -1.
    kill(pid, SIGKILL);
    return WaitChild(pid, outputPath);
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& outputPath, bool unprivileged,
                     const std::string& stdoutPath) {
    return WaitChild(StartChild(program, arguments, outputPath, unprivileged, stdoutPath),
                     outputPath);
}

}  // namespace tarnvale::test
