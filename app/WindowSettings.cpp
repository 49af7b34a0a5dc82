/*
 * Loads and saves the findings' four thresholds in the program's own INI file, separate from Order
 * Manager's. Loading never fails: each missing key keeps its default. A bad value also keeps its
 * default, and a sentence for the user is added to problems. Shares are held as fractions in
 * memory but stored as percentages, so load divides by 100 and save multiplies by 100. Saving
 * returns an empty string on success and otherwise the message to show.
 */
#include "app/WindowSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cmath>
#include <optional>

namespace tarnvale {

namespace {

constexpr const char* kWeightMinLb = "Findings/WeightMinLb";
constexpr const char* kWeightMinPercent = "Findings/WeightMinPercent";
constexpr const char* kAboveQuoteMin = "Findings/AboveQuoteMin";
constexpr const char* kAboveQuotePercent = "Findings/AboveQuotePercent";

// Shares are kept as percentages, as the window and the command line show them; the text form
// of a number keeps it exactly as the user gave it.
QString Number(double value) {
    // With 15 significant digits, a value such as 0.1 is written as "0.1", not as its full binary
    // expansion.
    return QString::number(value, 'g', 15);
}

}  // namespace

QString WindowSettingsFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarnvale/window.ini");
}

FindingThresholds LoadFindingThresholds(const QString& file, QStringList& problems) {
    FindingThresholds thresholds;
    // A missing settings file is normal, for example on first use. It gives the defaults without
    // any problem being reported.
    if (!QFileInfo(file).isFile()) return thresholds;
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        problems << QStringLiteral(
                        "The settings file \"%1\" cannot be read; the findings use "
                        "their default thresholds.")
                        .arg(file);
        return thresholds;
    }
    auto read = [&](const char* key, double fallback) -> double {
        // A missing key is silent. A value that does not parse, is infinite or is negative, such
        // as "abc" or "-3", is reported and replaced by the fallback.
        if (!settings.contains(QLatin1String(key))) return fallback;
        const QString text = settings.value(QLatin1String(key)).toString().trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value) && value >= 0) return value;
        problems << QStringLiteral(
                        "The settings file \"%1\" has %2=%3, which is not a number of 0 "
                        "or more; the default %4 is used.")
                        .arg(file, QLatin1String(key), text, Number(fallback));
        return fallback;
    };
    thresholds.weightMinPounds = read(kWeightMinLb, thresholds.weightMinPounds);
    // The fallback is passed in percent so that a reported default matches the file's units. For
    // example, a stored 5 becomes a share of 0.05.
    thresholds.weightMinShare = read(kWeightMinPercent, thresholds.weightMinShare * 100) / 100;
    const double amount = read(kAboveQuoteMin, thresholds.aboveQuoteMin.ToDouble());
    // The amount is read as a double and then converted. When FromDouble gives no value, the
    // default amount stays in place and the problem is reported.
    if (const std::optional<Currency> money = Currency::FromDouble(amount)) {
        thresholds.aboveQuoteMin = *money;
    } else {
        problems << QStringLiteral(
                        "The settings file \"%1\" has %2=%3, which is too large; the "
                        "default is used.")
                        .arg(file, QLatin1String(kAboveQuoteMin), Number(amount));
    }
    thresholds.aboveQuoteShare = read(kAboveQuotePercent, thresholds.aboveQuoteShare * 100) / 100;
    return thresholds;
}

QString SaveFindingThresholds(const QString& file, const FindingThresholds& thresholds) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        return QStringLiteral(
                   "The settings file \"%1\" cannot be written: its folder cannot be "
                   "created.")
            .arg(file);
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QLatin1String(kWeightMinLb), Number(thresholds.weightMinPounds));
    settings.setValue(QLatin1String(kWeightMinPercent), Number(thresholds.weightMinShare * 100));
    settings.setValue(QLatin1String(kAboveQuoteMin),
                      QString::fromStdString(thresholds.aboveQuoteMin.ToShortText()));
    settings.setValue(QLatin1String(kAboveQuotePercent), Number(thresholds.aboveQuoteShare * 100));
    // sync writes the file now, so that status reports a failed write before the method returns.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return QStringLiteral(
                   "The settings file \"%1\" cannot be written; the thresholds hold "
                   "until the program ends.")
            .arg(file);
    }
    return {};
}

}  // namespace tarnvale
