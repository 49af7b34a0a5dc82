#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The tarnvale program as another process: started, waited for or killed by the tests.
namespace tarnvale::test {

struct ChildResult {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string output;  // stdout and stderr together
};

// The user id tests switch to when a file's permissions must bind: root ignores them.
constexpr uid_t kUnprivilegedId = 65534;

// Starts program with arguments; its stdout and stderr go to outputPath. With unprivileged the
// child drops root first (when the tests run as root). A stdoutPath sends stdout there instead
// (a file, or "/dev/full"), so that outputPath gets stderr alone.
pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outputPath, bool unprivileged = false,
                 const std::string& stdoutPath = "");

// Waits for the child and reads what it wrote.
ChildResult WaitChild(pid_t pid, const std::string& outputPath);

// As WaitChild, but a child still running after the given seconds is killed (signal SIGKILL),
// so that a hang fails a test instead of stopping the suite.
ChildResult WaitChildWithin(pid_t pid, const std::string& outputPath, int seconds);

// Starts and waits.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& outputPath, bool unprivileged = false,
                     const std::string& stdoutPath = "");

}  // namespace tarnvale::test
