#pragma once

#include <QString>

namespace tarnvale {

// Where Order Manager keeps its settings file: the path in OM_SETTINGS_FILE when that is set;
// otherwise C:\OrderManager\OM.INI on Windows and $XDG_CONFIG_HOME/OrderManager/OM.INI
// (default ~/.config/OrderManager/OM.INI) elsewhere.
QString OrderManagerSettingsFile();

// The store Order Manager opened last: key LastOMStoreOpened of section User of the settings
// file, when that names an existing file. Empty in every other case (no settings file, no key,
// an empty value, a missing store). The file is only read, never written.
QString ReadLastStore(const QString& settingsFile);

}  // namespace tarnvale
