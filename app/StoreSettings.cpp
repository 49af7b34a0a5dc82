#include "app/StoreSettings.h"
#include "store/StoreLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnvale {

QString OrderManagerSettingsFile() {
    const QString overridden = qEnvironmentVariable("OM_SETTINGS_FILE");
    if (!overridden.isEmpty()) return overridden;
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\OrderManager\\OM.INI");
#else
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/OrderManager/OM.INI");
#endif
}

namespace {

// Reads one value as the Windows profile functions do: sections and keys ignore letter case,
// the value is the rest of the line trimmed, with no escapes and no list splitting, and one pair
// of quote marks around it is taken off, as INI writers put them. (QSettings would cut a store
// path at a comma and eat the backslashes of a Windows path.) The file is text in the system's
// code page, as Order Manager writes it.
QString ReadIniValue(const QString& file, QStringView section, QStringView key) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = QString::fromLocal8Bit(in.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            inSection = close > 0 && QStringView(line)
                                             .mid(1, close - 1)
                                             .trimmed()
                                             .compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(u';')) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        if (QStringView(line).left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            QString value = line.mid(equals + 1).trimmed();
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front()) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
    }
    return {};
}

}  // namespace

QString ReadLastStore(const QString& settingsFile) {
    if (settingsFile.isEmpty() || !QFileInfo(settingsFile).isFile()) return {};
    const QString store = ReadIniValue(settingsFile, u"User", u"LastOMStoreOpened");
    if (store.isEmpty()) return {};
    if (NamesStoreFile(store.toStdString()) && !QFileInfo(store).isFile()) return {};
    return store;
}

}  // namespace tarnvale
