/*
 * Shows the journaled runs of the open store in a table and lets the user undo a run or open its
 * row changes as a CSV file. Reload reads the runs for the store's identity from the journal,
 * fills one row per run and selects the newest. SelectionChanged then enables the buttons from
 * UndoRefusal and rowsWritten. UndoSelected confirms with the user and calls UndoRun without
 * force; after a refusal and a second confirmation it calls it with force, and in both cases it
 * reloads afterwards. The constructor loads nothing, so the table stays empty until Reload is
 * called.
 */
#include "app/HistoryDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/WindowDialogs.h"
#include "run/CsvExport.h"
#include "run/TApps.h"
#include "store/journal/JournalUndo.h"

namespace tarnvale {

namespace {

// The columns, with the captions of `tarnvale history`.
enum Column {
    // The values index the columns in the order of the header labels set in the constructor, and
    // kColumnCount (11) sizes the table. A new column goes before kColumnCount and needs its own
    // label.
    kRun,
    kStarted,
    kKind,
    kRows,
    kTrans,
    kShipments,
    kMissing,
    kReturns,
    kAdjmnts,
    kDataFile,
    kNote,
    kColumnCount
};

constexpr int kRowsListed = 20;  // rows named in a message; the rest are counted

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// At most kRowsListed rows are named. With 25 rows, the first 20 are listed, followed by "... and
// 5 more".
QString Lines(const std::vector<std::string>& rows) {
    QStringList lines;
    for (size_t i = 0; i < rows.size() && i < kRowsListed; ++i) {
        lines << FromUtf8(rows[i]);
    }
    if (rows.size() > kRowsListed) {
        lines << QStringLiteral("... and %1 more").arg(rows.size() - kRowsListed);
    }
    return lines.join(u'\n');
}

// Builds the Note column: each applicable remark, such as the undo links, no charge lines, WAL
// mode, unreadable dates and the run's own notes, is joined with "; ". A single unreadable date
// reads "1 Tracking row with a DateAdded that is not a date".
QString Note(const JournalRun& run, const RegionalSettings& regional) {
    QStringList notes;
    if (run.header.undoOf) notes << QStringLiteral("undoes run %1").arg(*run.header.undoOf);
    if (run.undoneBy) notes << QStringLiteral("undone by run %1").arg(*run.undoneBy);
    const RunCounters& c = run.counters;
    // Only runs of kind "run" are tested here, so undo runs never get the no-charge-lines remark.
    if (run.header.kind == "run" && c.shipments + c.missing + c.returns + c.adjmnts == 0) {
        notes << QStringLiteral("no UPS charge lines found");
    }
    if (!run.atomic) notes << QStringLiteral("store in WAL mode");
    if (c.unreadableDates > 0) {
        notes << QStringLiteral("%1 with a DateAdded that is not a date")
                     .arg(FromUtf8(FormatCount(c.unreadableDates, regional) +
                                   (c.unreadableDates == 1 ? " Tracking row" : " Tracking rows")));
    }
    // What the run guessed or cut, as it said after the run.
    if (std::string said = RunNotes::FromCounts(c.notes).Text(regional); !said.empty()) {
        said.pop_back();  // its full stop; the notes are joined with semicolons
        notes << FromUtf8(said);
    }
    return notes.join(QStringLiteral("; "));
}

// The result is the date's ISO text followed by a space and the zero-padded time, for example "
// 09:05:03". The 16-byte buffer holds those nine characters and the terminating zero.
std::string Now(const TApps& apps) {
    const LocalMoment now = apps.Clock();
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", now.hour, now.minute, now.second);
    return now.date.ToIsoText() + time;
}

// Keeps the busy cursor up while the store is being written.
class BusyCursor {
  public:
    // The cursor is restored in the destructor, so it also comes back when UndoRun throws. That
    // happens before the refusal dialog in the catch is shown.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

HistoryDialog::HistoryDialog(TApps& apps, WindowDialogs& dialogs, QWidget* parent)
    : QDialog(parent), apps_(apps), dialogs_(dialogs) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("History - Tarnvale Standard"));
    setSizeGripEnabled(true);

    lblStore_ = new QLabel(this);
    lblStore_->setObjectName(QStringLiteral("lblStore"));
    lblStore_->setWordWrap(true);
    lblStore_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    tblRuns_ = new QTableWidget(0, kColumnCount, this);
    tblRuns_->setObjectName(QStringLiteral("tblRuns"));
    tblRuns_->setHorizontalHeaderLabels({"Run", "Started", "Kind", "Rows", "Trans", "Shipments",
                                         "Missing", "Returns", "Adjmnts", "Data file", "Note"});
    tblRuns_->horizontalHeaderItem(kRows)->setToolTip(
        QStringLiteral("Changes the run made to store rows"));
    tblRuns_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRuns_->setSelectionMode(QAbstractItemView::SingleSelection);
    tblRuns_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRuns_->setTextElideMode(Qt::ElideMiddle);
    tblRuns_->setWordWrap(false);
    tblRuns_->verticalHeader()->hide();
    // Every column is sized to its contents except the data file, which takes the spare width.
    tblRuns_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblRuns_->horizontalHeader()->setSectionResizeMode(kDataFile, QHeaderView::Stretch);

    btnUndo_ = new QPushButton(QStringLiteral("&Undo run"), this);
    btnUndo_->setObjectName(QStringLiteral("btnUndo"));
    btnShowChanges_ = new QPushButton(QStringLiteral("&Show changes"), this);
    btnShowChanges_->setObjectName(QStringLiteral("btnShowChanges"));
    btnShowChanges_->setToolTip(
        QStringLiteral("Opens the store rows the run changed, before and after, as changes.csv"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(btnUndo_, QDialogButtonBox::ActionRole);
    buttons->addButton(btnShowChanges_, QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnClose"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStore_);
    layout->addWidget(tblRuns_, 1);
    layout->addWidget(buttons);
    resize(900, 360);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tblRuns_, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::SelectionChanged);
    connect(btnUndo_, &QPushButton::clicked, this, &HistoryDialog::UndoSelected);
    connect(btnShowChanges_, &QPushButton::clicked, this, &HistoryDialog::ShowChangesOfSelected);
}

void HistoryDialog::Reload() {
    // The store's identity is the key for the journal lookup and is also the name shown in the
    // label.
    const std::string store = StoreIdentity(apps_.TurboDB);
    runs_ = JournalOf(apps_.TurboDB, apps_.Settings.JournalFile)->Runs(store);
    lblStore_->setText(
        runs_.empty()
            ? QStringLiteral("No run has written into the store %1 yet.").arg(FromUtf8(store))
            : QStringLiteral("The runs that wrote into the store %1, oldest first.")
                  .arg(FromUtf8(store)));

    // Setting the row count to 0 first drops every old item before the table is resized for the
    // new runs.
    tblRuns_->setRowCount(0);
    tblRuns_->setRowCount(static_cast<int>(runs_.size()));
    for (size_t i = 0; i < runs_.size(); ++i) {
        const JournalRun& run = runs_[i];
        const int row = static_cast<int>(i);
        // put returns the item so that callers can add a tooltip to it.
        auto put = [&](int column, const QString& text, bool number) {
            auto* item = new QTableWidgetItem(text);
            if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tblRuns_->setItem(row, column, item);
            return item;
        };
        auto count = [&](int column, int64_t value) {
            put(column, FromUtf8(FormatCount(value, apps_.Regional)), true);
        };
        put(kRun, QString::number(run.runId), true);
        put(kStarted, FromUtf8(run.header.startedAt), false);
        put(kKind, FromUtf8(run.header.kind), false);
        count(kRows, run.rowsWritten);
        count(kTrans, run.counters.trans);
        count(kShipments, run.counters.shipments);
        count(kMissing, run.counters.missing);
        count(kReturns, run.counters.returns);
        count(kAdjmnts, run.counters.adjmnts);
        // The name tells runs apart at a glance; the whole path and the options are a hover away.
        put(kDataFile, QFileInfo(FromUtf8(run.header.dataFile)).fileName(), false)
            ->setToolTip(FromUtf8(run.header.dataFile + "\n" + run.header.options));
        const QString note = Note(run, apps_.Regional);
        put(kNote, note, false)->setToolTip(note);
    }
    // The latest run is the one most often looked at.
    if (!runs_.empty()) tblRuns_->selectRow(static_cast<int>(runs_.size()) - 1);
    // This is called directly because an empty table selects nothing and so emits no selection
    // signal. The buttons still need their state.
    SelectionChanged();
}

// The selection is one whole row, so the first selected item gives the row. The returned pointer
// points into runs_ and is valid only until the next Reload.
const JournalRun* HistoryDialog::SelectedRun() const {
    const QList<QTableWidgetItem*> selected = tblRuns_->selectedItems();
    if (selected.isEmpty()) return nullptr;
    const int row = selected.first()->row();
    return row >= 0 && row < static_cast<int>(runs_.size()) ? &runs_[row] : nullptr;
}

// An empty result means the run may be undone. The checks run in order, so an undo run is refused
// for being an undo before any other check is made.
QString HistoryDialog::UndoRefusal(const JournalRun& run) {
    const QString name = QStringLiteral("Run %1").arg(run.runId);
    if (run.header.kind != "run") {
        return name + QStringLiteral(" is itself an undo; run its data file again instead.");
    }
    if (run.undoneBy)
        return name + QStringLiteral(" was already undone by run %1.").arg(*run.undoneBy);
    if (run.rowsWritten == 0) return name + QStringLiteral(" changed no store rows.");
    return {};
}

void HistoryDialog::SelectionChanged() {
    const JournalRun* run = SelectedRun();
    const QString refusal = run ? UndoRefusal(*run) : QString();
    btnUndo_->setEnabled(run != nullptr && refusal.isEmpty());
    btnUndo_->setToolTip(run == nullptr      ? QStringLiteral("Select a run first")
                         : refusal.isEmpty() ? QStringLiteral("Puts back the values run %1 found "
                                                              "in the store rows it changed")
                                                   .arg(run->runId)
                                             : refusal);
    // Show changes stays enabled for runs that were already undone, as long as they wrote rows.
    btnShowChanges_->setEnabled(run != nullptr && run->rowsWritten > 0);
}

void HistoryDialog::UndoSelected() {
    const JournalRun* selected = SelectedRun();
    if (selected == nullptr || !UndoRefusal(*selected).isEmpty()) return;
    // The run is copied because Reload at the end replaces runs_, and the copy is still used after
    // the confirmation dialog.
    const JournalRun run = *selected;
    if (!dialogs_.Confirm(
            QStringLiteral("Undo run %1 of %2 (%3)?\n\nThe values it found are put back into "
                           "the store rows it changed (%4 row changes).")
                .arg(run.runId)
                .arg(FromUtf8(run.header.startedAt), FromUtf8(run.header.dataFile),
                     FromUtf8(FormatCount(run.rowsWritten, apps_.Regional))))) {
        return;
    }
    const std::string journal = apps_.Settings.JournalFile;
    try {
        UndoOutcome outcome;
        try {
            BusyCursor busy;
            // The first attempt does not force the undo. An UndoRefused carries the rows behind
            // the refusal, which are shown before asking again.
            outcome = UndoRun(apps_.TurboDB, journal, run.runId, false, Now(apps_));
        } catch (const UndoRefused& refused) {
            // As `tarnvale undo` without and then with --force.
            const QString question =
                FromUtf8(refused.what()) + QStringLiteral("\n\n") + Lines(refused.Rows()) +
                QStringLiteral(
                    "\n\nRestore these rows anyway? Rows that are gone or now hold "
                    "another shipment are never written.");
            // Declining returns before Reload, so the table stays as it was.
            if (!dialogs_.Confirm(question)) return;
            BusyCursor busy;
            outcome = UndoRun(apps_.TurboDB, journal, run.runId, true, Now(apps_));
        }
        QString text =
            QStringLiteral("Run %1 undone: %2 row changes restored (journaled as run %3).")
                .arg(run.runId)
                .arg(FromUtf8(FormatCount(outcome.rowsRestored, apps_.Regional)))
                .arg(outcome.undoRunId);
        if (!outcome.rowsChangedSince.empty()) {
            text += QStringLiteral("\n\nRestored although changed since the run:\n") +
                    Lines(outcome.rowsChangedSince);
        }
        if (!outcome.rowsSkipped.empty()) {
            text += QStringLiteral("\n\nLeft alone:\n") + Lines(outcome.rowsSkipped);
        }
        dialogs_.ShowInformation(text);
    } catch (const std::exception& error) {
        // Errors are shown, and Reload still runs afterwards so the table reflects what the
        // journal holds now.
        dialogs_.ShowError(FromUtf8(error.what()));
    }
    try {
        Reload();
    } catch (const std::exception& error) {
        dialogs_.ShowError(FromUtf8(error.what()));
    }
}

void HistoryDialog::ShowChangesOfSelected() {
    const JournalRun* run = SelectedRun();
    if (run == nullptr) return;
    try {
        // The temporary folder is made on first use and kept in changesDir_, so the files stay for
        // as long as the dialog lives. Each run writes into its own run-N subfolder, which is
        // written again when the same run is shown again.
        if (!changesDir_) changesDir_ = std::make_unique<QTemporaryDir>();
        if (!changesDir_->isValid()) {
            throw TarnvaleError("No temporary folder could be made for changes.csv: " +
                                changesDir_->errorString().toStdString());
        }
        const std::vector<RowChange> changes =
            JournalOf(apps_.TurboDB, apps_.Settings.JournalFile)->Changes(run->runId);
        const QString dir = changesDir_->filePath(QStringLiteral("run-%1").arg(run->runId));
        WriteChangesCsv(changes, dir.toStdString());
        // This file name must match the name WriteChangesCsv writes inside dir.
        const QString csv = dir + QStringLiteral("/changes.csv");
        // When no program can open the file, the file stays in the temporary folder and only the
        // error is shown.
        if (!dialogs_.OpenInDesktop(csv)) {
            dialogs_.ShowError(
                QStringLiteral("No program could be started to open \"%1\".").arg(csv));
        }
    } catch (const std::exception& error) {
        dialogs_.ShowError(FromUtf8(error.what()));
    }
}

}  // namespace tarnvale
