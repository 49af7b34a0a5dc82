#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "app/WindowDialogs.h"
#include "app/WindowProgress.h"
#include "run/TApps.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace tarnvale {

class HistoryDialog;
class PictureButton;

// The program's only window: the user picks the store and the UPS data file, chooses the
// options, starts a run with Update and watches its counters. Controls carry the object names
// users of Order Manager know (edtDB, rgFileType, btnUpdate...).
class TMain final : public QDialog {
  public:
    // Opens the store Order Manager opened last, as named in settingsFile. dialogs answers the
    // window's questions; the real dialogs are used when it is null.
    TMain(TApps& apps, WindowDialogs* dialogs, const QString& settingsFile,
          QWidget* parent = nullptr);
    ~TMain() override;

    const QString& StorePath() const { return storePath_; }
    bool DataFileExists() const { return dataFileExists_; }
    bool Running() const { return running_; }
    // Cancel, Done, Esc or the close box asked the program to end.
    bool EndRequested() const { return endRequested_; }

    // The steps of the two pickers after the dialog, for a path given some other way.
    void OpenPickedStore(const QString& path);
    void UsePickedDataFile(const QString& path);

  protected:
    void reject() override;  // Esc
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    void FitToScreen();
    QWidget* BuildHeader();
    QWidget* BuildCounters();
    QWidget* BuildFindingsLine();
    QWidget* BuildInformation();
    QWidget* BuildPaths();
    QWidget* BuildOptions();
    QWidget* BuildFooter();

    void OpenLastStore(const QString& settingsFile);
    void OpenStoreShowingFailure(const QString& path);
    void PickStore();
    void CheckStore();
    void PickDataFile();
    void FileTypeChanged(int kind);
    void UpdateClicked();
    void CopyChoicesToRunSettings();
    // outcomeUnknown: the commit was cut off where only the store knows whether it took the run.
    QString ShowRunOutcome(const std::optional<QString>& runError, bool outcomeUnknown);
    void AskToStopRun();
    void OpenHistory();
    void ShowWhereTheReportWent();
    void AddRunNotesToStatus();
    void OpenReport();
    void ShowFindings();
    void OpenFindings();
    void OpenFindingsSettings();
    void EndProgram();

    void EnableUpdate();
    void ResetCounters();
    void SetInputsEnabled(bool enabled);
    bool MailInnovationsSelected() const;
    // Done and Cancel share one place: hiding Done brings Cancel back.
    void ShowDone();
    void HideDone();
    // A short line on what became of the last run, kept in the footer until the next run or pick.
    void KeepStatus(const QString& text);
    void ClearKeptStatus();

    TApps& apps_;
    std::unique_ptr<QtWindowDialogs> ownDialogs_;
    WindowDialogs& dialogs_;
    std::unique_ptr<WindowProgress> progress_;

    QString storePath_;
    bool dataFileExists_ = false;
    bool running_ = false;
    bool endRequested_ = false;
    bool closeAfterRun_ = false;
    bool askingToStop_ = false;
    bool repeatDeclined_ = false;  // the user said No to applying a file again
    QString lastDataFolder_;       // where the data file picker opens
    int naturalHeight_ = 0;        // in pixels, with every control at its full size

    QLabel* lblDB_ = nullptr;
    QLineEdit* edtDB_ = nullptr;
    QToolButton* edtDBBrowse_ = nullptr;
    QToolButton* btnCheck_ = nullptr;
    QLabel* lblCompany_ = nullptr;
    QLineEdit* edtCompany_ = nullptr;
    QLabel* lblFile_ = nullptr;
    QLineEdit* edtFile_ = nullptr;
    QToolButton* edtFileBrowse_ = nullptr;
    QLabel* lblRptFile_ = nullptr;
    QLineEdit* edtRptFile_ = nullptr;
    std::array<QLabel*, 5> counters_{};  // in Counter order
    QLabel* lblFindings_ = nullptr;
    QPushButton* btnOpenFindings_ = nullptr;  // shown when the last run wrote findings
    QPushButton* btnFindingsSettings_ = nullptr;
    QGroupBox* rgFileType_ = nullptr;
    QButtonGroup* fileTypeItems_ = nullptr;
    QGroupBox* rgReportOptions_ = nullptr;
    QButtonGroup* reportOptionItems_ = nullptr;
    QGroupBox* gbUpdateOptions_ = nullptr;
    QCheckBox* cbWeight_ = nullptr;
    QCheckBox* cbAdjustments_ = nullptr;
    QGroupBox* rgDataOptions_ = nullptr;
    QButtonGroup* dataOptionItems_ = nullptr;
    QScrollArea* body_ = nullptr;
    QGridLayout* footerGrid_ = nullptr;
    QLabel* imgFooter_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    PictureButton* btnUpdate_ = nullptr;
    PictureButton* btnCancel_ = nullptr;
    PictureButton* btnDone_ = nullptr;
    PictureButton* btnHistory_ = nullptr;
    PictureButton* btnOpenReport_ = nullptr;  // in Update's place after a run that wrote one
    QString writtenReport_;             // the report the last run wrote; empty when it wrote none
    QString writtenFindings_;           // the findings CSV the last run wrote; empty for none
    QString windowSettingsFile_;        // where the findings thresholds are kept
    HistoryDialog* history_ = nullptr;  // made when first opened
};

}  // namespace tarnvale
