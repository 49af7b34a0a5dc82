#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/CommandLine.h"

namespace tarnvale {
int RunMainWindow(int argc, char** argv);
}

namespace {

using Command = int (*)(const QStringList& arguments);

// The commands of the program, by the word that names them.
constexpr struct {
    const char* word;
    Command run;
} kCommands[] = {
    {"run", tarnvale::RunCommand},
    {"history", tarnvale::HistoryCommand},
    {"undo", tarnvale::UndoCommand},
    {"check", tarnvale::CheckCommand},
};

// Output that never arrived (a full disk, a closed pipe) fails the program: a script would
// otherwise take the missing counters for success.
int AfterStdoutWritten(int exitCode) {
    const bool flushFailed = std::fflush(stdout) != 0;
    const int error = errno;
    if (!flushFailed && !std::ferror(stdout)) return exitCode;
    std::fprintf(stderr, "tarnvale: the output could not be written%s%s\n", flushFailed ? ": " : "",
                 flushFailed ? std::strerror(error) : "");
    return exitCode == 0 ? 1 : exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("tarnvale");
    QCoreApplication::setApplicationVersion(TARNVALE_VERSION);
    // A first word that is no option names a command; options alone (--help and --version
    // among them) are the window's.
    if (argc >= 2 && argv[1][0] != '-') {
        for (const auto& command : kCommands) {
            if (std::strcmp(argv[1], command.word) != 0) continue;
            QCoreApplication app(argc, argv);
            return AfterStdoutWritten(command.run(QCoreApplication::arguments()));
        }
        std::fprintf(stderr, "tarnvale: unknown command \"%s\"\n\n%s", argv[1],
                     qPrintable(tarnvale::ProgramUsage()));
        return tarnvale::kUsageExitCode;
    }
    return AfterStdoutWritten(tarnvale::RunMainWindow(argc, argv));
}
