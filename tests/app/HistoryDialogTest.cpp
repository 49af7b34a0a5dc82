// The store's journaled runs in the window: listed, their changes shown, and undone.
#include <gtest/gtest.h>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "store/journal/RunJournal.h"
#include "tests/app/WindowHarness.h"

namespace tarnvale::test {
namespace {

// The tests below expect the first two lines to match rows of the made store and the third, ending
// 99, to be missing from it. The first run is thus listed with Trans 3, Shipments 2, Missing 1 and
// Rows 2.
const std::vector<Charge> kCharges = {
    {"1Z0000000000000001", "O", "10.00"},
    {"1Z0000000000000002", "I", "7.25"},
    {"1Z0000000000000099", "O", "5.00"},
};

// A cell of the runs table, by its column's caption.
const QTableWidgetItem* Item(QTableWidget* table, int row, const QString& caption) {
    // Finds the column by its caption, so the tests do not depend on column order. An unknown
    // caption records a failure and gives null.
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->horizontalHeaderItem(column)->text() == caption) return table->item(row, column);
    }
    ADD_FAILURE() << "no column " << caption.toStdString();
    return nullptr;
}

QString Cell(QTableWidget* table, int row, const QString& caption) {
    const QTableWidgetItem* item = Item(table, row, caption);
    return item ? item->text() : QString();
}

struct HistoryWindow {
    WindowHarness h;
    std::string store;
    std::string bill;
    std::string readme;

    // The journal file is set before Open, so the window's runs are journaled. README.txt stands
    // for a data file with no charge lines.
    HistoryWindow() {
        h.apps.Settings.JournalFile = h.dir.File("journal.db");
        h.Open();
        store = h.MakeStore();
        h.PickStore(store);
        bill = h.dir.Write("bill.csv", BillingCenterText(kCharges));
        readme = h.dir.Write("README.txt", "Tarnvale\r\nA program for shops.\r\n");
    }
    void Run(const std::string& file) {
        h.PickDataFile(file);
        h.PressUpdate();
    }
    QDialog* OpenHistory() {
        QPushButton* button = h.Button("btnHistory");
        // Null when the button is absent or disabled, which the tests then assert against.
        if (button == nullptr || !button->isEnabled()) return nullptr;
        button->click();
        return h.window->findChild<QDialog*>("HistoryDialog");
    }
};

// The journal's runs could be listed and undone only on the command line.
TEST(HistoryDialog, ListsTheStoresRunsWithTheirCountersAndRowsChanged) {
    HistoryWindow w;
    w.Run(w.bill);
    w.Run(w.readme);
    QDialog* dialog = w.OpenHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto* table = dialog->findChild<QTableWidget*>("tblRuns");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(Cell(table, 0, "Run"), "1");
    EXPECT_EQ(Cell(table, 0, "Started"), "2009-03-15 14:30:05");
    EXPECT_EQ(Cell(table, 0, "Data file"), "bill.csv");
    EXPECT_TRUE(Item(table, 0, "Data file")->toolTip().startsWith(QString::fromStdString(w.bill)))
        << "the whole path is a hover away";
    EXPECT_EQ(Cell(table, 0, "Trans"), "3");
    EXPECT_EQ(Cell(table, 0, "Shipments"), "2");
    EXPECT_EQ(Cell(table, 0, "Missing"), "1");
    EXPECT_EQ(Cell(table, 0, "Rows"), "2");
    EXPECT_EQ(Cell(table, 0, "Note"), "");
    EXPECT_EQ(Cell(table, 1, "Data file"), "README.txt");
    // A file without charge lines is still listed as a run, with no rows changed and a note saying
    // why.
    EXPECT_EQ(Cell(table, 1, "Rows"), "0");
    EXPECT_EQ(Cell(table, 1, "Note"), "no UPS charge lines found");
}

// There was a bug where what a run guessed was said once in a warning and then lost.
TEST(HistoryDialog, NoteSaysWhatTheRunGuessed) {
    HistoryWindow w;
    std::vector<Charge> charges = kCharges;
    charges[0].pickupDate = "31/12/2009";  // day first, read month first: taken as today
    w.Run(w.h.dir.Write("guessed.csv", BillingCenterText(charges)));
    QDialog* dialog = w.OpenHistory();
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>("tblRuns");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    const QString said = QStringLiteral(
        "1 date of the file was unreadable in the regional date format and taken as today");
    EXPECT_EQ(Cell(table, 0, "Note"), said);
    // The tooltip must equal the whole note, so a note too wide for its cell can still be read.
    EXPECT_EQ(Item(table, 0, "Note")->toolTip(), said) << "a long note is a hover away";
}

TEST(HistoryDialog, ShowChangesOpensTheRunsChangesCsv) {
    HistoryWindow w;
    w.Run(w.bill);
    QDialog* dialog = w.OpenHistory();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QTableWidget*>("tblRuns")->selectRow(0);
    dialog->findChild<QPushButton*>("btnShowChanges")->click();
    // The harness records the path instead of opening it, and the test reads the file there.
    ASSERT_EQ(w.h.dialogs.opened.size(), 1u);
    const QString path = w.h.dialogs.opened[0];
    EXPECT_TRUE(path.endsWith("/changes.csv")) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("1Z0000000000000001")) << text.toStdString();
    EXPECT_TRUE(text.contains("1Z0000000000000002"));
    EXPECT_EQ(text.count('\n'), 3) << "a header and one line per row written";
}

TEST(HistoryDialog, UndoAsksRefusesOverLaterChangesAndForcesOnlyWhenTold) {
    HistoryWindow w;
    const auto original = ReadTracking(w.store);
    w.Run(w.bill);
    QDialog* dialog = w.OpenHistory();
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>("tblRuns");
    auto* undo = dialog->findChild<QPushButton*>("btnUndo");
    ASSERT_NE(undo, nullptr);
    table->selectRow(0);

    // No to "Undo run 1?": nothing happens.
    auto& dialogs = w.h.dialogs;
    // Each question consumes the next answer in order, and every question asked is kept in
    // questions.
    dialogs.confirmAnswers = {false};
    undo->click();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(dialogs.questions[0].contains("Undo run 1")) << dialogs.questions[0].toStdString();
    EXPECT_NE(ReadTracking(w.store), original);

    // A row changed since the run: refused as `tarnvale undo` refuses, then the --force question.
    ExecuteSql(w.store, "UPDATE Tracking SET Cost = 99 WHERE NumericKey = 101");
    const auto changed = ReadTracking(w.store);
    // Yes to the undo question, then no to the force question: three questions in all, counting
    // the first click's.
    dialogs.confirmAnswers = {true, false};
    undo->click();
    ASSERT_EQ(dialogs.questions.size(), 3u);
    const std::string force = dialogs.questions[2].toStdString();
    EXPECT_NE(force.find("Run 1 was not undone: 1 of its rows was changed since."),
              std::string::npos)
        << force;
    EXPECT_NE(force.find("was changed since"), std::string::npos) << "the row is named";
    EXPECT_EQ(ReadTracking(w.store), changed);

    // Answering yes to both forces the undo, which also reverts the row changed after the run.
    dialogs.confirmAnswers = {true, true};
    undo->click();
    EXPECT_EQ(ReadTracking(w.store), original);
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_TRUE(dialogs.informations[0].contains("Run 1 undone"))
        << dialogs.informations[0].toStdString();
    EXPECT_TRUE(dialogs.errors.empty());

    // The list now shows the undo, and run 1 can no longer be undone.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(Cell(table, 0, "Note"), "undone by run 2");
    EXPECT_EQ(Cell(table, 1, "Kind"), "undo");
    EXPECT_EQ(Cell(table, 1, "Note"), "undoes run 1");
    table->selectRow(0);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "Run 1 was already undone by run 2.");
    // The undo run cannot be undone either.
    table->selectRow(1);
    EXPECT_FALSE(undo->isEnabled());
}

TEST(HistoryDialog, NeedsAStoreAndAJournal) {
    WindowHarness h;
    h.apps.Settings.JournalFile = h.dir.File("journal.db");
    h.Open();
    QPushButton* history = h.Button("btnHistory");
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    // The button shows at once but is enabled only once a store is picked.
    EXPECT_FALSE(history->isEnabled()) << "no store yet";
    h.PickStore(h.MakeStore());
    EXPECT_TRUE(history->isEnabled());
    history->click();
    auto* table = h.window->findChild<QTableWidget*>("tblRuns");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 0) << "no runs yet";
}

}  // namespace
}  // namespace tarnvale::test
