// A run started with Update, and what the window shows after it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "tests/app/WindowHarness.h"

namespace tarnvale::test {
namespace {

const std::vector<Charge> kFiveCharges = {
    {"1Z0000000000000001", "O", "10.00"},
    {"1Z0000000000000001", "O", "2.50"},  // a second charge of the same shipment
    {"1Z0000000000000002", "I", "7.25"},
    {"1Z0000000000000099", "O", "5.00"},  // not in the store
    {"1Z0000000000000002", "A", "1.00"},
};

// Done shown, inputs usable, nothing of the running look left. A run that did not go as it
// should keeps a status line in place of the footer picture.
// After every run the status line stays in the emblem's place, saying what became of it.
void ExpectDoneState(WindowHarness& h) {
    EXPECT_FALSE(h.window->Running());
    EXPECT_TRUE(h.Button("btnDone")->isVisible());
    EXPECT_FALSE(h.Button("btnUpdate")->isVisible());
    EXPECT_FALSE(h.Button("btnCancel")->isVisible());
    EXPECT_TRUE(h.Label("lblStatus")->isVisible());
    EXPECT_FALSE(h.window->findChild<QProgressBar*>("ProgressBar")->isVisible());
    EXPECT_FALSE(h.Label("ImgFooter")->isVisible());
    EXPECT_TRUE(h.Edit("edtFile")->isEnabled());
    EXPECT_TRUE(h.Check("cbWeight")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor restored";
}

TEST(MainWindowRun, UpdateRunsTheFileAndEndsInDoneWithTheRunsCounters) {
    WindowHarness h;
    const std::string store = h.MakeStore();
    h.WriteSettings("[User]\nLastOMStoreOpened=" + store + "\n");
    h.Open();
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kFiveCharges)));
    const auto before = ReadTracking(store);
    h.PressUpdate();

    EXPECT_TRUE(h.dialogs.errors.empty()) << h.dialogs.errors.front().toStdString();
    EXPECT_EQ(h.Counters(), "5 2 1 0 1");
    ExpectDoneState(h);
    EXPECT_TRUE(h.Button("btnOpenReport")->isVisible());
    EXPECT_NE(ReadTracking(store), before) << "the billed costs were written";
    EXPECT_EQ(h.apps.Settings.ReportFile, h.Edit("edtRptFile")->text().toStdString());
    EXPECT_EQ(h.apps.Settings.DataFile, h.dir.File("bill.csv"));
    EXPECT_EQ(h.apps.Settings.ReportOption, ReportOption::UpdateData);
    EXPECT_TRUE(h.apps.Settings.UpdateWeight);
    EXPECT_TRUE(h.apps.Settings.ApplyAdjustments);

    // Counters keep the run's values until the next data file pick; a store pick after the
    // run brings Cancel back but not Update.
    h.PickStore(store);
    EXPECT_EQ(h.Counters(), "5 2 1 0 1");
    EXPECT_TRUE(h.Button("btnCancel")->isVisible());
    EXPECT_FALSE(h.Button("btnDone")->isVisible());
    EXPECT_FALSE(h.Button("btnUpdate")->isVisible());
    h.PickDataFile(h.dir.File("bill.csv"));
    EXPECT_EQ(h.Counters(), "0 0 0 0 0");
    EXPECT_TRUE(h.Button("btnUpdate")->isVisible());
    EXPECT_TRUE(h.Button("btnUpdate")->isEnabled());
}

TEST(MainWindowRun, SecondApplicationOfAFileIsAskedAbout) {
    WindowHarness h;
    h.apps.Settings.JournalFile = h.dir.File("journal.db");
    h.Open();
    const std::string store = h.MakeStore();
    h.PickStore(store);
    const std::string file = h.dir.Write("bill.csv", BillingCenterText(kFiveCharges));
    h.PickDataFile(file);
    h.PressUpdate();
    EXPECT_TRUE(h.dialogs.questions.empty());
    const auto afterFirst = ReadTracking(store);

    // Declined: nothing is written and the window is ready to be asked again.
    h.dialogs.confirmAnswer = false;
    h.PickDataFile(file);
    h.PressUpdate();
    ASSERT_EQ(h.dialogs.questions.size(), 1u);
    const std::string question = h.dialogs.questions[0].toStdString();
    EXPECT_NE(question.find("adjustments"), std::string::npos) << question;
    EXPECT_EQ(ReadTracking(store), afterFirst);
    EXPECT_TRUE(h.Button("btnUpdate")->isVisible());
    EXPECT_TRUE(h.Edit("edtFile")->isEnabled());

    // Accepted: the run goes ahead.
    h.dialogs.confirmAnswer = true;
    h.PickDataFile(file);
    h.PressUpdate();
    EXPECT_EQ(h.dialogs.questions.size(), 2u);
    EXPECT_EQ(h.Counters(), "5 2 1 0 1");
}

TEST(MainWindowRun, UpdateCopiesTheOptionsChosen) {
    WindowHarness h;
    h.Open();
    const std::string store = h.MakeStore();
    h.PickStore(store);
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kFiveCharges)));
    h.window->findChild<QAbstractButton*>("rgReportOptionsItem1")->click();
    h.window->findChild<QAbstractButton*>("rgDataOptionsItem1")->click();
    h.Check("cbWeight")->click();
    h.Check("cbAdjustments")->click();
    const auto before = ReadTracking(store);
    h.PressUpdate();

    EXPECT_EQ(h.apps.Settings.ReportOption, ReportOption::ReportOnly);
    EXPECT_EQ(h.apps.Settings.DataOption, DataOption::ZeroOrMissingOnly);
    EXPECT_FALSE(h.apps.Settings.UpdateWeight);
    EXPECT_FALSE(h.apps.Settings.ApplyAdjustments);
    EXPECT_EQ(ReadTracking(store), before) << "a report-only run writes nothing";
    EXPECT_EQ(h.Counters(), "5 2 1 0 1") << "adjustments are still counted, not applied";
}

// The error of a run used to leave the window without buttons and with the busy cursor.
TEST(MainWindowRun, RunEndingInAnErrorShowsItsTextAndLeavesTheWindowUsable) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    const std::string data = h.dir.Write("bill.csv", BillingCenterText(kFiveCharges));
    h.PickDataFile(data);
    std::remove(data.c_str());
    h.PressUpdate();

    ASSERT_EQ(h.dialogs.errors.size(), 1u);
    EXPECT_TRUE(h.dialogs.errors[0].contains("bill.csv")) << h.dialogs.errors[0].toStdString();
    ExpectDoneState(h);
    EXPECT_FALSE(h.window->EndRequested());
}

// The status line says that no report came of the run, and there is none to open.
void ExpectNoReport(WindowHarness& h) {
    EXPECT_TRUE(h.Label("lblStatus")->isVisible());
    EXPECT_FALSE(h.Label("lblStatus")->text().startsWith("Report written"));
    EXPECT_FALSE(h.Button("btnOpenReport")->isVisible());
}

TEST(MainWindowRun, AfterARunTheStatusLineNamesTheReportAndOpenReportShowsIt) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    // A deep folder, so that the path is longer than the footer is wide.
    const std::string folder =
        "folder-with-a-name-long-enough-to-need-eliding-" + std::string(60, 'x');
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(h.dir.File(folder))));
    h.PickDataFile(h.dir.Write(folder + "/bill.csv", BillingCenterText(kFiveCharges)));
    const QPoint updatePlace = h.Button("btnUpdate")->pos();
    h.PressUpdate();
    ExpectDoneState(h);
    ASSERT_TRUE(h.dialogs.errors.empty()) << h.dialogs.errors.front().toStdString();

    const QString report = QString::fromStdString(h.apps.Settings.ReportFile);
    EXPECT_TRUE(QFileInfo(report).isFile());
    QLabel* status = h.Label("lblStatus");
    EXPECT_EQ(status->toolTip(), QDir::toNativeSeparators(report));
    const QStringList lines = status->text().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << status->text().toStdString();
    EXPECT_EQ(lines[0], "Report written to");
    EXPECT_TRUE(lines[1].contains(u'\u2026')) << "elided: " << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("bill_031509143005.pdf")) << lines[1].toStdString();
    // Open report stands in Update's place, and the line ends before the buttons.
    QPushButton* open = h.Button("btnOpenReport");
    ASSERT_TRUE(open->isVisible());
    EXPECT_EQ(open->pos(), updatePlace);
    EXPECT_LT(status->geometry().right(), h.Button("btnHistory")->geometry().left());
    EXPECT_LE(status->fontMetrics().horizontalAdvance(lines[1]), status->contentsRect().width());

    open->click();
    ASSERT_EQ(h.dialogs.opened.size(), 1u);
    EXPECT_EQ(h.dialogs.opened[0], report);
    EXPECT_TRUE(h.dialogs.errors.empty());
    // A desktop without a PDF viewer: the user is told, with the path.
    h.dialogs.openAnswer = false;
    open->click();
    ASSERT_EQ(h.dialogs.errors.size(), 1u);
    EXPECT_TRUE(h.dialogs.errors[0].contains(QDir::toNativeSeparators(report)));

    // The report stays there to open after a store pick; the next data file pick ends it.
    h.PickStore(h.MakeStore("other.db"));
    EXPECT_TRUE(open->isVisible());
    h.PickDataFile(h.dir.File(folder + "/bill.csv"));
    EXPECT_FALSE(open->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(h.Button("btnUpdate")->isVisible());
}

TEST(MainWindowRun, AReportThatCouldNotBeWrittenLeavesNothingToOpen) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kFiveCharges)));
    // The report's folder is gone: the run commits, the report cannot be written.
    h.Edit("edtRptFile")->setText(QString::fromStdString(h.dir.File("gone/bill.pdf")));
    h.PressUpdate();
    ASSERT_EQ(h.dialogs.errors.size(), 1u);
    EXPECT_TRUE(h.dialogs.errors[0].contains("was not written"))
        << h.dialogs.errors[0].toStdString();
    ExpectDoneState(h);
    ExpectNoReport(h);
}

TEST(MainWindowRun, MailInnovationsChosenByHandDisablesApplyAdjustmentsAfterTheRun) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}})));
    h.PickKind(FileKind::MailInnovations);
    h.PressUpdate();
    ExpectDoneState(h);  // no Mail Innovations line in a Billing Center file
    EXPECT_FALSE(h.Check("cbAdjustments")->isEnabled());
}

TEST(MainWindowRun, WindowTakesEventsDuringARunAndACloseIsAskedAbout) {
    std::vector<Charge> charges;
    for (int i = 0; i < 3000; ++i) {
        charges.push_back({"1Z77" + std::to_string(1000000 + i), "O", "1.00"});
    }
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("many.csv", BillingCenterText(charges)));
    h.dialogs.confirmAnswer = false;  // do not stop the run

    bool sawRunning = false;
    QTimer::singleShot(0, h.window.get(), [&] {
        sawRunning = h.window->Running() && h.Label("lblStatus")->isVisible() &&
                     !h.Button("btnUpdate")->isVisible() && !h.Edit("edtFile")->isEnabled();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(h.window.get(), &esc);
        EXPECT_FALSE(h.window->EndRequested()) << "Esc does nothing while no button is shown";
        h.window->close();
        EXPECT_TRUE(h.window->isVisible()) << "the close waits for an answer";
    });
    h.PressUpdate();

    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(h.dialogs.questions.size(), 1u);
    EXPECT_EQ(h.Counters(), "3,000 0 3,000 0 0") << "every counter ends at its last value";
    EXPECT_FALSE(h.window->EndRequested()) << "No keeps the window";
    EXPECT_TRUE(h.window->isVisible());
}

// The store line's Check button shows what would make a run go wrong, with the picked file.
TEST(MainWindowCheck, CheckShowsTheStoresFindingsInAReadOnlyReport) {
    SQLITE_STORE_ONLY("a timestamp column cannot hold a DateAdded that is no date");
    WindowHarness h;
    h.Open();
    h.window->findChild<QToolButton*>("btnCheck")->click();
    ASSERT_EQ(h.dialogs.reports.size(), 1u);
    EXPECT_EQ(h.dialogs.reports[0].second, "No store has been picked.\n");
    const std::string store = h.MakeStore();
    ExecuteSql(store, "UPDATE Tracking SET DateAdded = 'soon' WHERE NumericKey = 102");
    h.PickStore(store);
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kFiveCharges)));
    h.window->findChild<QToolButton*>("btnCheck")->click();
    ASSERT_EQ(h.dialogs.reports.size(), 2u);
    const std::string text = h.dialogs.reports[1].second.toStdString();
    EXPECT_NE(text.find("Store \"" + store + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("problem: 1 Tracking row has a DateAdded that is not a date"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("3 tracking numbers; the store knows 2 of them"), std::string::npos)
        << text;
    EXPECT_TRUE(h.dialogs.errors.empty());
}

// A run that met DateAdded values that are no date says how many, once it is done.
TEST(MainWindowRun, UnreadableDatesAreShownAfterTheRun) {
    SQLITE_STORE_ONLY("a timestamp column cannot hold a DateAdded that is no date");
    WindowHarness h;
    h.Open();
    const std::string store = h.MakeStore();
    ExecuteSql(store, "UPDATE Tracking SET DateAdded = 'soon' WHERE NumericKey = 102");
    h.PickStore(store);
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kFiveCharges)));
    h.PressUpdate();
    EXPECT_TRUE(h.dialogs.errors.empty());
    ASSERT_EQ(h.dialogs.warnings.size(), 1u);
    EXPECT_TRUE(h.dialogs.warnings[0].startsWith("1 Tracking row of this file's tracking numbers"))
        << h.dialogs.warnings[0].toStdString();
    EXPECT_EQ(h.Counters(), "5 1 2 0 1");
    ExpectDoneState(h);
}

}  // namespace
}  // namespace tarnvale::test
