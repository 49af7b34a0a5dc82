// What the main window does: start-up, the two pickers and the rules of what can be pressed.
// A run and how it ends are in MainWindowRun.cpp.
#include "app/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include "app/PictureButton.h"
#include "app/StoreSettings.h"
#include "app/WindowSettings.h"
#include "import/CarrierReaders.h"
#include "run/ReportFileName.h"
#include "run/StoreCheck.h"
#include "store/StoreLocation.h"
#include "store/journal/RunJournal.h"

namespace tarnvale {

namespace {

// The message Order Manager users know for a store that cannot be opened.
const QString kStoreOpenFailure = QStringLiteral(
    "There is a critical problem with \n"
    "the Database.  The database could \n"
    "not be opened. \n");

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The dialog answers in the platform's separators; the run and the report rule want '/'.
std::string ToRunPath(const QString& path) {
    if (!NamesStoreFile(path.toStdString())) return path.trimmed().toStdString();
    return QFileInfo(path).absoluteFilePath().toStdString();
}

}  // namespace

TMain::TMain(TApps& apps, WindowDialogs* dialogs, const QString& settingsFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      apps_(apps),
      ownDialogs_(dialogs ? nullptr : std::make_unique<QtWindowDialogs>(this)),
      dialogs_(dialogs ? *dialogs : *ownDialogs_) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(FromUtf8(apps_.Settings.Title));
    BuildControls();
    progress_ =
        std::make_unique<WindowProgress>(apps_.Regional, counters_, lblStatus_, progressBar_);
    FitToScreen();

    connect(edtDBBrowse_, &QToolButton::clicked, this, &TMain::PickStore);
    connect(btnCheck_, &QToolButton::clicked, this, &TMain::CheckStore);
    connect(edtFileBrowse_, &QToolButton::clicked, this, &TMain::PickDataFile);
    connect(fileTypeItems_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) FileTypeChanged(id);
    });
    connect(btnUpdate_, &QPushButton::clicked, this, &TMain::UpdateClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &TMain::EndProgram);
    connect(btnDone_, &QPushButton::clicked, this, &TMain::EndProgram);
    connect(btnHistory_, &QPushButton::clicked, this, &TMain::OpenHistory);
    connect(btnOpenReport_, &QPushButton::clicked, this, &TMain::OpenReport);
    connect(btnOpenFindings_, &QPushButton::clicked, this, &TMain::OpenFindings);
    connect(btnFindingsSettings_, &QPushButton::clicked, this, &TMain::OpenFindingsSettings);
    // The boxes are too narrow for long paths; the tooltip shows the whole.
    for (QLineEdit* path : {edtDB_, edtFile_, edtRptFile_}) {
        connect(path, &QLineEdit::textChanged, path, &QWidget::setToolTip);
    }
    // A server store is named by typing its URI into the store box; a file is picked.
    edtDB_->setReadOnly(false);
    edtDB_->setPlaceholderText(QStringLiteral("Pick a store file, or type postgresql://..."));
    connect(edtDB_, &QLineEdit::editingFinished, this, [this] {
        const QString text = edtDB_->text().trimmed();
        if (text != storePath_ && !NamesStoreFile(text.toStdString())) OpenPickedStore(text);
    });

    // The thresholds the user set last time; a settings file spoilt by hand is told about.
    windowSettingsFile_ = WindowSettingsFile();
    QStringList problems;
    apps_.Settings.Thresholds = LoadFindingThresholds(windowSettingsFile_, problems);
    for (const QString& problem : problems)
        dialogs_.ShowWarning(problem);

    dataFileExists_ = false;
    EnableUpdate();
    OpenLastStore(settingsFile);
}

TMain::~TMain() {
    // The run's displays die with the window.
    if (apps_.Settings.Display == progress_.get()) apps_.Settings.Display = nullptr;
}

void TMain::OpenLastStore(const QString& settingsFile) {
    storePath_ = ReadLastStore(settingsFile);
    if (storePath_.isEmpty()) return;
    if (NamesStoreFile(storePath_.toStdString()) && !QFileInfo(storePath_).isFile()) return;
    edtDB_->setText(storePath_);
    OpenStoreShowingFailure(storePath_);
}

// Opens the store and shows its company. A store that cannot be opened is reported once and the
// program goes on without one, so that another store can be picked.
void TMain::OpenStoreShowingFailure(const QString& path) {
    try {
        apps_.OpenStore(path.toStdString());
    } catch (const std::exception& error) {
        edtCompany_->clear();
        apps_.Settings.Company.clear();
        EnableUpdate();
        dialogs_.ShowError(kStoreOpenFailure, FromUtf8(error.what()));
        return;
    }
    try {
        edtCompany_->setText(FromUtf8(apps_.ReadCompanyName()));
    } catch (const std::exception& error) {
        edtCompany_->clear();
        dialogs_.ShowError(FromUtf8(error.what()));
        return;
    }
    EnableUpdate();
}

void TMain::PickStore() {
    // Each picker offers its own kind of file: a data file never opens as the store. The stores
    // this program opens are SQLite files: they come first, so the demo's store.db is not hidden
    // behind the *.mdb filter.
    const std::optional<QString> picked = dialogs_.PickFile(
        {QStringLiteral("Select an Order Manager Database..."),
         QStringLiteral("db"),
         {QStringLiteral("Order Manager Store (*.db *.sqlite *.sqlite3)"),
          QStringLiteral("Order Manager Database (*.mdb)"), QStringLiteral("Any File (*)")},
         storePath_});
    if (!picked) return;
    OpenPickedStore(*picked);
}

void TMain::CheckStore() {
    if (running_) return;
    if (edtDB_->text().trimmed().isEmpty()) {
        dialogs_.ShowReport(QStringLiteral("Check of the store"),
                            QStringLiteral("No store has been picked.\n"));
        return;
    }
    StoreCheckRequest request;
    request.storePath = ToRunPath(edtDB_->text());
    request.journalPath =
        apps_.Settings.JournalFile.empty() ? DefaultJournalPath() : apps_.Settings.JournalFile;
    if (dataFileExists_) {
        request.dataFile = ToRunPath(edtFile_->text());
        if (fileTypeItems_->checkedId() >= 0) {
            request.kind = static_cast<FileKind>(fileTypeItems_->checkedId());
        }
    }
    request.regional = apps_.Regional;
    request.today = apps_.Clock().date;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const StoreCheckReport report = tarnvale::CheckStore(request);
    QApplication::restoreOverrideCursor();
    dialogs_.ShowReport(QStringLiteral("Check of the store"), FromUtf8(report.Text()));
}

void TMain::OpenPickedStore(const QString& path) {
    edtDB_->setText(path);
    storePath_ = path;
    if (NamesStoreFile(path.toStdString()) && !QFileInfo(storePath_).isFile()) return;
    OpenStoreShowingFailure(storePath_);
    HideDone();
}

void TMain::PickDataFile() {
    // The folder of the last data file, with nothing selected: Enter must not take the store or
    // the file just run.
    const std::optional<QString> picked = dialogs_.PickFile(
        {QStringLiteral("Select a UPS data file..."),
         QStringLiteral("csv"),
         {QStringLiteral("UPS data files (*.csv *.txt)"), QStringLiteral("csv file (*.csv)"),
          QStringLiteral("text file (*.txt)"), QStringLiteral("Any File (*)")},
         lastDataFolder_});
    if (!picked) return;
    UsePickedDataFile(*picked);
}

void TMain::UsePickedDataFile(const QString& path) {
    edtFile_->setText(path);
    lastDataFolder_ = QFileInfo(path).absolutePath();
    // The stamp is the moment of the pick; the run writes to whatever this box shows.
    edtRptFile_->setText(FromUtf8(MakeReportFileName(ToRunPath(path), apps_.Clock())));
    dataFileExists_ = QFileInfo(path).isFile();
    HideDone();
    btnOpenReport_->hide();
    writtenReport_.clear();
    btnUpdate_->show();
    EnableUpdate();
    ResetCounters();
    ClearKeptStatus();

    FileKind kind;
    try {
        kind = apps_.DetectFileKind(ToRunPath(path));
    } catch (const std::exception& error) {
        dialogs_.ShowError(FromUtf8(ExplainDetectionError(ToRunPath(path), error)));
        return;
    }
    fileTypeItems_->button(static_cast<int>(kind))->setChecked(true);
    if (kind == FileKind::MailInnovations) {
        cbAdjustments_->setChecked(false);
        cbAdjustments_->setEnabled(false);
    } else {
        // A check taken away by an earlier Mail Innovations pick stays away.
        cbAdjustments_->setEnabled(true);
    }
}

void TMain::FileTypeChanged(int kind) {
    apps_.Settings.Kind = static_cast<FileKind>(kind);
}

void TMain::EnableUpdate() {
    const bool store = apps_.TurboDB.IsConnected();
    btnUpdate_->setEnabled(dataFileExists_ && store);
    // A disabled Update says what it waits for.
    if (!store && !dataFileExists_) {
        btnUpdate_->setToolTip(
            QStringLiteral("Pick an Order Manager store and a UPS data file first"));
    } else if (!store) {
        btnUpdate_->setToolTip(QStringLiteral("Pick an Order Manager store first"));
    } else if (edtFile_->text().isEmpty()) {
        btnUpdate_->setToolTip(QStringLiteral("Pick a UPS data file first"));
    } else if (!dataFileExists_) {
        btnUpdate_->setToolTip(QStringLiteral("The UPS data file is not there; pick it again"));
    } else {
        btnUpdate_->setToolTip(QStringLiteral("Processes the UPS data file"));
    }
    btnHistory_->setEnabled(store && !apps_.Settings.JournalFile.empty());
}

void TMain::ResetCounters() {
    for (QLabel* counter : counters_)
        counter->setText(QStringLiteral("0"));
    lblFindings_->setText(QStringLiteral("Findings: 0"));
    lblFindings_->setToolTip({});
    writtenFindings_.clear();
    btnOpenFindings_->hide();
}

bool TMain::MailInnovationsSelected() const {
    return fileTypeItems_->checkedId() == static_cast<int>(FileKind::MailInnovations);
}

void TMain::SetInputsEnabled(bool enabled) {
    if (!enabled) {
        // During a run the status text runs across the footer, above the bar.
        footerGrid_->removeWidget(lblStatus_);
        footerGrid_->addWidget(lblStatus_, 0, 0, 1, 5, Qt::AlignBottom);
    }
    progressBar_->setVisible(!enabled);
    lblStatus_->setVisible(!enabled);
    imgFooter_->setVisible(enabled);
    btnCancel_->setVisible(enabled);
    btnHistory_->setVisible(enabled);
    // The group is disabled as a whole so that its caption greys out with its check boxes.
    for (QWidget* input : std::initializer_list<QWidget*>{
             lblDB_, edtDB_, edtDBBrowse_, btnCheck_, lblCompany_, edtCompany_, lblFile_, edtFile_,
             edtFileBrowse_, lblRptFile_, edtRptFile_, rgReportOptions_, rgDataOptions_,
             rgFileType_, gbUpdateOptions_, cbWeight_, btnFindingsSettings_}) {
        input->setEnabled(enabled);
    }
    cbAdjustments_->setEnabled(enabled && !MailInnovationsSelected());
}

void TMain::ShowDone() {
    btnCancel_->hide();
    btnDone_->show();
}

void TMain::HideDone() {
    btnDone_->hide();
    if (!running_) btnCancel_->show();
}

void TMain::KeepStatus(const QString& text) {
    if (text.isEmpty()) return;
    lblStatus_->setText(text);
    footerGrid_->removeWidget(lblStatus_);
    footerGrid_->addWidget(lblStatus_, 0, 0, 2, 2, Qt::AlignVCenter);
    imgFooter_->hide();
    lblStatus_->show();
}

void TMain::ClearKeptStatus() {
    if (running_) return;
    lblStatus_->hide();
    lblStatus_->setToolTip({});
    imgFooter_->show();
}

}  // namespace tarnvale
