// A run started with Update, and what the window shows after it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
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

// Done shown, inputs usable, nothing of the running look left.
void ExpectDoneState(WindowHarness& h) {
    EXPECT_FALSE(h.window->Running());
    EXPECT_TRUE(h.Button("btnDone")->isVisible());
    EXPECT_FALSE(h.Button("btnUpdate")->isVisible());
    EXPECT_FALSE(h.Button("btnCancel")->isVisible());
    EXPECT_FALSE(h.Label("lblStatus")->isVisible());
    EXPECT_FALSE(h.window->findChild<QProgressBar*>("ProgressBar")->isVisible());
    EXPECT_TRUE(h.Label("ImgFooter")->isVisible());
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

    // Declined: nothing is written and the window is usable, with the refusal shown.
    h.dialogs.confirmAnswer = false;
    h.PickDataFile(file);
    h.PressUpdate();
    ASSERT_EQ(h.dialogs.questions.size(), 1u);
    const std::string question = h.dialogs.questions[0].toStdString();
    EXPECT_NE(question.find("adjustments"), std::string::npos) << question;
    EXPECT_EQ(ReadTracking(store), afterFirst);
    ExpectDoneState(h);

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

TEST(MainWindowRun, MailInnovationsChosenByHandDisablesApplyAdjustmentsAfterTheRun) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}})));
    h.PickKind(FileKind::MailInnovations);
    h.PressUpdate();
    ExpectDoneState(h);
    EXPECT_FALSE(h.Check("cbAdjustments")->isEnabled());
}

TEST(MainWindowRun, WindowTakesEventsDuringARunAndACloseWaitsForItsEnd) {
    std::vector<Charge> charges;
    for (int i = 0; i < 3000; ++i) {
        charges.push_back({"1Z77" + std::to_string(1000000 + i), "O", "1.00"});
    }
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("many.csv", BillingCenterText(charges)));

    bool sawRunning = false;
    QTimer::singleShot(0, h.window.get(), [&] {
        sawRunning = h.window->Running() && h.Label("lblStatus")->isVisible() &&
                     !h.Button("btnUpdate")->isVisible() && !h.Edit("edtFile")->isEnabled();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(h.window.get(), &esc);
        EXPECT_FALSE(h.window->EndRequested()) << "Esc does nothing while no button is shown";
        h.window->close();
        EXPECT_TRUE(h.window->isVisible()) << "a run cannot be cancelled";
    });
    h.PressUpdate();

    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(h.Counters(), "3,000 0 3,000 0 0") << "every counter ends at its last value";
    EXPECT_TRUE(h.window->EndRequested()) << "the close took effect after the run";
    EXPECT_FALSE(h.window->isVisible());
}

// The store line's Check button shows what would make a run go wrong, with the picked file.
TEST(MainWindowCheck, CheckShowsTheStoresFindingsInAReadOnlyReport) {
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
