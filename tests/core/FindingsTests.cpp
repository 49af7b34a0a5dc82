// Findings: each kind built from a small file and store, shown in findings.csv and in the
// findings report, and absent when its cause is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "reconcile/ChargeFacts.h"
#include "run/FindingsCsv.h"
#include "run/ReportFileName.h"
#include "run/TApps.h"
#include "store/journal/RunJournal.h"
#include "tests/support/CarrierText.h"
#include "tests/support/MemoryPeak.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

using test::BillingCenterFile;
using test::JoinFields;
using test::TrackingSeed;

// A Billing Center charge line: one charge of a named description.
std::string Line(const std::string& track, const std::string& name, const std::string& charge,
                 const std::string& weight = "0", const std::string& type = "O",
                 const std::string& credit = "") {
    // Places each value at its field number in a 31-field line: 5 is the tracking number, 10 the
    // weight, 12 the charge's name, 28 the charge, 29 the credit, and 30 the line type.
    return JoinFields({{1, "0000X1234A"},
                       {2, "0000K98765"},
                       {3, "03/06/2010"},
                       {5, track},
                       {10, weight},
                       {11, "002"},
                       {12, name},
                       {13, "03/01/2010"},
                       {20, "Sample Receiver"},
                       {28, charge},
                       {29, credit},
                       {30, type}},
                      31);
}

// Every order is dated 1 March 2010 at 10:00, with the given pounds and 0 ounces.
TrackingSeed Order(int64_t key, const std::string& track, const std::string& cost,
                   int64_t pounds = 0) {
    return {key, track, "2010-03-01 10:00:00", cost, pounds, 0};
}

// Binary mode keeps the "\r\n" line ends that the CSV search relies on.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs pdftotext with layout kept, writing to stdout. If the pipe cannot be started, the result is
// empty text.
std::string PdfText(const std::string& pdf) {
    std::string text;
    FILE* pipe = popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// The earlier file's run gives a later run billings to compare against; for example, 1ZA billed
// 10.00 in run 1 and again here.
struct Case {
    const char* name;
    std::vector<TrackingSeed> store;
    std::vector<std::string> earlierFile;  // applied first, as a journaled run; empty for none
    std::vector<std::string> file;
    const char* kind;      // as findings.csv names it
    const char* expected;  // the CSV line starts with the kind and holds this text
    bool present;
    const char* shown = "";  // what the findings report shows of it
};

class FindingsTest : public ::testing::TestWithParam<Case> {};

// The clock is fixed at noon on 4 July 2010, and weights are updated. An earlier file, when given,
// runs first without a report, so it stands in the journal as an earlier run.
TEST_P(FindingsTest, ShowsInCsvAndReportOnlyWithItsCause) {
    const Case& c = GetParam();
    test::TempDir dir;
    TApps apps;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2010, 7, 4), 12, 0, 0}; };
    apps.Settings.JournalFile = dir.File("journal.db");
    apps.Settings.UpdateWeight = true;
    apps.OpenStore(test::CreateStore(dir.File("store.db"), c.store));
    if (!c.earlierFile.empty()) {
        apps.Settings.WriteReport = false;
        apps.Settings.DataFile = dir.Write("earlier.csv", BillingCenterFile(c.earlierFile));
        apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
        apps.ProcessFile();
    }
    apps.Settings.WriteReport = true;
    apps.Settings.ReportFile = dir.File("report.pdf");
    apps.Settings.DataFile = dir.Write("data.csv", BillingCenterFile(c.file));
    apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
    apps.ProcessFile();

    WriteFindingsCsv(apps.LastFindings(), dir.File("findings.csv"));
    const std::string csv = ReadAll(dir.File("findings.csv"));
    // The prefix needs a preceding line break, so only whole lines that begin with the kind are
    // matched; the CSV's first line is never taken.
    const std::string prefix = std::string("\r\n") + c.kind + ",";
    bool found = false;
    for (size_t at = csv.find(prefix); at != std::string::npos; at = csv.find(prefix, at + 1)) {
        // The line runs from just after "\r\n" up to the next "\r\n", without either break.
        const std::string line = csv.substr(at + 2, csv.find("\r\n", at + 2) - at - 2);
        found = found || line.find(c.expected) != std::string::npos;
    }
    // Comparing against `present` means the absence cases check that no line of this kind holds
    // the text.
    EXPECT_EQ(found, c.present) << csv;

    // The findings report exists only when something asks for action, and tells the same.
    const std::string pdf = FindingsReportFileName(dir.File("report.pdf"));
    // A findings count above zero must coincide with the findings PDF existing, and zero findings
    // with its absence.
    const bool actionable = apps.LastFindingsCount() > 0;
    ASSERT_EQ(std::ifstream(pdf).good(), actionable);
    if (actionable) {
        EXPECT_EQ(apps.LastFindingsReport(), pdf);
        const std::string text = PdfText(pdf);
        EXPECT_NE(text.find("Findings"), std::string::npos) << text;
        if (c.present) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        }
    }
}

// Worked thresholds: 16.00 against a quote of 10.00 is 6.00 and 60 % above, which is a finding.
// 4.00 above, even at 40 %, is none, and neither is 9.00 above a 50.00 quote, which is only 18 %.
// Weight from 5 to 7 lb is a finding; 5 to 5.5 lb and 20 to 21.5 lb (7.5 %) are not. Fuel
// Surcharge 1.00 + 2.00 = 3.00 is 20.0 % of the file's 12 + 1 + 2 = 15.00.
const Case kCases[] = {
    {"BilledAgainByAnEarlierFile",
     {Order(7, "1ZA", "9.00"), Order(8, "1ZB", "4.00")},
     {Line("1ZA", "Ground", "10.00")},
     {Line("1ZA", "Ground", "10.00"), Line("1ZB", "Ground", "5.00")},
     "billed again",
     "1ZA,7,10.0000,",
     true,
     "billed 10.00 here and 10.00 in run 1"},
    {"NotBilledAgainWhenTheEarlierFileBilledOthers",
     {Order(7, "1ZA", "9.00"), Order(8, "1ZC", "4.00")},
     {Line("1ZC", "Ground", "10.00")},
     {Line("1ZA", "Ground", "10.00")},
     "billed again",
     "1ZA",
     false},
    {"SameChargeTwiceInOneFile",
     {Order(7, "1ZA", "11.00")},
     {},
     {Line("1ZA", "Ground", "10.00"), Line("1ZA", "Fuel Surcharge", "1.00"),
      Line("1ZA", "Fuel Surcharge", "1.00")},
     "billed again",
     "1ZA,7,1.0000,",
     true,
     "\"Fuel Surcharge\" of 1.00 billed 2 times"},
    {"SameNameOtherAmountIsNoRepeat",
     {Order(7, "1ZA", "11.00")},
     {},
     {Line("1ZA", "Ground", "10.00"), Line("1ZA", "Fuel Surcharge", "1.00"),
      Line("1ZA", "Fuel Surcharge", "1.10")},
     "billed again",
     "1ZA",
     false},
    {"WeightCorrectedUpward",
     {Order(7, "1ZW", "10.00", 5)},
     {},
     {Line("1ZW", "Ground", "10.00", "7")},
     "weight corrected upward",
     "1ZW,7,",
     true,
     "billed 7.00 lb, the store held 5.00 lb before the run"},
    {"WeightHalfAPoundUpIsNoFinding",
     {Order(7, "1ZW", "10.00", 5)},
     {},
     {Line("1ZW", "Ground", "10.00", "5.5")},
     "weight corrected upward",
     "1ZW",
     false},
    {"WeightUpByLessThanTenPercentIsNoFinding",
     {Order(7, "1ZW", "10.00", 20)},
     {},
     {Line("1ZW", "Ground", "10.00", "21.5")},
     "weight corrected upward",
     "1ZW",
     false},
    {"BilledFarAboveTheQuote",
     {Order(7, "1ZQ", "10.00")},
     {},
     {Line("1ZQ", "Ground", "16.00")},
     "billed far above the quote",
     "1ZQ,7,6.0000,",
     true,
     "billed 16.00 against a quote of 10.00"},
    {"FourDollarsAboveIsNoFinding",
     {Order(7, "1ZQ", "10.00")},
     {},
     {Line("1ZQ", "Ground", "14.00")},
     "billed far above the quote",
     "1ZQ",
     false},
    {"AboveByLessThanTwentyPercentOfALargeQuoteIsNoFinding",
     {Order(7, "1ZQ", "50.00")},
     {},
     {Line("1ZQ", "Ground", "59.00")},
     "billed far above the quote",
     "1ZQ",
     false},
    {"AdjustmentWithItsReason",
     {Order(7, "1ZJ", "10.00")},
     {},
     {Line("1ZJ", "Ground", "10.00"), Line("1ZJ", "Address Correction", "", "0", "A", "12.00")},
     "adjustment",
     "Address Correction,1ZJ,7,12.0000,",
     true,
     "adjustment of 12.00: Address Correction"},
    {"NoAdjustmentLineNoAdjustmentFinding",
     {Order(7, "1ZJ", "10.00")},
     {},
     {Line("1ZJ", "Ground", "10.00")},
     "adjustment",
     "1ZJ",
     false},
    {"ChargesByDescription",
     {Order(7, "1ZA", "15.00")},
     {},
     {Line("1ZA", "Ground", "12.00"), Line("1ZA", "Fuel Surcharge", "1.00"),
      Line("1ZB", "Fuel Surcharge", "2.00")},
     "charges by description",
     "Fuel Surcharge,,,3.0000,",
     true,
     "2 lines, 3.00, 20.0 % of the file's 15.00"},
    {"NoLineOfADescriptionNoSummaryOfIt",
     {Order(7, "1ZA", "12.00")},
     {},
     {Line("1ZA", "Ground", "12.00")},
     "charges by description",
     "Fuel Surcharge",
     false},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Kinds, FindingsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal written before billings were kept still serves: a run reads no earlier billings
// from it, and its next writing run gives it the table.
TEST(FindingsJournal, JournalWithoutBillingsKeepsWorking) {
    // The journal's Billed table is dropped after the first run, so it looks like a journal from
    // before billings were kept.
    SQLITE_STORE_ONLY("a journal file from before billings were kept");
    test::TempDir dir;
    TApps apps;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Settings.JournalFile = dir.File("journal.db");
    apps.Settings.WriteReport = false;
    apps.OpenStore(test::CreateStore(dir.File("store.db"), {Order(7, "1ZA", "9.00")}));
    apps.Settings.DataFile =
        dir.Write("a.csv", BillingCenterFile({Line("1ZA", "Ground", "10.00")}));
    apps.ProcessFile();
    // Run 1's billing of 1ZA at 10.00 is lost with the table.
    test::ExecuteSql(dir.File("journal.db"), "DROP TABLE Billed");

    apps.Settings.DataFile =
        dir.Write("b.csv", BillingCenterFile({Line("1ZA", "Ground", "11.00")}));
    // A report-only run of b.csv finds nothing billed before, and it must not throw on the missing
    // table.
    apps.Settings.ReportOption = ReportOption::ReportOnly;
    ASSERT_NO_THROW(apps.ProcessFile());
    EXPECT_EQ(apps.LastFindingsCount(), 0);
    apps.Settings.ReportOption = ReportOption::UpdateData;
    // The updating run of b.csv gives the journal its table again and records 1ZA at 11.00.
    ASSERT_NO_THROW(apps.ProcessFile());
    apps.Settings.DataFile =
        dir.Write("c.csv", BillingCenterFile({Line("1ZA", "Ground", "12.00")}));
    apps.ProcessFile();
    // c.csv's 1ZA is now billed again, against b.csv's run. The evidence names run 2, because run
    // 1's billing was dropped.
    ASSERT_EQ(apps.LastFindingsCount(), 1);
    EXPECT_EQ(apps.LastFindings().front().kind, FindingKind::BilledAgain);
    EXPECT_NE(apps.LastFindings().front().evidence.find("in run 2"), std::string::npos);
}

// The shipments a run bills, as its journal keeps them (number and amount), sorted.
std::vector<std::pair<std::string, int64_t>> JournaledBillings(const std::string& store,
                                                               const std::string& journalFile) {
    // Passing a content that no file has makes every journaled run's billings count as another
    // file's. They are sorted by number, then amount.
    const StoreJournal journal = JournalOfStore(store, journalFile);
    std::vector<std::pair<std::string, int64_t>> billed;
    for (const PriorBilling& prior :
         journal.journal->BillingsOfOtherFiles(journal.identity, "no such content"))
        billed.emplace_back(prior.shipment.trackNbr, prior.shipment.amount);
    std::sort(billed.begin(), billed.end());
    return billed;
}

// A run lists the shipments it bills for the journal beside the store's writes when it has
// memory to spare, else after them, a piece at a time. Both give the journal the same rows: one
// a number, its amounts added, across the pieces they go in.
TEST(FindingsJournal, BilledShipmentsJournaledAlikeListedBesideTheWritesOrAfter) {
    std::vector<TrackingSeed> orders;
    std::vector<std::string> lines;
    int64_t total = 0;
    // 9000 shipments of two lines each. Shipments with i divisible by 4 have no order in the
    // store.
    constexpr int kShipments = 9000;  // more than two pieces
    for (int i = 0; i < kShipments; ++i) {
        char track[32];
        std::snprintf(track, sizeof track, "1ZS%06d", i);
        if (i % 4 != 0) orders.push_back(Order(1000 + i, track, "1.00"));  // else missing
        // The Ground charge is 1.00 plus i mod 977 cents; for example, i = 5 gives 1.05.
        const int cents = 100 + i % 977;
        const std::string charge = std::to_string(cents / 100) + "." +
                                   (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
        lines.push_back(Line(track, "Ground", charge));
        lines.push_back(Line(track, "Fuel Surcharge", "0.25"));
        // Each shipment adds its charge plus the 0.25 surcharge, in ten-thousandths. For i = 0
        // that is 10000 + 2500 = 12500.
        total += cents * 100 + 2500;
    }
    auto run = [&](const test::TempDir& dir) {
        TApps apps;
        apps.Regional = RegionalSettings::UnitedStates();
        apps.Settings.JournalFile = dir.File("journal.db");
        apps.Settings.WriteReport = false;
        const std::string store = test::CreateStore(dir.File("store.db"), orders);
        apps.OpenStore(store);
        apps.Settings.DataFile = dir.Write("a.csv", BillingCenterFile(lines));
        apps.ProcessFile();
        EXPECT_TRUE(apps.LastRunCommitted());
        return JournaledBillings(store, dir.File("journal.db"));
    };
    test::TempDir small;
    // This run happens before the memory peak is raised; the second run happens after it.
    const auto listedAfter = run(small);
    test::RaiseMemoryPeak();
    test::TempDir spare;
    const auto listedBeside = run(spare);

    // One row per shipment: the two lines of a number are summed into one amount. Shipments
    // missing from the store are journaled too.
    ASSERT_EQ(listedAfter.size(), size_t{kShipments});
    // 1ZS000000 has i = 0, so it is missing from the store, yet it comes first.
    EXPECT_EQ(listedAfter.front().first, "1ZS000000");
    int64_t sum = 0;
    for (const auto& [track, amount] : listedAfter)
        sum += amount;
    EXPECT_EQ(sum, total);
    EXPECT_EQ(listedBeside, listedAfter);
}

// Facts gathered two ways are the same, field by field.
void ExpectSameFacts(const FileChargeFacts& got, const FileChargeFacts& expected) {
    ASSERT_EQ(got.byName.size(), expected.byName.size());
    for (size_t i = 0; i < got.byName.size(); ++i) {
        EXPECT_EQ(got.byName[i].name, expected.byName[i].name);
        EXPECT_EQ(got.byName[i].lines, expected.byName[i].lines);
        EXPECT_EQ(got.byName[i].total, expected.byName[i].total);
    }
    EXPECT_EQ(got.fileTotal, expected.fileTotal);
    ASSERT_EQ(got.repeats.size(), expected.repeats.size());
    for (size_t i = 0; i < got.repeats.size(); ++i) {
        EXPECT_EQ(got.repeats[i].trackNbr, expected.repeats[i].trackNbr);
        EXPECT_EQ(got.repeats[i].chargeName, expected.repeats[i].chargeName);
        EXPECT_EQ(got.repeats[i].amount, expected.repeats[i].amount);
        EXPECT_EQ(got.repeats[i].times, expected.repeats[i].times);
    }
    ASSERT_EQ(got.adjustments.size(), expected.adjustments.size());
    for (size_t i = 0; i < got.adjustments.size(); ++i) {
        EXPECT_EQ(got.adjustments[i].trackNbr, expected.adjustments[i].trackNbr);
        EXPECT_EQ(got.adjustments[i].amount, expected.adjustments[i].amount);
    }
}

// The facts gathered on the follower's thread are those of the rows the loop consolidated, and
// only those, wherever the loop stopped.
TEST(ChargeFactsFollowerTest, GathersWhatTheLoopConsolidatedWhereverItStopped) {
    // Each tracking number covers 6 rows, so each of the 3 names appears twice with the same
    // amount, which makes repeats. Every 97th row is an adjustment.
    RawChargeTable file;
    const char* names[] = {"Ground", "Fuel Surcharge", "Residential Surcharge"};
    const char* amounts[] = {"$7.25", "$1.88", "$1.88", "$0.45"};
    for (int i = 0; i < 10000; ++i) {
        RawFields fields{};
        const std::string track = "1Z" + std::to_string(100000 + i / 6);  // copied by Append
        fields[static_cast<size_t>(RawColumn::TrackNbr)] = track;
        fields[static_cast<size_t>(RawColumn::ChargeName)] = names[i % 3];
        fields[static_cast<size_t>(RawColumn::Charge)] = amounts[i / 6 % 4];
        fields[static_cast<size_t>(RawColumn::Credit)] = "($1.10)";
        fields[static_cast<size_t>(RawColumn::Type)] = i % 97 == 0 ? "A" : "O";
        file.Append(fields);
    }
    ConversionContext context;
    context.kind = FileKind::BillingCenter;
    // Stops at the end, in the middle, on 4096, and near or at the start. Each stop must give
    // exactly the facts of the rows before it.
    for (const size_t stop : {size_t{10000}, size_t{6001}, size_t{4096}, size_t{3}, size_t{0}}) {
        SCOPED_TRACE(stop);
        ChargeFactsGatherer alone(file, context);
        for (size_t i = 0; i < stop; ++i)
            alone.Add(file.Row(i), i);
        const FileChargeFacts expected = alone.Finish();
        ChargeFactsFollower follower(file, context);
        // Consolidated takes a count of rows done: Consolidated(i) means rows 0 to i-1 are
        // consolidated, matching the gatherer's rows below `stop`.
        for (size_t i = 1; i <= stop; ++i)
            follower.Consolidated(i);
        const FileChargeFacts followed = follower.Finish(stop);
        ExpectSameFacts(followed, expected);
        if (stop == 10000) {
            EXPECT_EQ(followed.byName.size(), 3u);
            EXPECT_FALSE(followed.repeats.empty());
            EXPECT_FALSE(followed.adjustments.empty());
        }
    }
    // A run stopped before its end drops the follower unfinished, which must not hang.
    ChargeFactsFollower dropped(file, context);
    // The follower is destroyed without Finish while its thread may still be taking rows.
    dropped.Consolidated(5000);
}

// The loop lets rows go behind the follower's thread, as a run does: the facts, repeats found
// far apart and in other letter case included, are those of the whole file kept in memory.
TEST(ChargeFactsFollowerTest, RowsLetGoBehindTheThreadLeaveTheFactsAsTheyWere) {
    // 70,000 rows. Repeats fall at i = 50000, 51000, ..., 69000, which makes 20.
    constexpr size_t kRows = 70000;  // several of the table's blocks
    RawChargeTable kept, released;
    for (size_t i = 0; i < kRows; ++i) {
        RawFields fields{};
        // Every 1000th line repeats, 50,000 lines later and in lower case, a charge of an early
        // line; the rest are all different.
        const bool repeat = i >= 50000 && i % 1000 == 0;
        // A repeat copies shipment i - 50000, so its name and amount, which both depend on the
        // shipment, match the early line.
        const size_t shipment = repeat ? i - 50000 : i;
        std::string track = "1ZXYZ" + std::to_string(1000000 + shipment);
        if (repeat) track = "1zxyz" + std::to_string(1000000 + shipment);
        const std::string amount = "$" + std::to_string(1 + shipment % 40) + ".25";
        fields[static_cast<size_t>(RawColumn::TrackNbr)] = track;
        fields[static_cast<size_t>(RawColumn::ChargeName)] = shipment % 2 ? "Ground" : "Fuel";
        fields[static_cast<size_t>(RawColumn::Charge)] = amount;
        fields[static_cast<size_t>(RawColumn::Type)] = "O";
        kept.Append(fields);
        released.Append(fields);
    }
    ConversionContext context;
    context.kind = FileKind::BillingCenter;
    ChargeFactsGatherer alone(kept, context);
    for (size_t i = 0; i < kRows; ++i)
        alone.Add(kept.Row(i), i);
    const FileChargeFacts expected = alone.Finish();
    ASSERT_EQ(expected.repeats.size(), 20u);

    ChargeFactsFollower follower(released, context);
    bool letGo = false;
    // Every 4096 rows, once past 8192, the loop waits until the follower has taken up to 8192 rows
    // back, then releases the rows it has taken. The first wait, at 12288, waits for 4096.
    for (size_t i = 1; i <= kRows; ++i) {
        follower.Consolidated(i);
        if (i % 4096 == 0) {
            if (i > 8192) follower.WaitTaken(i - 8192);
            // `letGo` records whether any release freed rows; it must happen at least once for the
            // test to mean anything.
            letGo = released.ReleaseBefore(follower.Taken()) || letGo;
        }
    }
    const FileChargeFacts followed = follower.Finish(kRows);
    EXPECT_TRUE(letGo);
    ExpectSameFacts(followed, expected);
    for (const FileChargeFacts::RepeatedCharge& repeat : followed.repeats)
        EXPECT_EQ(repeat.times, 2);
    // The repeat is reported with the first line's upper-case text, not the lower-case text of the
    // repeating line.
    EXPECT_EQ(followed.repeats.front().trackNbr, "1ZXYZ1000000");  // the first line's text
}

}  // namespace
}  // namespace tarnvale
