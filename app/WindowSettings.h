#pragma once

#include <QString>
#include <QStringList>

#include "reconcile/Findings.h"

namespace tarnvale {

// The window's own settings file: $XDG_CONFIG_HOME/tarnvale/window.ini, else
// ~/.config/tarnvale/window.ini. Order Manager's settings file is only ever read.
QString WindowSettingsFile();

// The findings thresholds kept in the settings file (section Findings). A missing file or key
// keeps the default; a value that is not a number of 0 or more keeps the default too and is
// described in problems, naming the file, the key and the value.
FindingThresholds LoadFindingThresholds(const QString& file, QStringList& problems);

// Keeps the thresholds in the settings file, creating its folder as needed. Returns an error
// text naming the file when it cannot be written, else an empty text.
QString SaveFindingThresholds(const QString& file, const FindingThresholds& thresholds);

}  // namespace tarnvale
