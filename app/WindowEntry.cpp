// Start-up of the windowed program, and the scripted screenshot used for the documentation.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/MainWindow.h"
#include "app/StoreSettings.h"
#include "store/journal/RunJournal.h"

namespace tarnvale {

namespace {

// Answers for a window nobody watches: pickers are cancelled and messages go to stderr.
class UnattendedDialogs final : public WindowDialogs {
  public:
    std::optional<QString> PickFile(const FilePickRequest&) override { return std::nullopt; }
    void ShowError(const QString& text, const QString& detail) override {
        std::fprintf(stderr, "tarnvale: %s%s%s\n", qPrintable(text.trimmed()),
                     detail.isEmpty() ? "" : "\n", qPrintable(detail));
        ++errors;
    }
    bool Confirm(const QString&) override { return true; }
    void ShowWarning(const QString& text) override {
        std::fprintf(stderr, "tarnvale: warning: %s\n", qPrintable(text.trimmed()));
    }
    void ShowReport(const QString&, const QString& text) override {
        std::fputs(qPrintable(text), stdout);
    }
    int errors = 0;
};

// tarnvale --screenshot FILE [--store S] [--file F] [--run]: sets the window up as a person
// would, optionally runs it, and saves what the window shows as a PNG file.
int SaveScreenshot(QApplication& app, const QCommandLineParser& parser, TApps& apps) {
    UnattendedDialogs dialogs;
    TMain window(apps, &dialogs, OrderManagerSettingsFile());
    window.show();
    if (parser.isSet(QStringLiteral("store"))) {
        window.OpenPickedStore(QFileInfo(parser.value(QStringLiteral("store"))).absoluteFilePath());
    }
    if (parser.isSet(QStringLiteral("file"))) {
        window.UsePickedDataFile(
            QFileInfo(parser.value(QStringLiteral("file"))).absoluteFilePath());
    }
    if (parser.isSet(QStringLiteral("run"))) {
        if (auto* update = window.findChild<QPushButton*>(QStringLiteral("btnUpdate"))) {
            update->click();
        }
    }
    app.processEvents();
    const QString target = parser.value(QStringLiteral("screenshot"));
    if (!window.grab().save(target, "PNG")) {
        std::fprintf(stderr, "tarnvale: the screenshot \"%s\" could not be written\n",
                     qPrintable(target));
        return 1;
    }
    return dialogs.errors == 0 ? 0 : 1;
}

}  // namespace

int RunMainWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    QApplication::setApplicationVersion(QStringLiteral(TARNVALE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tarnvale Standard main window"));
    parser.addOptions({
        {QStringLiteral("screenshot"),
         QStringLiteral("Save a picture of the window as a PNG file and end."),
         QStringLiteral("FILE")},
        {QStringLiteral("store"), QStringLiteral("With --screenshot: the store to pick."),
         QStringLiteral("STORE")},
        {QStringLiteral("file"), QStringLiteral("With --screenshot: the UPS data file to pick."),
         QStringLiteral("DATAFILE")},
        {QStringLiteral("run"), QStringLiteral("With --screenshot: press Update first.")},
    });
    parser.process(app);

    TApps apps;  // the data module comes before the window
    if (parser.isSet(QStringLiteral("screenshot"))) return SaveScreenshot(app, parser, apps);

    // Every run that writes is journaled, so it can be listed and undone.
    apps.Settings.JournalFile = DefaultJournalPath();
    TMain window(apps, nullptr, OrderManagerSettingsFile());
    window.show();
    return app.exec();
}

}  // namespace tarnvale
