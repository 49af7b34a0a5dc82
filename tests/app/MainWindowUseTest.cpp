// The window as people work it: buttons that stay put, keys that press what has the focus, and
// pickers that offer the right files.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "tests/app/WindowHarness.h"

namespace tarnvale::test {
namespace {

const std::vector<Charge> kCharges = {
    {"1Z0000000000000001", "O", "10.00"},
    {"1Z0000000000000002", "I", "7.25"},
};

// A window with a store and a data file picked, ready for Update.
void MakeReady(WindowHarness& h) {
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kCharges)));
}

void MakeActive(TMain& window) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// After a run, a data file pick showed Update alone, standing where Cancel had stood, and a store
// pick then put Cancel where Update had been: a click meant for Update ended the program.
TEST(MainWindowButtons, KeepTheirPlacesAndCancelComesBackWhenDoneGoes) {
    WindowHarness h;
    MakeReady(h);
    const QRect update = h.Place("btnUpdate");
    const QRect cancel = h.Place("btnCancel");
    ASSERT_NE(update, cancel);

    h.PressUpdate();
    EXPECT_TRUE(h.Button("btnDone")->isVisible());
    EXPECT_EQ(h.Place("btnDone"), cancel) << "Done lies where Cancel stands";

    // A data file pick: Update and Cancel, each in its own place.
    h.PickDataFile(h.dir.File("bill.csv"));
    EXPECT_FALSE(h.Button("btnDone")->isVisible());
    EXPECT_TRUE(h.Button("btnUpdate")->isVisible());
    EXPECT_TRUE(h.Button("btnCancel")->isVisible());
    EXPECT_EQ(h.Place("btnUpdate"), update);
    EXPECT_EQ(h.Place("btnCancel"), cancel);

    // A store pick after a run: Cancel in its place, Update's place left empty.
    h.PressUpdate();
    h.PickStore(h.MakeStore());
    EXPECT_FALSE(h.Button("btnUpdate")->isVisible());
    EXPECT_TRUE(h.Button("btnCancel")->isVisible());
    EXPECT_EQ(h.Place("btnCancel"), cancel);
    h.PickDataFile(h.dir.File("bill.csv"));
    EXPECT_EQ(h.Place("btnUpdate"), update);
    EXPECT_EQ(h.Place("btnCancel"), cancel);
}

TEST(MainWindowButtons, EscAndAltCEndTheProgramAfterARunAndANewPick) {
    for (const bool useEsc : {true, false}) {
        SCOPED_TRACE(useEsc ? "Esc" : "Alt+C");
        WindowHarness h;
        MakeReady(h);
        h.PressUpdate();
        h.PickDataFile(h.dir.File("bill.csv"));
        MakeActive(*h.window);
        if (useEsc) {
            QTest::keyClick(h.window.get(), Qt::Key_Escape);
        } else {
            QTest::keyClick(h.window.get(), Qt::Key_C, Qt::AltModifier);
        }
        // A mnemonic presses its button as a click would, released a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return h.window->EndRequested(); }, 2000));
    }
}

// Enter on a focused "..." button started the run instead of opening the picker.
TEST(MainWindowKeys, EnterPressesTheFocusedButtonAndElsewhereUpdate) {
    WindowHarness h;
    MakeReady(h);
    MakeActive(*h.window);
    const size_t asked = h.dialogs.requests.size();
    for (const char* name : {"edtFileBrowse", "edtDBBrowse"}) {
        SCOPED_TRACE(name);
        auto* browse = h.window->findChild<QToolButton*>(name);
        browse->setFocus();
        h.dialogs.answers.push_back(QString());  // the picker is cancelled
        QTest::keyClick(browse, Qt::Key_Return);
    }
    EXPECT_EQ(h.dialogs.requests.size(), asked + 2) << "each Enter opened its picker";
    EXPECT_TRUE(h.Button("btnUpdate")->isVisible()) << "no run was started";
    EXPECT_EQ(h.Counters(), "0 0 0 0 0");

    // Enter on Cancel ends the program rather than starting the run.
    {
        WindowHarness other;
        MakeReady(other);
        MakeActive(*other.window);
        other.Button("btnCancel")->setFocus();
        QTest::keyClick(other.Button("btnCancel"), Qt::Key_Enter);
        EXPECT_TRUE(other.window->EndRequested());
        EXPECT_EQ(other.Counters(), "0 0 0 0 0");
    }

    // Elsewhere, Enter presses Update.
    auto* weight = h.window->findChild<QWidget*>("cbWeight");
    weight->setFocus();
    QTest::keyClick(weight, Qt::Key_Return);
    EXPECT_EQ(h.Counters(), "2 2 0 0 0");
    EXPECT_TRUE(h.Button("btnDone")->isVisible());
}

// The data file picker opened with the store selected; Enter then ran the store as an Analysis
// Tool file.
TEST(MainWindowPickers, DataFilePickerOpensInTheLastDataFilesFolderWithNothingSelected) {
    WindowHarness h;
    h.Open();
    const std::string store = h.MakeStore();
    h.PickStore(store);
    std::filesystem::create_directory(h.dir.File("bills"));
    const std::string data = h.dir.Write("bills/march.csv", BillingCenterText(kCharges));
    h.PickDataFile(data);
    h.PickDataFile(data);
    h.dialogs.answers.push_back(QString());
    h.window->findChild<QToolButton*>("edtDBBrowse")->click();

    ASSERT_EQ(h.dialogs.requests.size(), 4u);
    const FilePickRequest& first = h.dialogs.requests[1];
    EXPECT_NE(first.startPath.toStdString(), store) << "the store is never offered as data";
    const FilePickRequest& second = h.dialogs.requests[2];
    EXPECT_EQ(second.startPath.toStdString(), h.dir.File("bills")) << "the folder, no file";
    EXPECT_EQ(second.filters.value(0), "UPS data files (*.csv *.txt)");
    EXPECT_TRUE(second.filters.contains("Any File (*)"));
    EXPECT_EQ(h.dialogs.requests[3].startPath.toStdString(), store)
        << "the store picker offers the store";
}

// What the real file dialog shows for a folder and for a file.
TEST(WindowDialogs, FileDialogOpensAFolderWithNothingSelectedOrSelectsAFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("bills"));
    const std::string file = dir.Write("bills/march.csv", "x");
    struct Seen {
        QString folder;
        QString typed;
    };
    auto open = [](const std::string& start) {
        QWidget parent;
        QtWindowDialogs dialogs(&parent);
        Seen seen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            seen.folder = dialog->directory().absolutePath();
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                seen.typed = name->text();
            dialog->reject();
        });
        EXPECT_EQ(dialogs.PickFile({"Select a UPS data file...",
                                    "csv",
                                    {"Any File (*)"},
                                    QString::fromStdString(start)}),
                  std::nullopt);
        return seen;
    };
    const Seen folder = open(dir.File("bills"));
    EXPECT_EQ(folder.folder.toStdString(), dir.File("bills"));
    EXPECT_EQ(folder.typed, "");
    const Seen picked = open(file);
    EXPECT_EQ(picked.folder.toStdString(), dir.File("bills"));
    EXPECT_EQ(picked.typed, "march.csv");
}

// An empty data file showed only "List index out of bounds (0)".
TEST(MainWindowPickers, DetectionErrorsSayInPlainWordsWhatIsWrongWithTheFile) {
    struct Case {
        const char* name;
        std::string text;  // nullopt-like: "<gone>" names a file that does not exist
        std::string sentence;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"empty", "", "is empty or too short to be a UPS data file.",
         "List index out of bounds (0)"},
        {"billing center header only", "Download Invoice Data\r\nAccount\r\n",
         "is empty or too short to be a UPS data file.", "List index out of bounds (3)"},
        {"gone", "<gone>", "could not be read.", "Cannot open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness h;
        h.Open();
        const std::string path =
            c.text == "<gone>" ? h.dir.File("gone.csv") : h.dir.Write("data.csv", c.text);
        h.window->UsePickedDataFile(QString::fromStdString(path));
        ASSERT_EQ(h.dialogs.errors.size(), 1u);
        const std::string text = h.dialogs.errors[0].toStdString();
        EXPECT_EQ(text.rfind("The file \"" + path + "\" " + c.sentence, 0), 0u) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << "the reason is kept: " << text;
    }
}

// Tooltips and hints a new user reads.
TEST(MainWindowHints, SayWhatIsMissingAndShowWholePaths) {
    WindowHarness h;
    h.Open();
    EXPECT_EQ(h.Button("btnDone")->toolTip(), "Closes the program");
    QPushButton* update = h.Button("btnUpdate");
    EXPECT_TRUE(update->toolTip().contains("store")) << update->toolTip().toStdString();
    EXPECT_TRUE(update->toolTip().contains("data file"));
    const std::string store = h.MakeStore();
    h.PickStore(store);
    EXPECT_FALSE(update->toolTip().contains("store")) << update->toolTip().toStdString();
    EXPECT_EQ(h.Edit("edtDB")->toolTip().toStdString(), store);
    const std::string data = h.dir.Write("bill.csv", BillingCenterText(kCharges));
    h.PickDataFile(data);
    EXPECT_EQ(h.Edit("edtFile")->toolTip().toStdString(), data);
    EXPECT_EQ(h.Edit("edtRptFile")->toolTip(), h.Edit("edtRptFile")->text());
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(update->toolTip().contains("first"));
    for (const char* label : {"lblDB", "lblCompany", "lblFile", "lblRptFile"}) {
        EXPECT_TRUE(h.Label(label)->text().contains('&')) << label << " has a mnemonic";
        EXPECT_NE(h.Label(label)->buddy(), nullptr) << label;
    }
}

}  // namespace
}  // namespace tarnvale::test
