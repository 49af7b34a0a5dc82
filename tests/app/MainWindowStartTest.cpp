// Start-up, the pickers and the rules that decide what can be pressed.
#include <gtest/gtest.h>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "tests/app/WindowHarness.h"

namespace tarnvale::test {
namespace {

// Right after Open, with nothing picked, no file type is checked (-1), every counter reads zero,
// and Update is visible and the default button yet disabled. Cancel shows and Done is hidden.
TEST(MainWindowStart, ShowsTheControlsInTheirInitialState) {
    WindowHarness h;
    TMain& window = h.Open();
    EXPECT_EQ(window.windowTitle(), "Tarnvale Standard");
    // The window is judged not resizable only because its minimum and maximum sizes are equal; no
    // window flag is read.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window is not resizable";
    EXPECT_EQ(h.Label("lblText")->text(),
              "Select the appropriate UPS data file and choose the update options.  Select "
              "Update to process the data or Cancel to quit.");
    // Counters joins the five counter labels with spaces, in the order transactions, shipments,
    // missing, returns, adjustments.
    EXPECT_EQ(h.Counters(), "0 0 0 0 0");
    EXPECT_EQ(h.CheckedFileType(), -1);
    EXPECT_TRUE(h.Check("cbWeight")->isChecked());
    EXPECT_TRUE(h.Check("cbAdjustments")->isChecked());
    // The radio items are looked up as plain QWidget and read through the "checked" property, so
    // the check holds whatever button class they are.
    EXPECT_TRUE(window.findChild<QWidget*>("rgReportOptionsItem0")->property("checked").toBool());
    EXPECT_TRUE(window.findChild<QWidget*>("rgDataOptionsItem0")->property("checked").toBool());
    EXPECT_TRUE(h.Button("btnUpdate")->isVisible());
    EXPECT_FALSE(h.Button("btnUpdate")->isEnabled());
    EXPECT_TRUE(h.Button("btnUpdate")->isDefault());
    EXPECT_TRUE(h.Button("btnCancel")->isVisible());
    EXPECT_FALSE(h.Button("btnDone")->isVisible());
    EXPECT_EQ(h.Button("btnCancel")->toolTip(), "Cancels batch processing");
    EXPECT_EQ(h.Button("btnDone")->toolTip(), "Closes the program");
    EXPECT_FALSE(h.Label("lblStatus")->isVisible());
    EXPECT_FALSE(window.findChild<QProgressBar*>("ProgressBar")->isVisible());
    EXPECT_TRUE(h.Label("ImgFooter")->isVisible());
    // These widgets are only checked to exist under their names, not for any state.
    for (const char* name :
         {"lblHeading", "ImgHeader", "pnlTrans", "pnlAdjmnts", "ImgInfo", "lblInfo", "lblDB",
          "edtDB", "lblCompany", "edtCompany", "lblFile", "edtFile", "lblRptFile", "edtRptFile",
          "rgFileType", "rgReportOptions", "gbUpdateOptions", "rgDataOptions"}) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    }
}

// How the last store of Order Manager is found at start-up.
TEST(MainWindowStart, OpensTheLastStoreOfOrderManager) {
    SQLITE_STORE_ONLY("store files named in Order Manager's settings, missing or not");
    // One case is the settings text, whether it is written at all, and whether the store should
    // end up open.
    struct Case {
        const char* name;
        bool writeSettings;
        std::string settings;  // "$STORE" stands for the good store's path
        bool opened;
    };
    // The cases cover no file, the wrong section, an empty value, a path with nothing on disk, a
    // good path, section and key names in another letter case with CRLF line ends and spaces
    // around "=", and values in double or single quotes with spaces around them.
    const std::vector<Case> cases = {
        {"no settings file", false, "", false},
        {"no User section", true, "[Other]\nLastOMStoreOpened=$STORE\n", false},
        {"empty value", true, "[User]\nLastOMStoreOpened=\n", false},
        {"store file missing", true, "[User]\nLastOMStoreOpened=$STORE.gone\n", false},
        {"good store", true, "[User]\nLastOMStoreOpened=$STORE\n", true},
        {"letter case of names ignored", true, "[user]\r\nlastomstoreopened = $STORE\r\n", true},
        // There was a bug where a quoted value, as INI writers put it, named no store.
        {"quoted", true, "[User]\nLastOMStoreOpened=\"$STORE\"\n", true},
        {"quoted with single marks", true, "[User]\nLastOMStoreOpened= '$STORE' \n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case keeps each case's settings file and store connection from
        // reaching the next case.
        WindowHarness h;
        const std::string store = h.MakeStore("a, b.db");  // a comma must not cut the path
        std::string settings = c.settings;
        // Only the first "$STORE" is replaced, and 6 is its length. For "$STORE.gone" the result
        // is the store's path followed by ".gone", a file that does not exist.
        if (const size_t at = settings.find("$STORE"); at != std::string::npos) {
            settings.replace(at, 6, store);
        }
        if (c.writeSettings) h.WriteSettings(settings);
        TMain& window = h.Open();
        // A missing or unusable setting opens no store but raises no error dialog either; only a
        // store file that fails to open does.
        EXPECT_TRUE(h.dialogs.errors.empty());
        EXPECT_EQ(h.apps.TurboDB.IsConnected(), c.opened);
        EXPECT_EQ(h.Edit("edtDB")->text().toStdString(), c.opened ? store : "");
        // "Sample Shop" is the company that MakeStore writes into every store it makes.
        EXPECT_EQ(h.Edit("edtCompany")->text(), c.opened ? "Sample Shop" : "");
        EXPECT_EQ(window.StorePath().toStdString(), c.opened ? store : "");

        // A data file alone never enables Update; the store decides.
        h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}})));
        // The data file exists in every case, so Update's state follows the store alone.
        EXPECT_EQ(h.Button("btnUpdate")->isEnabled(), c.opened);
        // When start-up opened no store, a store picked by hand afterwards is enough to enable
        // Update.
        if (!c.opened) {
            h.PickStore(h.MakeStore());
            EXPECT_TRUE(h.Button("btnUpdate")->isEnabled());
        }
    }
}

// A settings entry naming a file that exists but is not a database brings exactly one error dialog
// with the store's own reason as detail, and the window stays open.
TEST(MainWindowStart, StoreThatCannotBeOpenedIsReportedOnceAndTheWindowGoesOn) {
    WindowHarness h;
    const std::string broken = h.dir.Write("broken.db", "this is not a database");
    h.WriteSettings("[User]\nLastOMStoreOpened=" + broken + "\n");
    h.Open();
    // ASSERT stops the test here so that errors[0] and errorDetails[0] below are never read from
    // empty lists.
    ASSERT_EQ(h.dialogs.errors.size(), 1u);
    // The message is compared character for character, including its embedded line breaks and
    // trailing spaces.
    EXPECT_EQ(h.dialogs.errors[0],
              "There is a critical problem with \nthe Database.  The database could \nnot be "
              "opened. \n");
    EXPECT_FALSE(h.dialogs.errorDetails[0].isEmpty()) << "the store's own reason is offered";
    EXPECT_FALSE(h.apps.TurboDB.IsConnected());
    EXPECT_FALSE(h.window->EndRequested());

    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}})));
    EXPECT_FALSE(h.Button("btnUpdate")->isEnabled());
    h.PickStore(h.MakeStore());
    EXPECT_TRUE(h.Button("btnUpdate")->isEnabled());
    EXPECT_EQ(h.Edit("edtCompany")->text(), "Sample Shop");
    // The good store raised no error of its own, so the count is still the one from start-up.
    EXPECT_EQ(h.dialogs.errors.size(), 1u);

    // Picking a broken store after a good one leaves no store and no stale company.
    h.PickStore(broken);
    // Each failed open reports again, bringing the count to two.
    EXPECT_EQ(h.dialogs.errors.size(), 2u);
    EXPECT_FALSE(h.Button("btnUpdate")->isEnabled());
    EXPECT_EQ(h.Edit("edtCompany")->text(), "");
}

// Three pickers open in order: the store picker, the data picker, then the store picker again,
// cancelled. Only the third has a store picked before it, so it starts at that store.
TEST(MainWindowPickers, AskWithTheirOwnSettingsAndOfferTheirOwnKindOfFile) {
    WindowHarness h;
    h.Open();
    const std::string store = h.MakeStore();
    h.PickStore(store);
    const std::string data = h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}}));
    h.PickDataFile(data);
    // An empty answer makes FakeDialogs return nullopt, as a cancelled dialog would.
    h.dialogs.answers.push_back(QString());
    h.window->findChild<QToolButton*>("edtDBBrowse")->click();

    ASSERT_EQ(h.dialogs.requests.size(), 3u);
    const FilePickRequest& storeAsk = h.dialogs.requests[0];
    EXPECT_EQ(storeAsk.title, "Select an Order Manager Database...");
    // There was a bug where the demo's store.db was hidden behind the *.mdb filter.
    EXPECT_EQ(storeAsk.defaultSuffix, "db");
    EXPECT_EQ(storeAsk.filters.value(0), "Order Manager Store (*.db *.sqlite *.sqlite3)");
    // The .mdb pattern must still appear somewhere in the list, just not in the first filter.
    EXPECT_TRUE(storeAsk.filters.join(u';').contains("*.mdb"));
    EXPECT_EQ(storeAsk.startPath, "");
    const FilePickRequest& dataAsk = h.dialogs.requests[1];
    EXPECT_EQ(dataAsk.title, "Select a UPS data file...");
    EXPECT_EQ(dataAsk.defaultSuffix, "csv");
    EXPECT_EQ(dataAsk.filters, QStringList({"UPS data files (*.csv *.txt)", "csv file (*.csv)",
                                            "text file (*.txt)", "Any File (*)"}));
    EXPECT_EQ(dataAsk.startPath, "") << "no data file picked yet, and never the store";
    EXPECT_EQ(h.dialogs.requests[2].startPath.toStdString(), store);
}

// After a good store and a data file are picked, cancelling both pickers must leave every field,
// the connection and Update just as they were, with no error.
TEST(MainWindowPickers, CancellingADialogChangesNothing) {
    WindowHarness h;
    h.Open();
    const std::string store = h.MakeStore();
    h.PickStore(store);
    const std::string data = h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}}));
    h.PickDataFile(data);
    const QString report = h.Edit("edtRptFile")->text();

    // Assigning replaces any leftover answers; the two empty ones cancel the two clicks below in
    // that order.
    h.dialogs.answers = {QString(), QString()};
    h.window->findChild<QToolButton*>("edtDBBrowse")->click();
    h.window->findChild<QToolButton*>("edtFileBrowse")->click();

    EXPECT_EQ(h.Edit("edtDB")->text().toStdString(), store);
    EXPECT_EQ(h.Edit("edtCompany")->text(), "Sample Shop");
    EXPECT_TRUE(h.apps.TurboDB.IsConnected());
    EXPECT_EQ(h.Edit("edtFile")->text().toStdString(), data);
    EXPECT_EQ(h.Edit("edtRptFile")->text(), report);
    EXPECT_TRUE(h.Button("btnUpdate")->isEnabled());
    EXPECT_TRUE(h.dialogs.errors.empty());
}

// The stamp comes from the harness clock, 2009-03-15 14:30:05, as month, day, two-digit year,
// hour, minute, second: 031509143005. It goes after the part before the first dot, the rest is
// kept and the last extension becomes pdf, so "a.b.c.txt" gives "a" + "_031509143005" + ".b.c" +
// ".pdf", and "bill", with no dot, gets the stamp and ".pdf" at its end.
TEST(MainWindowPickers, ReportNameCarriesTheStampOfThePickBeforeTheFirstDot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bill.csv", "bill_031509143005.pdf"},
        {"bill", "bill_031509143005.pdf"},
        {"a.b.c.txt", "a_031509143005.b.c.pdf"},
        {"inv.2009.csv", "inv_031509143005.2009.pdf"},
    };
    // One harness serves every case, since each pick sets the report name anew.
    WindowHarness h;
    h.Open();
    for (const auto& [name, report] : cases) {
        SCOPED_TRACE(name);
        h.PickDataFile(h.dir.Write(name, BillingCenterText({{"1Z0000000000000001"}})));
        // The report goes into the same folder as the data file.
        EXPECT_EQ(h.Edit("edtRptFile")->text().toStdString(), h.dir.File(report));
    }
    EXPECT_TRUE(h.dialogs.errors.empty());
}

TEST(MainWindowPickers, DataFilePickDetectsTheKindAndResetsTheCounters) {
    struct Case {
        const char* name;
        std::string text;
        FileKind kind;
        FieldDelimiter delimiter;
    };
    const std::vector<Case> cases = {
        {"billing center, commas", BillingCenterText({{"1Z1"}}, ','), FileKind::BillingCenter,
         FieldDelimiter::Comma},
        {"billing center, tabs", BillingCenterText({{"1Z1"}}, '\t'), FileKind::BillingCenter,
         FieldDelimiter::Tab},
        {"analysis tool", AnalysisToolText(), FileKind::AnalysisTool, FieldDelimiter::Tab},
        {"mail innovations", MailInnovationsText(), FileKind::MailInnovations, FieldDelimiter::Tab},
    };
    WindowHarness h;
    h.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from Tab lets the comma case show that the pick wrote Comma, and the
        // other kinds show that Tab was left alone.
        h.apps.Settings.Delimiter = FieldDelimiter::Tab;  // only a Billing Center pick sets it
        // The counters are set to nonzero values so the zero check below shows that the pick reset
        // them.
        h.window->findChild<QLabel*>("lblTrans")->setText("7");
        h.window->findChild<QLabel*>("lblAdjmnts")->setText("3");
        h.PickDataFile(h.dir.Write("data.csv", c.text));
        // The file type buttons' ids equal the FileKind values, so the checked id is compared with
        // the kind cast to int.
        EXPECT_EQ(h.CheckedFileType(), static_cast<int>(c.kind));
        EXPECT_EQ(h.apps.Settings.Kind, c.kind);
        EXPECT_EQ(h.apps.Settings.Delimiter, c.delimiter);
        EXPECT_EQ(h.Counters(), "0 0 0 0 0");
    }
    EXPECT_TRUE(h.dialogs.errors.empty());
}

// An empty data file brings one error naming the file. The path stays in the data file field, and
// no file type is checked.
TEST(MainWindowPickers, UnreadableDataFileShowsTheErrorAndKeepsTheEarlierSteps) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    const std::string empty = h.dir.Write("empty.csv", "");
    h.PickDataFile(empty);
    ASSERT_EQ(h.dialogs.errors.size(), 1u);
    EXPECT_TRUE(h.dialogs.errors[0].contains("empty.csv")) << "the message names the file";
    EXPECT_EQ(h.Edit("edtFile")->text().toStdString(), empty);
    EXPECT_EQ(h.CheckedFileType(), -1);
}

// Detecting Mail Innovations disables Apply Adjustments and unchecks it; a later Billing Center
// pick enables it again but leaves it unchecked.
TEST(MainWindowPickers, MailInnovationsTakesAwayApplyAdjustments) {
    WindowHarness h;
    h.Open();
    const std::string mail = h.dir.Write("mail.csv", MailInnovationsText());
    const std::string bill = h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}}));
    QCheckBox* adjustments = h.Check("cbAdjustments");

    h.PickDataFile(bill);
    EXPECT_TRUE(adjustments->isEnabled());
    EXPECT_TRUE(adjustments->isChecked());
    h.PickDataFile(mail);
    EXPECT_FALSE(adjustments->isEnabled());
    EXPECT_FALSE(adjustments->isChecked());
    h.PickDataFile(bill);
    EXPECT_TRUE(adjustments->isEnabled());
    EXPECT_FALSE(adjustments->isChecked()) << "the check taken away stays away";
}

// A kind chosen by hand changes Settings.Kind, but unlike a detected Mail Innovations file it
// leaves Apply Adjustments enabled and checked.
TEST(MainWindowPickers, FileTypeChosenByHandOverridesTheKind) {
    WindowHarness h;
    h.Open();
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}})));
    h.PickKind(FileKind::MailInnovations);
    EXPECT_EQ(h.apps.Settings.Kind, FileKind::MailInnovations);
    EXPECT_TRUE(h.Check("cbAdjustments")->isEnabled()) << "not disabled at once";
    EXPECT_TRUE(h.Check("cbAdjustments")->isChecked());
    h.PickKind(FileKind::AnalysisTool);
    EXPECT_EQ(h.apps.Settings.Kind, FileKind::AnalysisTool);
}

// Update is enabled only with an open store and a data file that exists on disk. UsePickedDataFile
// is called directly to name a file that was never written.
TEST(MainWindowPickers, UpdateNeedsAStoreAndAnExistingFile) {
    WindowHarness h;
    h.Open();
    QPushButton* update = h.Button("btnUpdate");
    const std::string data = h.dir.Write("bill.csv", BillingCenterText({{"1Z0000000000000001"}}));
    h.PickDataFile(data);
    EXPECT_FALSE(update->isEnabled());
    h.PickStore(h.MakeStore());
    EXPECT_TRUE(update->isEnabled());
    // A file that is gone by the time it is named (the dialog only offers existing ones).
    h.window->UsePickedDataFile(QString::fromStdString(h.dir.File("gone.csv")));
    EXPECT_FALSE(h.window->DataFileExists());
    EXPECT_FALSE(update->isEnabled());
    // Picking the existing file again enables Update once more.
    h.PickDataFile(data);
    EXPECT_TRUE(update->isEnabled());
}

// Cancel, Esc and closing the window each set EndRequested, and Cancel also hides the window. Each
// way gets its own harness in its own block, so one window is destroyed before the next is made.
TEST(MainWindowEnd, CancelAndEscEndTheProgram) {
    {
        WindowHarness h;
        h.Open();
        h.Button("btnCancel")->click();
        EXPECT_TRUE(h.window->EndRequested());
        EXPECT_FALSE(h.window->isVisible());
    }
    {
        WindowHarness h;
        h.Open();
        // Esc is sent straight to the window with sendEvent, not through the focused widget.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(h.window.get(), &esc);
        EXPECT_TRUE(h.window->EndRequested());
    }
    {
        WindowHarness h;
        h.Open();
        h.window->close();
        EXPECT_TRUE(h.window->EndRequested());
    }
}

}  // namespace
}  // namespace tarnvale::test
