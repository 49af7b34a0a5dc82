// Pages laid out on a second thread: the same pages in the same order as one thread lays out,
// and a failure or a stop on either side ends the report cleanly.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReportTestData.h"
#include "report/CostReport.h"
#include "report/CostReportLayout.h"
#include "report/engine/PageStream.h"
#include "tests/support/TestStore.h"

namespace tarnvale::test {
namespace {

// What a page shows, item by item, to compare two layouts of it.
std::vector<std::string> Shown(const report::Page& page) {
    // Reduces a page to strings: its number and count, each text's name, content, position and
    // glyph count, then its line and rect counts and run text, so two layouts compare item by
    // item.
    std::vector<std::string> shown{std::to_string(page.number) + "/" + std::to_string(page.count)};
    for (const auto& text : page.texts) {
        shown.push_back(std::string(text.name) + "=" + text.text + "@" +
                        std::to_string(text.box.left) + "," + std::to_string(text.box.top) + " " +
                        std::to_string(text.glyphEnd - text.glyphBegin));
    }
    shown.push_back(std::to_string(page.lines.size()) + " lines " +
                    std::to_string(page.rects.size()) + " rects " + page.runText);
    return shown;
}

class PageStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Enough shipments and returns for more than ten pages.
        FillShipments(tables, 400, 5);
        for (int i = 0; i < 40; ++i)
            tables.mdsRtns.Add(Shipment(i, "A", "1ZR" + std::to_string(i), 1, 2));
    }
    ResultTables tables;
};

TEST_F(PageStreamTest, GivesTheSamePagesInOrderAsOneThread) {
    auto single = BuildCostReport(Inputs(tables));
    // One thread lays out the reference pages, from a report of its own, so the two layouts share
    // no state.
    const std::vector<report::Page> expected = report::LayOutPages(*single);
    ASSERT_GT(expected.size(), 10u);

    auto streamed = BuildCostReport(Inputs(tables));
    const report::Pagination pagination = report::Paginate(*streamed);
    report::PageRenderer renderer(*streamed, pagination);
    size_t n = 0;
    {
        report::PageStream stream(renderer, 2);
        // Next gives nullptr once the pages run out, and keeps giving it when called again.
        while (const report::Page* page = stream.Next()) {
            ASSERT_LT(n, expected.size());
            EXPECT_EQ(Shown(*page), Shown(expected[n])) << "page " << n + 1;
            ++n;
        }
        EXPECT_EQ(stream.Next(), nullptr);
    }
    EXPECT_EQ(n, expected.size());
}

TEST_F(PageStreamTest, LayoutErrorReachesTheDrawingSideAfterThePagesBeforeIt) {
    auto report = BuildCostReport(Inputs(tables));
    const report::Pagination pagination = report::Paginate(*report);
    // The footer prints once a page: the third page fails.
    int footers = 0;
    // The report's own footer handler is kept and still called, so only the throw on the third
    // call changes the pages.
    auto footer = report->pageFooter.beforePrint;
    report->pageFooter.beforePrint = [&](report::RowPos row, report::Band& band) {
        if (++footers == 3) throw std::runtime_error("footer failed");
        if (footer) footer(row, band);
    };
    report::PageRenderer renderer(*report, pagination);
    report::PageStream stream(renderer, 4);
    int pages = 0;
    try {
        while (stream.Next())
            ++pages;
        ADD_FAILURE() << "the layout error was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "footer failed");
    }
    // The two finished pages reach the drawing side before the layout error is rethrown there.
    EXPECT_EQ(pages, 2);
}

TEST_F(PageStreamTest, StopWhileDrawingEndsTheLayoutAndKeepsNoFile) {
    TempDir dir;
    const std::string pdf = dir.File("stopped.pdf");
    // Throws from the progress callback on the third page written, as a stop from the user would.
    struct StopAtPage final : ReportProgress {
        ReportPass pass{};
        void Begin(ReportPass p, int64_t) override { pass = p; }
        void Advance(int64_t done) override {
            if (pass == ReportPass::WritePages && done == 3) throw std::runtime_error("stopped");
        }
    } progress;
    // The stop comes out as a ReportError, and the folder is left empty, without the report or its
    // temporary file.
    EXPECT_THROW(PrintAndSaveReport(Inputs(tables), pdf, &progress), ReportError);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // The stream can also be left before its first page.
    auto report = BuildCostReport(Inputs(tables));
    const report::Pagination pagination = report::Paginate(*report);
    report::PageRenderer renderer(*report, pagination);
    { report::PageStream stream(renderer); }
}

}  // namespace
}  // namespace tarnvale::test
