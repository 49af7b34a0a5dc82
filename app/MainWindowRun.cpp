// A run started with Update, what the window says once it is over, and the ways out of the
// window: Cancel, Done, Esc and the close box, which may stop a run.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "app/FindingsSettingsDialog.h"
#include "app/HistoryDialog.h"
#include "app/MainWindow.h"
#include "app/PictureButton.h"
#include "app/WindowSettings.h"
#include "reconcile/TrackingLookups.h"
#include "run/FindingsCsv.h"
#include "run/ReportFileName.h"
#include "run/RunJournalHook.h"
#include "store/StoreError.h"

namespace tarnvale {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Keeps the busy cursor away while a question waits for an answer.
class NormalCursor {
  public:
    NormalCursor() : busy_(QApplication::overrideCursor() != nullptr) {
        if (busy_) QApplication::restoreOverrideCursor();
    }
    ~NormalCursor() {
        if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

  private:
    bool busy_;
};

}  // namespace

void TMain::CopyChoicesToRunSettings() {
    RunSettings& settings = apps_.Settings;
    settings.DataFile = QFileInfo(edtFile_->text()).absoluteFilePath().toStdString();
    settings.ReportFile = edtRptFile_->text().toStdString();
    settings.Display = progress_.get();
    settings.ReportOption = static_cast<ReportOption>(reportOptionItems_->checkedId());
    settings.DataOption = static_cast<DataOption>(dataOptionItems_->checkedId());
    settings.UpdateWeight = cbWeight_->isChecked();
    settings.ApplyAdjustments = cbAdjustments_->isChecked();
    // Checked with the run's other outputs before it starts; written after it, when it found any.
    settings.FindingsFile = FindingsCsvFileName(settings.ReportFile);
    // A file applied to this store before is only run again when the user says so; the
    // question comes over the busy window with the normal cursor.
    settings.ConfirmRepeat = [this](const std::string& question) {
        NormalCursor normal;
        const bool again = dialogs_.Confirm(FromUtf8(question));
        repeatDeclined_ = !again;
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
    ClearKeptStatus();
    btnDone_->hide();
    btnUpdate_->hide();
    btnOpenReport_->hide();
    ResetCounters();
    running_ = true;
    SetInputsEnabled(false);
    lblStatus_->setText(QStringLiteral("Ready...."));
    progressBar_->setValue(0);
    repeatDeclined_ = false;
    progress_->StartRun();
    QCoreApplication::processEvents();  // so that the window shows its running look first

    CopyChoicesToRunSettings();
    std::optional<QString> runError;
    bool stopped = false;
    bool declined = false;
    bool outcomeUnknown = false;
    try {
        apps_.ProcessFile();
    } catch (const RunCancelled&) {
        stopped = true;
    } catch (const RepeatRefused& refused) {
        declined = repeatDeclined_;
        if (!declined) runError = FromUtf8(refused.what());
    } catch (const CommitOutcomeUnknown& error) {
        runError = FromUtf8(error.what());
        outcomeUnknown = true;
    } catch (const std::exception& error) {
        runError = FromUtf8(error.what());
    }
    progress_->Flush();
    running_ = false;
    QApplication::restoreOverrideCursor();

    if (stopped) {
        // The user closed the window and said to stop: the store is as it was.
        SetInputsEnabled(true);
        EndProgram();
        return;
    }
    if (declined) {
        // No to applying the file again ends the matter: the window is as before Update.
        SetInputsEnabled(true);
        btnUpdate_->show();
        ResetCounters();
        KeepStatus(QStringLiteral("%1 was not applied again.")
                       .arg(QFileInfo(edtFile_->text()).fileName()));
        if (closeAfterRun_) EndProgram();
        return;
    }
    // The messages come over the window as the run left it; then it is usable again.
    const QString status = ShowRunOutcome(runError, outcomeUnknown);
    ShowFindings();
    SetInputsEnabled(true);
    ShowDone();
    if (status.isEmpty()) {
        ShowWhereTheReportWent();
    } else {
        KeepStatus(status);
    }
    AddRunNotesToStatus();
    if (closeAfterRun_) EndProgram();
}

// What a committed run guessed or cut stays in the status line under its outcome, in a few
// words; the whole sentence is a hover away.
void TMain::AddRunNotesToStatus() {
    if (!apps_.LastRunCommitted() || lblStatus_->isHidden()) return;
    const RunNotes& notes = apps_.LastRunNotes();
    const QString shortText = FromUtf8(notes.ShortText(apps_.Regional));
    if (shortText.isEmpty()) return;
    footerGrid_->activate();
    const int room = lblStatus_->contentsRect().width();
    const QFontMetrics metrics(lblStatus_->font());
    const QString line = room > 0 ? metrics.elidedText(shortText, Qt::ElideRight, room) : shortText;
    const QString tip =
        lblStatus_->toolTip().isEmpty() ? lblStatus_->text() : lblStatus_->toolTip();
    lblStatus_->setText(lblStatus_->text() + u'\n' + line);
    lblStatus_->setToolTip(tip + QStringLiteral("\n\n") + FromUtf8(notes.Text(apps_.Regional)));
}

// After a run that went well the status line names the report, and Open report takes Update's
// place.
void TMain::ShowWhereTheReportWent() {
    const QString report = FromUtf8(apps_.Settings.ReportFile);
    const bool written = apps_.LastRunCommitted() && apps_.Settings.WriteReport &&
                         !apps_.LastReportError() && QFileInfo(report).isFile();
    writtenReport_ = written ? report : QString();
    btnOpenReport_->setVisible(written);
    if (!written) {
        KeepStatus(QStringLiteral("No report was written."));
        lblStatus_->setToolTip({});
        return;
    }
    const QString shown = QDir::toNativeSeparators(report);
    KeepStatus(QStringLiteral("Report written to\n") + shown);
    // The line keeps the report's name whole and shortens its folder in the middle to fit
    // between the footer's edge and the buttons; its tip shows the whole path.
    footerGrid_->activate();
    const int room = lblStatus_->contentsRect().width();
    const QFontMetrics metrics(lblStatus_->font());
    if (room > 0 && metrics.horizontalAdvance(shown) > room) {
        const QFileInfo info(report);
        const QString name = info.fileName();
        const int nameWidth = metrics.horizontalAdvance(name);
        const QString fitted =
            nameWidth >= room
                ? metrics.elidedText(name, Qt::ElideMiddle, room)
                : metrics.elidedText(QDir::toNativeSeparators(info.absolutePath() + u'/'),
                                     Qt::ElideMiddle, room - nameWidth) +
                      name;
        lblStatus_->setText(QStringLiteral("Report written to\n") + fitted);
    }
    lblStatus_->setToolTip(shown);
}

void TMain::OpenReport() {
    if (writtenReport_.isEmpty()) return;
    if (!dialogs_.OpenInDesktop(writtenReport_)) {
        dialogs_.ShowError(
            QStringLiteral("The report \"%1\" could not be opened: no program to show it was "
                           "found.")
                .arg(QDir::toNativeSeparators(writtenReport_)));
    }
}

// The findings of a committed run are counted under the counters and, when there are any,
// written as CSV beside the report for Open findings.
void TMain::ShowFindings() {
    if (!apps_.LastRunCommitted()) return;
    const int64_t count = apps_.LastFindingsCount();
    lblFindings_->setText(
        QStringLiteral("Findings: %1").arg(FromUtf8(FormatCount(count, apps_.Regional))));
    if (count == 0) return;
    const std::string& csv = apps_.Settings.FindingsFile;
    try {
        WriteFindingsCsv(apps_.LastFindings(), csv);
    } catch (const std::exception& error) {
        // Said on the line itself: its cause (a folder gone, a full disk) has most often been
        // told already by the report's own error.
        lblFindings_->setText(lblFindings_->text() +
                              QStringLiteral(" (their CSV could not be written)"));
        lblFindings_->setToolTip(FromUtf8(error.what()));
        return;
    }
    writtenFindings_ = FromUtf8(csv);
    btnOpenFindings_->setToolTip(QDir::toNativeSeparators(writtenFindings_));
    btnOpenFindings_->show();
}

void TMain::OpenFindings() {
    if (writtenFindings_.isEmpty()) return;
    if (!dialogs_.OpenInDesktop(writtenFindings_)) {
        dialogs_.ShowError(
            QStringLiteral("The findings \"%1\" could not be opened: no program to show them was "
                           "found.")
                .arg(QDir::toNativeSeparators(writtenFindings_)));
    }
}

// The thresholds hold for the next runs and are kept in the window's settings file.
void TMain::OpenFindingsSettings() {
    if (running_) return;
    auto* dialog = new FindingsSettingsDialog(apps_.Settings.Thresholds, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        apps_.Settings.Thresholds = dialog->Thresholds();
        const QString error = SaveFindingThresholds(windowSettingsFile_, apps_.Settings.Thresholds);
        if (!error.isEmpty()) dialogs_.ShowError(error);
    });
    dialog->open();
}

// Tells what became of a run that did not go as it should, and gives the short line the status
// keeps afterwards (empty for a run that went well).
QString TMain::ShowRunOutcome(const std::optional<QString>& runError, bool outcomeUnknown) {
    const bool writes = apps_.Settings.ReportOption == ReportOption::UpdateData;
    if (!apps_.LastRunCommitted()) {
        if (!runError) return {};
        if (outcomeUnknown) {
            // Only the store knows whether it took the run: its message says how to find out.
            dialogs_.ShowError(*runError);
            return QStringLiteral(
                "The run's commit was cut off; the history shows whether the "
                "store took it.");
        }
        // Until its commit a run's writes are in its transaction, which the error rolled back.
        dialogs_.ShowError(*runError + QStringLiteral("\n\nNothing was changed in the store."));
        return QStringLiteral("The run failed; nothing was changed in the store.");
    }
    QStringList message;
    QString status;
    if (runError) {
        // An error in the row loop: the rows before it were committed and reported.
        message << *runError
                << (writes ? QStringLiteral(
                                 "The charge lines before the error were applied to the store.")
                           : QStringLiteral("The charge lines before the error were read; "
                                            "nothing was changed in the store (Report only)."));
        status = writes ? QStringLiteral(
                              "The run stopped at an error; the lines before it were "
                              "applied.")
                        : QStringLiteral(
                              "The run stopped at an error; the lines before it were "
                              "reported.");
    }
    if (const auto& reportError = apps_.LastReportError()) {
        message << QStringLiteral("The report \"%1\" was not written: %2")
                       .arg(FromUtf8(apps_.Settings.ReportFile), FromUtf8(*reportError));
        if (runError) {
            status = QStringLiteral("The run stopped at an error; the report was not written.");
        } else if (writes) {
            message << QStringLiteral("The store was updated; only the report is missing.");
            status = QStringLiteral("The store was updated; the report was not written.");
        } else {
            message << QStringLiteral(
                "Nothing was changed in the store (Report only); only the report is missing.");
            status = QStringLiteral("The report was not written.");
        }
    }
    if (!message.isEmpty()) {
        dialogs_.ShowError(message.join(QStringLiteral("\n\n")));
        return status;
    }
    // Store rows that could never match, and what the run guessed or the report cut, are told
    // before the window settles.
    if (apps_.LastRunUnreadableDates() > 0) {
        dialogs_.ShowWarning(FromUtf8(UnreadableDatesText(apps_.LastRunUnreadableDates())));
    }
    if (const std::string notes = apps_.LastRunNotes().Text(apps_.Regional); !notes.empty()) {
        dialogs_.ShowWarning(FromUtf8(notes));
    }
    if (!apps_.LastRunFoundChargeLines()) {
        // The file's layout is told by its first line alone, so any text file runs: say when
        // nothing in it was a charge line.
        dialogs_.ShowWarning(
            QStringLiteral("No UPS charge lines were found in %1: is it a UPS data file?")
                .arg(FromUtf8(apps_.Settings.DataFile)));
        return QStringLiteral("No UPS charge lines were found in %1.")
            .arg(QFileInfo(FromUtf8(apps_.Settings.DataFile)).fileName());
    }
    return {};
}

void TMain::OpenHistory() {
    if (running_ || !btnHistory_->isEnabled()) return;
    if (history_ == nullptr) history_ = new HistoryDialog(apps_, dialogs_, this);
    try {
        history_->Reload();
    } catch (const std::exception& error) {
        dialogs_.ShowError(FromUtf8(error.what()));
        return;
    }
    history_->open();
}

// The close box during a run: the run stops only when the user says so, and then leaves the store
// as it was. Once the run has committed, only its report is left to write: the window then closes
// when it is done.
void TMain::AskToStopRun() {
    if (askingToStop_ || closeAfterRun_) return;
    if (progress_->RunReported() && apps_.LastRunCommitted()) {
        closeAfterRun_ = true;
        return;
    }
    askingToStop_ = true;
    bool stop;
    {
        NormalCursor normal;
        stop = dialogs_.Confirm(
            QStringLiteral("A run is in progress. Stop it and close the program?\n\n"
                           "Nothing of this run will be written to the store."));
    }
    askingToStop_ = false;
    if (!stop) return;
    closeAfterRun_ = true;
    progress_->Stop();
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
        event->ignore();
        AskToStopRun();
        return;
    }
    endRequested_ = true;
    QDialog::closeEvent(event);
    QCoreApplication::quit();
}

void TMain::keyPressEvent(QKeyEvent* event) {
    // Enter presses the button that has the focus; elsewhere it presses the default, Update.
    // Push buttons do so themselves; the "..." buttons pass Enter on to here.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* browse = qobject_cast<QToolButton*>(focusWidget());
            browse && browse->isEnabled()) {
            browse->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tarnvale
