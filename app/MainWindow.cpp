// What the main window does: start-up, the two pickers, Update, Cancel and Done.
#include "app/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QToolButton>

#include "app/PictureButton.h"
#include "app/StoreSettings.h"
#include "run/ReportFileName.h"
#include "run/StoreCheck.h"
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
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    connect(edtDBBrowse_, &QToolButton::clicked, this, &TMain::PickStore);
    connect(btnCheck_, &QToolButton::clicked, this, &TMain::CheckStore);
    connect(edtFileBrowse_, &QToolButton::clicked, this, &TMain::PickDataFile);
    connect(fileTypeItems_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) FileTypeChanged(id);
    });
    connect(btnUpdate_, &QPushButton::clicked, this, &TMain::UpdateClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &TMain::EndProgram);
    connect(btnDone_, &QPushButton::clicked, this, &TMain::EndProgram);

    dataFileExists_ = false;
    OpenLastStore(settingsFile);
}

TMain::~TMain() {
    // The run's displays die with the window.
    if (apps_.Settings.Display == progress_.get()) apps_.Settings.Display = nullptr;
}

void TMain::OpenLastStore(const QString& settingsFile) {
    storePath_ = ReadLastStore(settingsFile);
    if (storePath_.isEmpty() || !QFileInfo(storePath_).isFile()) return;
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
    // The stores this program opens are SQLite files: they come first, so the demo's store.db
    // is not hidden behind the *.mdb filter.
    const std::optional<QString> picked = dialogs_.PickFile(
        {QStringLiteral("Select an Order Manager Database..."),
         QStringLiteral("db"),
         {QStringLiteral("Order Manager Store (*.db *.sqlite *.sqlite3)"),
          QStringLiteral("Order Manager Database (*.mdb)"), QStringLiteral("Any File (*)")},
         lastPicked_});
    if (!picked) return;
    lastPicked_ = *picked;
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
    if (!QFileInfo(storePath_).isFile()) return;
    OpenStoreShowingFailure(storePath_);
    btnDone_->hide();
    btnCancel_->show();
}

void TMain::PickDataFile() {
    const std::optional<QString> picked =
        dialogs_.PickFile({QStringLiteral("Select a UPS data file..."),
                           QStringLiteral("csv"),
                           {QStringLiteral("csv file (*.csv)"), QStringLiteral("text file (*.txt)"),
                            QStringLiteral("Any File (*)")},
                           lastPicked_});
    if (!picked) return;
    lastPicked_ = *picked;
    UsePickedDataFile(*picked);
}

void TMain::UsePickedDataFile(const QString& path) {
    edtFile_->setText(path);
    // The stamp is the moment of the pick; the run writes to whatever this box shows.
    edtRptFile_->setText(FromUtf8(MakeReportFileName(ToRunPath(path), apps_.Clock())));
    dataFileExists_ = QFileInfo(path).isFile();
    btnDone_->hide();
    btnUpdate_->show();
    EnableUpdate();
    ResetCounters();

    FileKind kind;
    try {
        kind = apps_.DetectFileKind(ToRunPath(path));
    } catch (const std::exception& error) {
        // Some read errors (a file with too few lines) do not say which file they are about.
        QString text = FromUtf8(error.what());
        if (!text.contains(QFileInfo(path).fileName())) text += QStringLiteral("\n\n") + path;
        dialogs_.ShowError(text);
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
    btnUpdate_->setEnabled(dataFileExists_ && apps_.TurboDB.IsConnected());
}

void TMain::ResetCounters() {
    for (QLabel* counter : counters_)
        counter->setText(QStringLiteral("0"));
}

bool TMain::MailInnovationsSelected() const {
    return fileTypeItems_->checkedId() == static_cast<int>(FileKind::MailInnovations);
}

void TMain::SetInputsEnabled(bool enabled) {
    progressBar_->setVisible(!enabled);
    lblStatus_->setVisible(!enabled);
    imgFooter_->setVisible(enabled);
    btnCancel_->setVisible(enabled);
    for (QWidget* input : std::initializer_list<QWidget*>{
             lblDB_, edtDB_, edtDBBrowse_, btnCheck_, lblCompany_, edtCompany_, lblFile_, edtFile_,
             edtFileBrowse_, lblRptFile_, edtRptFile_, rgReportOptions_, rgDataOptions_,
             rgFileType_, cbWeight_}) {
        input->setEnabled(enabled);
    }
    cbAdjustments_->setEnabled(enabled && !MailInnovationsSelected());
}

void TMain::CopyChoicesToRunSettings() {
    RunSettings& settings = apps_.Settings;
    settings.DataFile = ToRunPath(edtFile_->text());
    settings.ReportFile = edtRptFile_->text().toStdString();
    settings.Display = progress_.get();
    settings.ReportOption = static_cast<ReportOption>(reportOptionItems_->checkedId());
    settings.DataOption = static_cast<DataOption>(dataOptionItems_->checkedId());
    settings.UpdateWeight = cbWeight_->isChecked();
    settings.ApplyAdjustments = cbAdjustments_->isChecked();
    // A file applied to this store before is only run again when the user says so; the
    // question comes over the busy window with the normal cursor.
    settings.ConfirmRepeat = [this](const std::string& question) {
        QApplication::restoreOverrideCursor();
        const bool again = dialogs_.Confirm(FromUtf8(question));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return again;
    };
    // With no File Type item selected the run keeps the kind it has (Billing Center at start).
    if (fileTypeItems_->checkedId() >= 0) {
        settings.Kind = static_cast<FileKind>(fileTypeItems_->checkedId());
    }
}

void TMain::UpdateClicked() {
    if (running_ || btnUpdate_->isHidden() || !btnUpdate_->isEnabled()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btnDone_->hide();
    btnUpdate_->hide();
    SetInputsEnabled(false);
    lblStatus_->setText(QStringLiteral("Ready...."));
    progressBar_->setValue(0);
    running_ = true;
    QCoreApplication::processEvents();  // so that the window shows its running look first

    CopyChoicesToRunSettings();
    std::optional<QString> runError;
    try {
        apps_.ProcessFile();
    } catch (const std::exception& error) {
        runError = FromUtf8(error.what());
    }
    progress_->Flush();
    running_ = false;
    QApplication::restoreOverrideCursor();
    // The messages come over the window as the run left it; then it is usable again.
    ShowRunProblems(runError);
    SetInputsEnabled(true);
    // Done takes Cancel's place.
    btnCancel_->hide();
    btnDone_->show();
    if (closeAfterRun_) EndProgram();
}

void TMain::ShowRunProblems(const std::optional<QString>& runError) {
    if (runError) dialogs_.ShowError(*runError);
    if (apps_.LastRunCommitted() && apps_.LastRunUnreadableDates() > 0) {
        dialogs_.ShowWarning(FromUtf8(UnreadableDatesText(apps_.LastRunUnreadableDates())));
    }
    if (apps_.LastRunCommitted() && apps_.LastReportError()) {
        dialogs_.ShowError(
            QStringLiteral("The report \"%1\" was not written: %2")
                .arg(FromUtf8(apps_.Settings.ReportFile), FromUtf8(*apps_.LastReportError())));
    }
}

void TMain::EndProgram() {
    endRequested_ = true;
    QDialog::reject();  // hides the window; the event loop then ends with the last window
    QCoreApplication::quit();
    QCoreApplication::processEvents();
}

void TMain::reject() {
    // Esc ends the program only while Cancel or Done is there to press.
    if (running_) return;
    if (!btnCancel_->isHidden() || !btnDone_->isHidden()) EndProgram();
}

void TMain::closeEvent(QCloseEvent* event) {
    if (running_) {
        // A run cannot be cancelled: the close takes effect once it has returned.
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    endRequested_ = true;
    QDialog::closeEvent(event);
    QCoreApplication::quit();
}

}  // namespace tarnvale
