#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/WindowDialogs.h"
#include "run/TApps.h"
#include "tests/support/TestStore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRect;

namespace tarnvale::test {

// Answers the window's dialogs as a scripted user and records what it was shown.
class FakeDialogs final : public WindowDialogs {
  public:
    std::optional<QString> PickFile(const FilePickRequest& request) override;
    void ShowError(const QString& text, const QString& detail) override;
    bool Confirm(const QString& text) override;
    bool OpenInDesktop(const QString& path) override;
    void ShowWarning(const QString& text) override;
    void ShowInformation(const QString& text) override;
    void ShowReport(const QString& title, const QString& text) override {
        reports.push_back({title, text});
    }

    QStringList answers;  // an empty answer cancels the dialog
    std::vector<FilePickRequest> requests;
    std::vector<QString> errors;
    std::vector<QString> errorDetails;
    std::vector<QString> warnings;
    std::vector<QString> informations;
    std::vector<QString> questions;
    std::vector<bool> confirmAnswers;  // answered first, in order; then confirmAnswer
    std::vector<std::pair<QString, QString>> reports;  // title and text
    bool confirmAnswer = true;
    std::vector<QString> opened;  // the files handed to the desktop to open
    bool openAnswer = true;       // whether the desktop had a program for them
};

// A Billing Center download: the three lines before the charges, then one line per charge.
struct Charge {
    std::string trackNbr;
    std::string type = "O";  // O, I or A
    std::string charge = "10.00";
    std::string pickupDate = "2009-03-10";
};
std::string BillingCenterText(const std::vector<Charge>& charges, char delimiter = ',');
std::string AnalysisToolText();
std::string MailInnovationsText();

// Lets the window lay itself out and paint what is pending.
void Settle();

// A window over its own data module, in a temporary folder, at a fixed clock (15 March 2009,
// 14:30:05), with the settings file of Order Manager at SettingsFile().
class WindowHarness {
  public:
    WindowHarness();
    ~WindowHarness();

    std::string SettingsFile() const { return dir.File("OM.INI"); }
    void WriteSettings(const std::string& text) const { dir.Write("OM.INI", text); }
    std::string MakeStore(const std::string& name = "store.db") const;
    // Creates the window (running its start-up) and shows it.
    TMain& Open();

    void PickStore(const std::string& path);
    void PickDataFile(const std::string& path);
    void PickKind(FileKind kind);
    void PressUpdate();

    QLineEdit* Edit(const char* name) const;
    QLabel* Label(const char* name) const;
    QPushButton* Button(const char* name) const;
    QCheckBox* Check(const char* name) const;
    std::string Counters() const;  // "Trans Shipments Missing Returns Adjmnts" as shown
    int CheckedFileType() const;   // -1 when no item is selected
    // Where a control stands in the window, once pending layout work is done.
    QRect Place(const char* name) const;

    TempDir dir;
    TApps apps;
    FakeDialogs dialogs;
    std::unique_ptr<TMain> window;
};

}  // namespace tarnvale::test
