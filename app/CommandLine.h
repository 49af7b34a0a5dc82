#pragma once

#include <QStringList>

namespace tarnvale {

// `tarnvale run ...`: one whole run without the window, on the window's code path.
// arguments start with the program name followed by "run". Returns the exit code.
int RunCommand(const QStringList& arguments);

// Usage text of the program as a whole.
QString ProgramUsage();

}  // namespace tarnvale
