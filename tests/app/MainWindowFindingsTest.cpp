// The findings in the window: their count under the counters, their CSV opened from there, and
// their thresholds set in the window and kept for its next start.
#include <gtest/gtest.h>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "app/WindowSettings.h"
#include "run/ReportFileName.h"
#include "tests/app/WindowHarness.h"

namespace tarnvale::test {
namespace {

// 1Z...01 is billed 10.00 against the store's 4.50: 5.50 above the quote, a finding by default.
const std::vector<Charge> kAboveQuote = {
    {"1Z0000000000000001", "O", "10.00"},
    {"1Z0000000000000002", "I", "7.25"},
};
// A shipment the store does not know: nothing to compare with, and billed here only.
const std::vector<Charge> kNothingFound = {{"1Z0000000000000099", "O", "5.00"}};

// Returns the file's whole text, or an empty string when it cannot be opened, so a missing CSV
// makes the later find() give npos and the failure prints the path.
std::string ReadText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The dialog is looked up by object name only after click() returns, so it must still exist then
// as a child of the window; a null result is what callers assert against.
QDialog* OpenThresholds(WindowHarness& h) {
    h.Button("btnFindingsSettings")->click();
    return h.window->findChild<QDialog*>("FindingsSettingsDialog");
}

TEST(MainWindowFindings, CountedUnderTheCountersWithTheirCsvOpenedFromThere) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    // Both places are taken before any run, so the later checks prove that showing Open findings
    // moves neither button.
    const QRect settingsPlace = h.Place("btnFindingsSettings");
    const QRect openPlace = h.Place("btnOpenFindings");
    EXPECT_FALSE(h.Button("btnOpenFindings")->isVisible());

    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kAboveQuote)));
    h.PressUpdate();
    // The streamed message reads errors[0] only when the assertion fails, which is when errors is
    // not empty.
    ASSERT_TRUE(h.dialogs.errors.empty()) << h.dialogs.errors[0].toStdString();
    // One finding: 10.00 billed minus the store's 4.50 is 5.50, above the default least of 5.00.
    EXPECT_EQ(h.Label("lblFindings")->text(), "Findings: 1");
    // The CSV path comes from the report path in edtRptFile; the next test shows gone/bill.pdf
    // becoming gone/bill_findings.csv.
    const std::string csv = FindingsCsvFileName(h.Edit("edtRptFile")->text().toStdString());
    EXPECT_NE(ReadText(csv).find("1Z0000000000000001"), std::string::npos) << csv;
    QPushButton* open = h.Button("btnOpenFindings");
    ASSERT_TRUE(open->isVisible());
    EXPECT_EQ(h.Place("btnOpenFindings"), openPlace) << "the buttons keep their places";
    EXPECT_EQ(h.Place("btnFindingsSettings"), settingsPlace);
    open->click();
    // The harness records the path the window asked to open, so the test can compare it with the
    // CSV path.
    ASSERT_EQ(h.dialogs.opened.size(), 1u);
    EXPECT_EQ(h.dialogs.opened[0].toStdString(), csv);

    // Without a program for CSV files the user is told which file it was.
    h.dialogs.openAnswer = false;
    // With openAnswer false the open fails, and the single error must carry the CSV path.
    open->click();
    ASSERT_EQ(h.dialogs.errors.size(), 1u);
    EXPECT_TRUE(h.dialogs.errors[0].contains(QString::fromStdString(csv)))
        << h.dialogs.errors[0].toStdString();

    // A run without findings writes no CSV and offers none.
    h.PickDataFile(h.dir.Write("unknown.csv", BillingCenterText(kNothingFound)));
    // This is checked before Update, so hiding the button comes from the pick alone.
    EXPECT_FALSE(open->isVisible()) << "a new pick forgets the last run's findings";
    h.PressUpdate();
    EXPECT_EQ(h.Label("lblFindings")->text(), "Findings: 0");
    EXPECT_FALSE(open->isVisible());
    // The CSV name is taken from the report path of this run, so a leftover from the first run
    // cannot satisfy this check.
    EXPECT_FALSE(
        std::filesystem::exists(FindingsCsvFileName(h.Edit("edtRptFile")->text().toStdString())));
}

TEST(MainWindowFindings, CsvThatCannotBeWrittenIsSaidOnTheLine) {
    WindowHarness h;
    h.Open();
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kAboveQuote)));
    // The report's folder is gone: the report's error says so, the findings line only adds to it.
    h.Edit("edtRptFile")->setText(QString::fromStdString(h.dir.File("gone/bill.pdf")));
    h.PressUpdate();
    EXPECT_EQ(h.dialogs.errors.size(), 1u);
    // The findings are still counted; only the CSV write failed, and its path is in the tooltip.
    EXPECT_EQ(h.Label("lblFindings")->text(), "Findings: 1 (their CSV could not be written)");
    EXPECT_TRUE(h.Label("lblFindings")
                    ->toolTip()
                    .contains(QString::fromStdString(h.dir.File("gone/bill_findings.csv"))))
        << h.Label("lblFindings")->toolTip().toStdString();
    EXPECT_FALSE(h.Button("btnOpenFindings")->isVisible());
}

TEST(MainWindowFindings, ThresholdsSetInTheWindowHoldForItsRunsAndItsNextStart) {
    WindowHarness h;
    h.Open();
    QDialog* dialog = OpenThresholds(h);
    ASSERT_NE(dialog, nullptr);
    auto* aboveQuoteMin = dialog->findChild<QDoubleSpinBox*>("spnAboveQuoteMin");
    auto* weightPercent = dialog->findChild<QDoubleSpinBox*>("spnWeightMinPercent");
    ASSERT_NE(aboveQuoteMin, nullptr);
    ASSERT_NE(weightPercent, nullptr);
    // Shown as money and as a percent; they are kept as cents and as a share.
    EXPECT_EQ(aboveQuoteMin->value(), 5.0) << "the defaults, as on the command line";
    EXPECT_EQ(weightPercent->value(), 10.0);
    aboveQuoteMin->setValue(6.00);
    weightPercent->setValue(25);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // 6.00 in the spin box is kept as 600 cents, and 25 percent as the share 0.25.
    EXPECT_EQ(h.apps.Settings.Thresholds.aboveQuoteMin, Currency::FromCents(600));
    EXPECT_DOUBLE_EQ(h.apps.Settings.Thresholds.weightMinShare, 0.25);

    // 5.50 above the quote is no finding once the least is 6.00.
    h.PickStore(h.MakeStore());
    h.PickDataFile(h.dir.Write("bill.csv", BillingCenterText(kAboveQuote)));
    h.PressUpdate();
    // 5.50 above the quote is now under the least of 6.00, so nothing is found.
    EXPECT_EQ(h.Label("lblFindings")->text(), "Findings: 0");

    // The next start finds them again; Restore Defaults and Cancel change nothing kept.
    h.window.reset();
    // With the window gone and the thresholds in memory set back to defaults, any 6.00 seen after
    // Open can only come from what the window stored.
    h.apps.Settings.Thresholds = FindingThresholds{};
    h.Open();
    EXPECT_EQ(h.apps.Settings.Thresholds.aboveQuoteMin, Currency::FromCents(600));
    EXPECT_DOUBLE_EQ(h.apps.Settings.Thresholds.weightMinShare, 0.25);
    dialog = OpenThresholds(h);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QDoubleSpinBox*>("spnAboveQuoteMin")->value(), 6.0);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    // Restore Defaults changes only the spin box, and Cancel throws that away, so the kept least
    // stays at 600 cents.
    buttons->button(QDialogButtonBox::RestoreDefaults)->click();
    EXPECT_EQ(dialog->findChild<QDoubleSpinBox*>("spnAboveQuoteMin")->value(), 5.0);
    buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(h.apps.Settings.Thresholds.aboveQuoteMin, Currency::FromCents(600));
    EXPECT_TRUE(h.dialogs.warnings.empty());
}

TEST(MainWindowFindings, SpoiltSettingsAreNamedAndTheDefaultsUsed) {
    WindowHarness h;
    const QString file = WindowSettingsFile();
    // The settings file must lie under the test's own folder, so writing it cannot touch a real
    // configuration.
    ASSERT_TRUE(file.startsWith(QString::fromStdString(h.dir.File("config"))));
    std::filesystem::create_directories(h.dir.File("config/tarnvale"));
    // Two values cannot be used, a word for a weight and a negative percent; AboveQuoteMin is
    // readable.
    h.dir.Write("config/tarnvale/window.ini",
                "[Findings]\nWeightMinLb=heavy\nAboveQuotePercent=-3\nAboveQuoteMin=7.5\n");
    h.Open();
    // One warning is expected for each bad key, in the order they appear in the file, and the
    // first also names the file.
    ASSERT_EQ(h.dialogs.warnings.size(), 2u);
    EXPECT_TRUE(h.dialogs.warnings[0].contains(file));
    EXPECT_TRUE(h.dialogs.warnings[0].contains("WeightMinLb=heavy"))
        << h.dialogs.warnings[0].toStdString();
    EXPECT_TRUE(h.dialogs.warnings[1].contains("AboveQuotePercent=-3"))
        << h.dialogs.warnings[1].toStdString();
    const FindingThresholds defaults;
    // Bad keys fall back to the defaults, while the readable AboveQuoteMin=7.5 is kept as 750
    // cents.
    EXPECT_EQ(h.apps.Settings.Thresholds.weightMinPounds, defaults.weightMinPounds);
    EXPECT_EQ(h.apps.Settings.Thresholds.aboveQuoteShare, defaults.aboveQuoteShare);
    EXPECT_EQ(h.apps.Settings.Thresholds.aboveQuoteMin, Currency::FromCents(750));
}

}  // namespace
}  // namespace tarnvale::test
