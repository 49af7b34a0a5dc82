// Start-up of the windowed program, and the scripted screenshot used for the documentation.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/StoreSettings.h"
#include "store/StoreLocation.h"

namespace tarnvale {

namespace {

// Answers for a window nobody watches: pickers are cancelled, messages go to stderr, and a file
// this store already took is not applied again.
class UnattendedDialogs final : public WindowDialogs {
  public:
    std::optional<QString> PickFile(const FilePickRequest&) override { return std::nullopt; }
    void ShowError(const QString& text, const QString& detail) override {
        std::fprintf(stderr, "tarnvale: %s%s%s\n", qPrintable(text.trimmed()),
                     detail.isEmpty() ? "" : "\n", qPrintable(detail));
        ++errors;
    }
    // Nobody is there to agree to a question such as a repeat: it is told on stderr, answered
    // No, and the screenshot run ends as one that did not do what it was asked.
    bool Confirm(const QString& text) override {
        std::fprintf(stderr, "tarnvale: %s\ntarnvale: nobody is there to answer; taken as No.\n",
                     qPrintable(text));
        ++errors;
        return false;
    }
    bool OpenInDesktop(const QString&) override { return false; }
    void ShowWarning(const QString& text) override {
        std::fprintf(stderr, "tarnvale: %s\n", qPrintable(text));
    }
    void ShowInformation(const QString&) override {}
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
        const QString store = parser.value(QStringLiteral("store"));
        window.OpenPickedStore(
            NamesStoreFile(store.toStdString()) ? QFileInfo(store).absoluteFilePath() : store);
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
    // The options are checked before the application object exists: creating it needs a
    // display, and a mistyped word must be a usage error, not a window or an abort.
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
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<int> done = ParseCommandLine(parser, arguments, 0, ProgramUsage())) {
        return *done;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    QApplication::setApplicationVersion(QStringLiteral(TARNVALE_VERSION));
    // The installed icon (share/icons/hicolor), so the window matches its menu entry.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarnvale")));

    TApps apps;  // the data module comes before the window
    if (parser.isSet(QStringLiteral("screenshot"))) return SaveScreenshot(app, parser, apps);

    TMain window(apps, nullptr, OrderManagerSettingsFile());
    window.show();
    return app.exec();
}

}  // namespace tarnvale
