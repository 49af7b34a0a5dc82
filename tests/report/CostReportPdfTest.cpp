// The PDF file itself, read back with poppler's tools: document information, embedded fonts,
// page count and text; and whole runs that end with the report.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "PdfReadBack.h"
#include "ReportTestData.h"
#include "report/CostReportLayout.h"
#include "report/engine/PageRenderer.h"
#include "report/engine/Pagination.h"
#include "report/engine/PdfDevice.h"
#include "run/TApps.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestStore.h"

namespace tarnvale::test {
namespace {

// Runs pdfinfo with its errors folded into the output and takes the rest of the line after
// "Field:" and its blanks, so "Pages:    3" gives "3"; a field that is not printed, or an error
// message in place of the listing, gives an empty string, so the comparison fails rather than
// throws.
std::string Info(const std::string& pdf, const std::string& field) {
    const std::string info = Shell("pdfinfo '" + pdf + "' 2>&1");
    std::smatch match;
    if (!std::regex_search(info, match, std::regex(field + ":\\s+([^\\n]*)"))) return "";
    return match[1];
}

// Builds a second report from the same tables and kind and asks the pagination for its count, so
// the PDF's page count is checked against the layout rather than against a fixed number.
int LaidOutPageCount(const ResultTables& tables, FileKind kind = FileKind::BillingCenter) {
    auto report = BuildCostReport(Inputs(tables, kind));
    return report::Paginate(*report).PageCount();
}

// Every font the file uses is embedded: the "emb" column says "yes" on every row.
void ExpectFontsEmbedded(const std::string& pdf) {
    // pdffonts prints two heading lines, then one row per font; each later row must hold two
    // neighbouring "yes" columns.
    const std::string fonts = Shell("pdffonts '" + pdf + "'");
    std::istringstream lines(fonts);
    std::string line;
    int rows = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2 || line.empty()) continue;  // the heading and its underline
        ++rows;
        EXPECT_NE(line.find(" yes yes "), std::string::npos) << line;
    }
    // At least three rows, so an empty or unreadable listing cannot pass the loop without checking
    // anything.
    EXPECT_GE(rows, 3);
}

// Each test gets its own temporary folder and empty result tables, which it fills before building
// the inputs.
class CostReportPdf : public ::testing::Test {
  protected:
    TempDir dir;
    ResultTables tables;
};

TEST_F(CostReportPdf, DocumentInformationFontsAndText) {
    // Amounts are in hundredths, as the expected texts show: 1234567 reads "12,345.67", its sum
    // with the 800 below reads "12,353.67", and 1200000 less 1234567 reads as the negative
    // "(345.67)".
    tables.mdsUPS.Add(Shipment(1001, "12345A", "1ZB54842A571C1C75B", 1234567, 1200000,
                               "Fj\xF6rd Outfitters"));  // Windows-1252, as read from a file
    tables.mdsUPS.Add(Shipment(1002, "12345A", "1Z14961EE926D77BB1", 800, 700));
    tables.mdsMiss.Add(Shipment(-1, "12345A", "1ZMISSING000000001", 990, 0));
    // The adjustment's 300 and 1200000 add up to 1200300, which is expected to read "12,003.00".
    tables.mdsAdjmnts.Add(Adjustment(1001, "1ZB54842A571C1C75B", 300, 1200000));
    const std::string pdf = dir.File("report.pdf");
    PrintAndSaveReport(Inputs(tables), pdf);

    EXPECT_EQ(Info(pdf, "Title"), "Tarnvale Report");
    EXPECT_EQ(Info(pdf, "Author"), "Brindlecote, Inc.");
    EXPECT_EQ(Info(pdf, "Pages"), std::to_string(LaidOutPageCount(tables)));
    // Letter on its side: 792 points wide by 612 high.
    EXPECT_EQ(Info(pdf, "Page size"), "792.003 x 612 pts (letter)");
    ExpectFontsEmbedded(pdf);

    // -layout keeps the texts of one printed line together, so a label and its value such as "Nbr
    // of Shipments: 2" can be found as one string.
    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    for (const char* expected : {"Tarnvale",
                                 "2 Shipments",
                                 "Shipments",
                                 "Order #",
                                 "Tracking Nbr",
                                 "OM Cost",
                                 "1ZB54842A571C1C75B",
                                 "Fjörd Outfitters",
                                 "12,345.67",
                                 "(345.67)",
                                 "03-05-2009",
                                 "Nbr of Shipments: 2",
                                 "12,353.67",
                                 "Missing Orders",
                                 "1ZMISSING000000001",
                                 "Nbr of Missing Orders: 1",
                                 "Returns",
                                 "Nbr of Returns: 0",
                                 "Adjustments",
                                 "Adj. Cost",
                                 "12,003.00",
                                 "Sample Shop",
                                 "Acct Nbr: 12345A",
                                 "Tarnvale Report",
                                 "Mar, 05 2009 - 02:07 pm",
                                 "Page 1 of 1"}) {
        // Each text may be anywhere in the output, and a failure names the text that is missing.
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    // Ligatures are off, so words read back letter by letter.
    EXPECT_EQ(text.find("\xEF\xAC\x81"), std::string::npos);
}

// Returns are added after the shipments, so the report runs well past eight pages and its last
// page can be checked on its own.
TEST_F(CostReportPdf, PageCountOfALongReport) {
    FillShipments(tables, 150, 3);
    for (int i = 0; i < 30; ++i)
        tables.mdsRtns.Add(Shipment(i, "A", "1ZR" + std::to_string(i), 1, 2));
    const std::string pdf = dir.File("long.pdf");
    PrintAndSaveReport(Inputs(tables), pdf);
    const int pages = LaidOutPageCount(tables);
    EXPECT_GT(pages, 8);
    EXPECT_EQ(Info(pdf, "Pages"), std::to_string(pages));
    // Passing the same number to -f and -l extracts only the last page, so both the "Page N of N"
    // footer and the closing adjustments total must be found there.
    const std::string last = Shell("pdftotext -layout -f " + std::to_string(pages) + " -l " +
                                   std::to_string(pages) + " '" + pdf + "' -");
    EXPECT_NE(last.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)),
              std::string::npos);
    EXPECT_NE(last.find("Nbr of Adjustments: 0"), std::string::npos);
}

// The file is written by our own PDF writer: its structure must hold for any reader (qpdf
// checks every object, offset and stream), and every font must be embedded, subset and
// mapped to Unicode, so that the text can be searched.
TEST_F(CostReportPdf, LongReportIsWellFormedAndEveryFontSubsetAndSearchable) {
    FillShipments(tables, 150, 3);
    ReportInputs inputs = Inputs(tables);
    // A company name in Greek and Chinese puts characters into the file that need more faces than
    // the report's own three.
    inputs.company = "Ελληνικά Είδη Δώρων 北京贸易";
    const std::string pdf = dir.File("long.pdf");
    PrintAndSaveReport(inputs, pdf);

    // popen gives only the output, so the exit status is echoed after it; both the success message
    // and status 0 are required.
    const std::string check = Shell("qpdf --check '" + pdf + "' 2>&1; echo \"exit $?\"");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    EXPECT_NE(check.find("exit 0"), std::string::npos) << check;

    // tail drops the two heading lines, so every line that is left is a font row and must read yes
    // for the three columns after the type.
    std::istringstream fonts(Shell("pdffonts '" + pdf + "' | tail -n +3"));
    int rows = 0;
    for (std::string line; std::getline(fonts, line); ++rows) {
        EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
        EXPECT_EQ(line[6], '+') << line;  // a subset's name: six capitals and a plus
    }
    EXPECT_GE(rows, 4);  // the report's three faces and the CJK fallback

    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    // The mixed-script name must come back from the text layer exactly as it was given.
    EXPECT_NE(text.find("Ελληνικά Είδη Δώρων 北京贸易"), std::string::npos) << text.substr(0, 2000);
}

// A write that fails while the pages are written (here a full disk) ends the report at once,
// naming the reason, rather than after every page has been laid out.
TEST_F(CostReportPdf, WriteErrorMidFileEndsTheReportWithItsReason) {
    // A report long enough to have many pages, driven by hand: paginate, render page by page, and
    // draw each page into a device.
    FillShipments(tables, 3000, 3);
    auto report = BuildCostReport(Inputs(tables));
    const report::Pagination pagination = report::Paginate(*report);
    report::PageRenderer renderer(*report, pagination);
    // /dev/full opens for writing but refuses every write for lack of space.
    std::unique_ptr<FILE, int (*)(FILE*)> full(std::fopen("/dev/full", "w"), std::fclose);
    ASSERT_TRUE(full);
    report::PdfDevice device(full.get(), report->page, {"T", "A", "C"}, report->fonts);
    report::Page page;
    int drawn = 0;
    try {
        // Next fills the page and returns false once every page has been given.
        while (renderer.Next(page)) {
            device.Draw(page);
            ++drawn;
        }
        device.Finish();
        // Reaching this point means that neither drawing nor finishing reported the full disk.
        FAIL() << "no error";
    } catch (const report::OutputError& error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
            << error.what();
    }
    // Fewer pages were drawn than the report holds, so the error stopped the writing early and did
    // not wait until every page had been written.
    EXPECT_LT(drawn, pagination.PageCount() - 1);
}

TEST_F(CostReportPdf, ReplacesAnExistingFile) {
    // A file of another kind already stands at the report's path.
    const std::string pdf = dir.Write("same.pdf", "not a pdf");
    PrintAndSaveReport(Inputs(tables), pdf);
    // Empty tables still give one page, and the stale content is gone.
    EXPECT_EQ(Info(pdf, "Pages"), "1");
    // The report's ".part" sibling must not be left behind once the report is saved.
    EXPECT_FALSE(std::filesystem::exists(pdf + ".part"));
}

// There was a bug where the temporary file was opened by its fixed name "REPORT.part": a link
// planted there made the report overwrite the link's target, and a name long enough for the
// report but not for the suffix failed the report.
TEST_F(CostReportPdf, TemporaryFileIsFreshAndNothingAtItsNameIsFollowedOrReplaced) {
    namespace fs = std::filesystem;
    // This file must still read "kept" after every case, whatever was planted.
    const std::string victim = dir.Write("victim.txt", "kept");
    struct Case {
        const char* name;
        std::string report;
        std::function<void(const std::string& part)> plant;
    };
    // The third name is 250 characters plus ".pdf", 254 in all, within the usual 255-byte limit
    // for a file name; with ".part" added it becomes 259 and goes past it.
    const std::vector<Case> cases = {
        {"link at the temporary name", dir.File("linked.pdf"),
         [&](const std::string& part) { fs::create_symlink(victim, part); }},
        {"file at the temporary name", dir.File("left.pdf"),
         [&](const std::string& part) { std::ofstream(part) << "kept"; }},
        {"name too long only for the suffix", dir.File(std::string(250, 'r') + ".pdf"),
         [](const std::string&) {}},
    };
    // Counts the folder's entries, so a new entry shows up as a difference.
    auto entries = [&] { return std::distance(fs::directory_iterator(dir.Path()), {}); };
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string part = c.report + ".part";
        c.plant(part);
        // Counted after planting, so the planted entry appears in both counts.
        const auto entriesBefore = entries();
        PrintAndSaveReport(Inputs(tables), c.report);
        // symlink_status makes a link at the report's path fail this check instead of being
        // followed to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.report)));
        EXPECT_EQ(Info(c.report, "Pages"), "1");
        EXPECT_EQ(read(victim), "kept");
        std::error_code error;
        // The overload with an error code reports a name too long to look up as absent instead of
        // throwing; a planted entry must be left as it was.
        if (fs::exists(fs::symlink_status(part, error))) {
            // Only the first case's name starts with 'l', and only that case planted a link, which
            // must still be a link.
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(part)), c.name[0] == 'l');
            EXPECT_EQ(read(part), "kept");
        }
        // The report is the one new entry of the folder: no temporary file is left behind.
        EXPECT_EQ(entries(), entriesBefore + 1);
    }
}

TEST_F(CostReportPdf, UnwritablePathThrowsAndLeavesNothing) {
    // The folder "gone" does not exist, so the file cannot be created.
    const std::string pdf = dir.File("gone/report.pdf");
    try {
        PrintAndSaveReport(Inputs(tables), pdf);
        FAIL() << "no error";
    } catch (const ReportError& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos)
            << error.what();
    }
    // The failed report must not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(dir.File("gone")));
}

// A Billing Center download: three heading lines, then one charge line per shipment.
std::string BillingCenterLine(const std::string& track, const std::string& charge,
                              const std::string& customer) {
    // The 30 comma-separated fields stay empty except for the ones set below; the charge goes in
    // field 27.
    std::string fields[30];
    fields[0] = "12345A";
    fields[1] = "INV1";
    fields[2] = "2009-03-05";
    fields[4] = track;
    fields[9] = "2";
    fields[10] = "5";
    fields[11] = "Ground";
    fields[12] = "2009-03-05";
    fields[19] = customer;
    fields[22] = "Anytown";
    fields[23] = "OH";
    fields[24] = "12345";
    fields[27] = charge;
    fields[28] = "0";
    fields[29] = "O";
    std::string line;
    for (int i = 0; i < 30; ++i)
        line += (i ? "," : "") + fields[i];
    // Each line ends with CR LF, like the heading lines in SetUp.
    return line + "\r\n";
}

class CostReportRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The store knows two tracking numbers, with costs 8.00 and 5.00; the third charge in the
        // file matches neither.
        store = CreateStore(dir.File("store.db"), {{501, "1ZKNOWN0001", "2009-03-04", "8.00"},
                                                   {502, "1ZKNOWN0002", "2009-03-04", "5.00"}});
        // Three heading lines come before the charge lines.
        std::string file = "Download Invoice Data\r\nline 2\r\nline 3\r\n";
        file += BillingCenterLine("1ZKNOWN0001", "7.25", "Jane Doe");
        file += BillingCenterLine("1ZKNOWN0002", "6.10", "John Roe");
        file += BillingCenterLine("1ZUNKNOWN01", "9.90", "Nobody Known");
        apps.OpenStore(store);
        apps.ReadCompanyName();
        apps.Settings.DataFile = dir.Write("bill.csv", file);
        // The kind is detected from the file that was just written, so DataFile must be set first.
        apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
        apps.Settings.Display = &progress;
        apps.Regional = RegionalSettings::UnitedStates();
        // A fixed clock keeps the printed time, "12:05 am", the same from run to run.
        apps.Clock = [] { return Moment(0, 5); };
    }

    TempDir dir;
    std::string store;
    TApps apps;
    RecordingProgress progress;
};

// The numbers follow from the store and file: 8.00 − 7.25 = 0.75, 5.00 − 6.10 = (1.10), 7.25 +
// 6.10 = 13.35, and the unknown 9.90 shows as (9.90).
TEST_F(CostReportRun, RunEndsWithTheReport) {
    apps.Settings.ReportFile = dir.File("bill_report.pdf");
    apps.ProcessFile();
    ASSERT_FALSE(apps.LastReportError()) << *apps.LastReportError();
    // Printing the report is the last status of the run.
    EXPECT_EQ(progress.statuses.back(), "Printing and saving the Tarnvale report...");
    const std::string pdf = apps.Settings.ReportFile;
    EXPECT_EQ(Info(pdf, "Title"), "Tarnvale Report");
    EXPECT_EQ(Info(pdf, "Pages"), std::to_string(LaidOutPageCount(apps.Tables)));
    ExpectFontsEmbedded(pdf);
    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    for (const char* expected :
         {"2 Shipments", "1ZKNOWN0001", "Jane Doe", "7.25", "0.75", "(1.10)", "Nbr of Shipments: 2",
          "13.35", "Sample Shop", "Acct Nbr: 12345A", "Mar, 05 2009 - 12:05 am", "1ZUNKNOWN01",
          "Nbr of Missing Orders: 1", "(9.90)"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

// The run's changes are committed before the report is written, so a report that cannot be saved
// is reported without undoing them.
TEST_F(CostReportRun, ReportThatCannotBeWrittenIsReportedAfterTheCommit) {
    apps.Settings.ReportFile = dir.File("no-such-folder/bill_report.pdf");
    apps.ProcessFile();
    EXPECT_TRUE(apps.LastRunCommitted());
    ASSERT_TRUE(apps.LastReportError());
    EXPECT_NE(apps.LastReportError()->find("No such file or directory"), std::string::npos);
    // The billed costs are in the store all the same.
    EXPECT_EQ(ReadTracking(store).at(0).Cost, "7.25");
}

}  // namespace
}  // namespace tarnvale::test
