#pragma once

#include <QStringList>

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

}  // namespace tarnvale
