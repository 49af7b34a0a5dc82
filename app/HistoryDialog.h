#pragma once

#include <QDialog>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "store/journal/RunJournal.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace tarnvale {

class TApps;
class WindowDialogs;

// The journaled runs of the open store, oldest first, as `tarnvale history` lists them, with
// Undo for the selected run (the refusals and the force question of `tarnvale undo`) and Show
// changes, which opens the run's changes.csv.
class HistoryDialog final : public QDialog {
  public:
    HistoryDialog(TApps& apps, WindowDialogs& dialogs, QWidget* parent);

    // Reads the open store's runs from the journal again; throws JournalError when it cannot.
    void Reload();

  private:
    void SelectionChanged();
    void UndoSelected();
    void ShowChangesOfSelected();
    const JournalRun* SelectedRun() const;
    // Why the run cannot be undone, in the words of `tarnvale undo`; empty when it can.
    static QString UndoRefusal(const JournalRun& run);

    TApps& apps_;
    WindowDialogs& dialogs_;
    QLabel* lblStore_ = nullptr;
    QTableWidget* tblRuns_ = nullptr;
    QPushButton* btnUndo_ = nullptr;
    QPushButton* btnShowChanges_ = nullptr;
    std::vector<JournalRun> runs_;  // in table order
    // The changes.csv files handed to the desktop stay here until the program ends; made when
    // the first is written.
    std::unique_ptr<QTemporaryDir> changesDir_;
};

}  // namespace tarnvale
