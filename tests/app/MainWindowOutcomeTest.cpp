// What the window says once a run is over, while its report is written, and when it is closed
// in the middle of a run.
#include <gtest/gtest.h>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "store/journal/RunJournal.h"
#include "store/sqlite/FileJournal.h"
#include "tests/app/WindowHarness.h"
#include "tests/support/PgTestServer.h"

namespace tarnvale::test {
namespace {

const std::vector<Charge> kCharges = {
    {"1Z0000000000000001", "O", "10.00"},
    {"1Z0000000000000002", "I", "7.25"},
    {"1Z0000000000000099", "O", "5.00"},
    {"1Z0000000000000002", "A", "1.00"},
};

std::vector<Charge> ManyCharges(int count) {
    std::vector<Charge> charges = kCharges;
    for (int i = 0; i < count; ++i) {
        charges.push_back({"1Z77" + std::to_string(1000000 + i), "O", "1.00"});
    }
    return charges;
}

// The status line the window keeps after a run, empty when it shows none.
QString KeptStatus(const WindowHarness& h) {
    QLabel* status = h.Label("lblStatus");
    return status->isVisible() ? status->text() : QString();
}

// A README ran as an Analysis Tool file and "succeeded" with every counter but Trans at 0.
TEST(MainWindowOutcome, FileWithoutChargeLinesIsCalledOutAsPerhapsNoUpsFile) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    const std::string readme =
        h.dir.Write("README.txt", "Tarnvale\r\n\r\nRead a UPS data file, then press Update.\r\n");
    h.PickDataFile(readme);
    h.PressUpdate();

    EXPECT_TRUE(h.dialogs.errors.empty());
    ASSERT_EQ(h.dialogs.warnings.size(), 1u);
    EXPECT_EQ(h.dialogs.warnings[0].toStdString(),
              "No UPS charge lines were found in " + readme + ": is it a UPS data file?");
    EXPECT_TRUE(KeptStatus(h).contains("No UPS charge lines")) << KeptStatus(h).toStdString();

    // A real file's run keeps no such line: it names the report instead.
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kCharges)));
    h.PressUpdate();
    EXPECT_EQ(h.dialogs.warnings.size(), 1u);
    EXPECT_TRUE(KeptStatus(h).startsWith("Report written to")) << KeptStatus(h).toStdString();
}

// There was a bug where what a run guessed was said only in a warning box: once it was closed,
// nothing in the window said why shipments turned up missing.
TEST(MainWindowOutcome, StatusLineKeepsWhatTheRunGuessed) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    std::vector<Charge> charges = kCharges;
    charges[0].pickupDate = "31/12/2009";  // day first, read month first: taken as today
    charges[1].pickupDate = "13/03/2009";
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(charges)));
    h.PressUpdate();
    ASSERT_TRUE(h.dialogs.errors.empty()) << h.dialogs.errors[0].toStdString();
    const QStringList lines = KeptStatus(h).split(u'\n');
    ASSERT_EQ(lines.size(), 3) << KeptStatus(h).toStdString();
    EXPECT_EQ(lines[0], "Report written to");
    EXPECT_EQ(lines[2], "Note: 2 dates taken as today.");
    EXPECT_TRUE(h.Label("lblStatus")
                    ->toolTip()
                    .endsWith("2 dates of the file were unreadable in the regional date format and "
                              "taken as today."))
        << h.Label("lblStatus")->toolTip().toStdString();

    // A run that guessed nothing says nothing of the kind.
    h.PickDataFile(h.dir.Write("plain.csv", BillingCenterText(kCharges)));
    h.PressUpdate();
    EXPECT_FALSE(KeptStatus(h).contains("Note:")) << KeptStatus(h).toStdString();
}

// A failed run looked like a success once its message was closed.
TEST(MainWindowOutcome, FailedRunSaysWhatBecameOfTheStoreAndKeepsAStatusLine) {
    struct Case {
        const char* name;
        void (*spoil)(WindowHarness& h, const std::string& store);
        const char* messageEnd;
        const char* status;
        bool storeChanged;
    };
    const std::vector<Case> cases = {
        {"a closing stage fails: rolled back",
         [](WindowHarness&, const std::string& store) {
             ExecuteSql(store,
                        StoresOnServer()
                            ? "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ "
                              "BEGIN RAISE 'the store refuses changes'; END $$; CREATE TRIGGER "
                              "refuse BEFORE UPDATE ON Tracking FOR EACH ROW EXECUTE FUNCTION "
                              "refuse()"
                            : "CREATE TRIGGER refuse BEFORE UPDATE ON Tracking BEGIN "
                              "SELECT RAISE(ABORT, 'the store refuses changes'); END");
         },
         "Nothing was changed in the store.", "nothing was changed", false},
        {"the data file is gone by the time of the run",
         [](WindowHarness& h, const std::string&) {
             std::filesystem::remove(h.dir.File("bill.csv"));
         },
         "Nothing was changed in the store.", "nothing was changed", false},
        {"only the report fails",
         [](WindowHarness& h, const std::string&) {
             // Its folder is gone: only the report's own writing can find that out.
             h.Edit("edtRptFile")->setText(QString::fromStdString(h.dir.File("gone/bill.pdf")));
         },
         "The store was updated; only the report is missing.", "report was not written", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness h;
        h.Open();
        const std::string store = h.MakeStore();
        h.PickStore(store);
        h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kCharges)));
        const auto before = ReadTracking(store);
        c.spoil(h, store);
        h.PressUpdate();

        ASSERT_EQ(h.dialogs.errors.size(), 1u);
        const std::string message = h.dialogs.errors[0].toStdString();
        EXPECT_NE(message.find(c.messageEnd), std::string::npos) << message;
        EXPECT_EQ(ReadTracking(store) != before, c.storeChanged);
        EXPECT_TRUE(KeptStatus(h).contains(c.status)) << KeptStatus(h).toStdString();
        EXPECT_TRUE(h.Button("btnDone")->isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);

        // The next pick starts afresh.
        h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kCharges)));
        EXPECT_EQ(KeptStatus(h), "");
    }
}

// There was a bug where a run whose commit the server cut off was said to have changed nothing,
// though only the server knows whether it took the run (its message says how to find out).
TEST(MainWindowOutcome, CommitCutOffSaysNotThatNothingChanged) {
    if (!StoresOnServer()) GTEST_SKIP() << "a commit cut off midway is a server's";
    WindowHarness h;
    h.Open();
    const std::string store = h.MakeStore();
    test::CutTheRunsConnectionAtCommit(store);
    h.PickStore(store);
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kCharges)));
    h.PressUpdate();
    ASSERT_EQ(h.dialogs.errors.size(), 1u);
    const std::string message = h.dialogs.errors[0].toStdString();
    EXPECT_NE(message.find("was lost while the run was being committed"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("Nothing was changed"), std::string::npos) << message;
    EXPECT_TRUE(KeptStatus(h).contains("commit was cut off")) << KeptStatus(h).toStdString();
    EXPECT_FALSE(KeptStatus(h).contains("nothing was changed")) << KeptStatus(h).toStdString();
}

// "Printing and saving the Tarnvale report..." was set but never drawn, and the bar stood still.
TEST(MainWindowOutcome, ReportStageIsDrawnAndMovesTheBar) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("many.csv", BillingCenterText(ManyCharges(3000))));
    const std::string report = h.Edit("edtRptFile")->text().toStdString();
    const QString printing = QStringLiteral("Printing and saving the Tarnvale report...");

    // Paints of the status text before the report exists, and the bar's ranges and values
    // while the status reads "Printing...".
    struct Watch final : QObject {
        QLabel* status = nullptr;
        std::string report;
        bool paintedBeforeReport = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == status && event->type() == QEvent::Paint &&
                status->text() == QStringLiteral("Printing and saving the Tarnvale report...") &&
                !std::filesystem::exists(report)) {
                paintedBeforeReport = true;
            }
            return false;
        }
    } watch;
    watch.status = h.Label("lblStatus");
    watch.report = report;
    watch.status->installEventFilter(&watch);
    auto* bar = h.window->findChild<QProgressBar*>("ProgressBar");
    std::vector<int> maxima;                  // in the order the bar took them
    std::vector<std::pair<int, int>> values;  // value, maximum
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (watch.status->text() != printing) return;
        values.emplace_back(value, bar->maximum());
        if (maxima.empty() || maxima.back() != bar->maximum()) maxima.push_back(bar->maximum());
    });
    h.PressUpdate();

    ASSERT_TRUE(h.dialogs.errors.empty()) << h.dialogs.errors[0].toStdString();
    ASSERT_TRUE(std::filesystem::exists(report));
    EXPECT_TRUE(watch.paintedBeforeReport) << "the status was drawn before the report was done";
    // First the rows of the four tables are laid out, then the pages written; the report is
    // drawn while the store is written, so the bar takes up where the drawing stands then.
    const ResultTables& tables = h.apps.Tables;
    ASSERT_FALSE(maxima.empty());
    ASSERT_LE(maxima.size(), 2u);
    if (maxima.size() == 2) {
        EXPECT_EQ(maxima[0], static_cast<int>(tables.mdsUPS.Count() + tables.mdsMiss.Count() +
                                              tables.mdsRtns.Count() + tables.mdsAdjmnts.Count()));
    }
    EXPECT_GT(maxima.back(), 10) << "pages";
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), std::make_pair(maxima.back(), maxima.back())) << "every page written";
}

// No to "Apply it again?" brought a second box with an error icon repeating the text.
TEST(MainWindowOutcome, NoToTheRepeatQuestionEndsTheMatterQuietly) {
    WindowHarness h;
    h.apps.Settings.JournalFile = h.dir.File("journal.db");
    h.Open();
    const std::string store = h.MakeStore();
    h.PickStore(store);
    const std::string file = h.dir.Write("bill.csv", BillingCenterText(kCharges));
    h.PickDataFile(file);
    h.PressUpdate();
    const auto afterFirst = ReadTracking(store);

    h.dialogs.confirmAnswer = false;
    h.PickDataFile(file);
    h.PressUpdate();
    ASSERT_EQ(h.dialogs.questions.size(), 1u);
    EXPECT_TRUE(h.dialogs.errors.empty()) << h.dialogs.errors[0].toStdString();
    EXPECT_TRUE(h.dialogs.warnings.empty());
    EXPECT_EQ(ReadTracking(store), afterFirst);
    EXPECT_EQ(KeptStatus(h).toStdString(), "bill.csv was not applied again.");
    // Nothing ran: the window is as it was before Update, ready to be asked again.
    EXPECT_TRUE(h.Button("btnUpdate")->isVisible());
    EXPECT_TRUE(h.Button("btnCancel")->isVisible());
    EXPECT_EQ(h.Counters(), "0 0 0 0 0");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Closing the window mid-run was accepted silently; the run went on and wrote the store.
TEST(MainWindowOutcome, ClosingMidRunAsksAndYesStopsTheRunWithNothingWritten) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "Yes: stop" : "No: go on");
        WindowHarness h;
        h.apps.Settings.JournalFile = h.dir.File("journal.db");
        h.Open();
        const std::string store = h.MakeStore();
        h.PickStore(store);
        h.PickDataFile(h.dir.Write("many.csv", BillingCenterText(ManyCharges(20000))));
        const auto before = ReadTracking(store);
        h.dialogs.confirmAnswer = stop;

        // Close once the row loop is under way: shipments are being counted.
        bool closed = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (closed || h.Label("lblShipments")->text() == "0") return;
            closed = true;
            h.window->close();
        });
        poll.start(0);
        h.PressUpdate();
        poll.stop();

        ASSERT_TRUE(closed);
        ASSERT_EQ(h.dialogs.questions.size(), 1u);
        EXPECT_TRUE(h.dialogs.questions[0].contains("Stop"))
            << h.dialogs.questions[0].toStdString();
        EXPECT_TRUE(h.dialogs.errors.empty());
        EXPECT_EQ(h.window->EndRequested(), stop);
        EXPECT_EQ(h.window->isVisible(), !stop);
        EXPECT_EQ(ReadTracking(store) == before, stop)
            << "a stopped run leaves the store as it was";
        const StoreJournal journal = JournalOfStore(store, h.apps.Settings.JournalFile);
        EXPECT_EQ(journal.journal->Runs(journal.identity).size(), stop ? 0u : 1u);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

}  // namespace
}  // namespace tarnvale::test
