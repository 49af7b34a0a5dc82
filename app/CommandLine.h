#pragma once

#include <QStringList>
#include <optional>
#include <string>

class QCommandLineParser;

namespace tarnvale {

// `tarnvale run ...`: one whole run without the window, on the window's code path.
// arguments start with the program name followed by "run". Returns the exit code.
int RunCommand(const QStringList& arguments);

// `tarnvale history ...` and `tarnvale undo ...`: the run journal of a store. arguments start
// with the program name followed by the command. Returns the exit code.
int HistoryCommand(const QStringList& arguments);
int UndoCommand(const QStringList& arguments);

// `tarnvale check --store S [--file F]`: what would make a run on the store go wrong or slow.
// Exits 0 when nothing would go wrong, 1 otherwise.
int CheckCommand(const QStringList& arguments);

// Usage text of the program as a whole.
QString ProgramUsage();

// Exit code of wrong usage: an unknown command or option, a missing value, a stray word.
constexpr int kUsageExitCode = 2;

// Parses the arguments of one command (or of the window) after adding --help and --version.
// Returns the exit code when the program ends here: 0 after --help or --version (printed on
// stdout); kUsageExitCode for an unknown option, a missing value or more than maxWords words
// besides the options (the command's own word counts), with the error and usage on stderr
// (usage: the parser's help text when empty). nullopt when the command goes on.
std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                                    int maxWords, const QString& usage = {});

// Prints the error and the parser's help text on stderr; returns kUsageExitCode.
int UsageError(const QCommandLineParser& parser, const std::string& error);

}  // namespace tarnvale
