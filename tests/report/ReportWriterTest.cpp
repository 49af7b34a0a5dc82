// A long report drawn in page ranges at once and joined: the same document as drawn in one
// piece, and a failure or a stop in any range leaves no file.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>

#include "PdfReadBack.h"
#include "ReportTestData.h"
#include "report/CostReport.h"
#include "report/CostReportLayout.h"
#include "report/engine/ReportWriter.h"
#include "tests/support/TestStore.h"

namespace tarnvale::test {
namespace {

const report::PdfMetadata kMetadata{"Tarnvale Report", "Brindlecote, Inc.", "Tarnvale Standard"};

// The lines of pdfinfo that must not change, whoever drew the pages.
std::string Info(const std::string& pdf) {
    std::istringstream lines(Shell("pdfinfo '" + pdf + "'"));
    std::string line, kept;
    for (const char* field :
         {"Title:", "Author:", "Creator:", "Producer:", "Pages:", "Page size:"}) {
        lines.clear();
        lines.seekg(0);
        while (std::getline(lines, line)) {
            if (line.rfind(field, 0) == 0) kept += line + "\n";
        }
    }
    return kept;
}

class ReportWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Several accounts, so that group totals and the summary run on across the ranges.
        FillShipments(tables, 600, 4);
        for (int i = 0; i < 40; ++i) {
            tables.mdsMiss.Add(Shipment(-1, "A", "1ZM" + std::to_string(i), 990, 0));
            tables.mdsAdjmnts.Add(Adjustment(i, "1ZADJ" + std::to_string(i), (i % 3 - 1) * 300, 8));
        }
    }
    std::array<int64_t, 4> Write(const std::string& path, unsigned parts,
                                 ReportProgress* progress = nullptr, int minPagesPerPart = 2) {
        const ReportInputs inputs = Inputs(tables);
        return report::WriteReport([&inputs] { return BuildCostReport(inputs); }, path, kMetadata,
                                   progress, {parts, minPagesPerPart});
    }
    ResultTables tables;
    TempDir dir;
};

TEST_F(ReportWriterTest, RangesJoinedReadAsTheReportDrawnInOnePiece) {
    const std::string whole = dir.File("whole.pdf");
    const auto wholeCuts = Write(whole, 1);
    const std::string wholeText = PdfText(whole);
    ASSERT_NE(wholeText.find("Page 12 of"), std::string::npos) << "too short to split";
    for (unsigned parts : {2u, 3u}) {
        SCOPED_TRACE(parts);
        const std::string joined = dir.File("joined" + std::to_string(parts) + ".pdf");
        EXPECT_EQ(Write(joined, parts), wholeCuts);
        EXPECT_EQ(PdfText(joined), wholeText);
        EXPECT_EQ(Info(joined), Info(whole));
        // Every font embedded as a subset, with its characters mapped back to text.
        const std::string fonts = Shell("pdffonts '" + joined + "' | tail -n +3");
        ASSERT_FALSE(fonts.empty());
        std::istringstream lines(fonts);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
    }
    // Rows enough to start the parts' threads, but too few pages for them: one piece after all.
    const std::string fewPages = dir.File("few-pages.pdf");
    EXPECT_EQ(Write(fewPages, 2, nullptr, 300), wholeCuts);
    EXPECT_EQ(PdfText(fewPages), wholeText);
    // Only the finished reports are left: no parts, no temporary files.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 4);
}

TEST_F(ReportWriterTest, StopWhileTheRangesAreDrawnKeepsNoFile) {
    // Stopped while this thread draws its range, and after it, while the others finish theirs.
    for (int stopAt : {3, -1}) {
        SCOPED_TRACE(stopAt);
        struct Stop final : ReportProgress {
            int64_t total = 0, at = 0;
            void Begin(ReportPass pass, int64_t count) override {
                if (pass == ReportPass::WritePages) total = count;
            }
            void Advance(int64_t done) override {
                if (total > 0 && ((at > 0 && done >= at) || (at < 0 && done > total / 2)))
                    throw std::runtime_error("stopped");
            }
        } progress;
        progress.at = stopAt;
        EXPECT_THROW(Write(dir.File("stopped.pdf"), 2, &progress), std::runtime_error);
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

TEST_F(ReportWriterTest, FailureInAnotherRangeReachesTheCallerAndKeepsNoFile) {
    const ReportInputs inputs = Inputs(tables);
    std::atomic<int> copies{0};
    // The second copy of the report, which draws the last range, fails on its summary.
    const auto build = [&] {
        auto report = BuildCostReport(inputs);
        if (++copies == 2) {
            report->body.summary.beforePrint = [](report::RowPos, report::Band&) {
                throw std::overflow_error("the total is out of range");
            };
        }
        return report;
    };
    try {
        report::WriteReport(build, dir.File("failed.pdf"), kMetadata, nullptr, {2, 2});
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::overflow_error& error) {
        EXPECT_STREQ(error.what(), "the total is out of range");
    }
    EXPECT_EQ(copies, 2);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A report started while its run still applies the adjustments draws their final costs, and
// takes its name only when the run lets it; a run that fails then leaves no file.
TEST_F(ReportWriterTest, ReportDrawnAheadWaitsForTheAdjustmentsAndForItsName) {
    for (unsigned parts : {1u, 2u}) {
        for (bool committed : {true, false}) {
            SCOPED_TRACE(std::to_string(parts) + (committed ? " committed" : " failed"));
            for (const auto id : tables.mdsAdjmnts.InOrder()) {
                tables.mdsAdjmnts.Change(
                    id, [](AdjustmentRow& row) { row.AdjmntCost = Currency::FromCents(987654); });
            }
            std::promise<void> atAdjustments, atName, applied, named;
            std::shared_future<void> appliedGo = applied.get_future().share();
            std::shared_future<void> namedGo = named.get_future().share();
            std::atomic<int> waitsForAdjustments{0};
            ReportInputs inputs = Inputs(tables);
            inputs.adjustmentsApplied = [&] {
                if (++waitsForAdjustments == 1) atAdjustments.set_value();
                appliedGo.get();
            };
            const std::string path = dir.File("ahead.pdf");
            auto drawing = std::async(std::launch::async, [&] {
                report::WriteOptions options{parts, 2};
                options.beforeNaming = [&] {
                    atName.set_value();
                    namedGo.get();
                };
                return report::WriteReport([&inputs] { return BuildCostReport(inputs); }, path,
                                           kMetadata, nullptr, options);
            });
            // A drawing that missed a gate is not left waiting at the next one.
            struct Release {
                std::promise<void>& applied;
                std::promise<void>& named;
                ~Release() {
                    for (std::promise<void>* gate : {&applied, &named}) {
                        try {
                            gate->set_value();
                        } catch (const std::future_error&) {
                        }
                    }
                }
            } release{applied, named};
            // The drawing stops before the adjustments, whose costs change meanwhile.
            auto reached = atAdjustments.get_future();
            ASSERT_EQ(reached.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            for (const auto id : tables.mdsAdjmnts.InOrder()) {
                tables.mdsAdjmnts.Change(
                    id, [](AdjustmentRow& row) { row.AdjmntCost = Currency::FromCents(22233); });
            }
            applied.set_value();
            ASSERT_EQ(atName.get_future().wait_for(std::chrono::seconds(30)),
                      std::future_status::ready);
            EXPECT_FALSE(std::filesystem::exists(path)) << "named before the run let it";
            if (committed) {
                named.set_value();
                drawing.get();
                const std::string text = PdfText(path);
                EXPECT_NE(text.find("222.33"), std::string::npos);
                EXPECT_EQ(text.find("9,876.54"), std::string::npos) << "a cost from before";
                std::filesystem::remove(path);
            } else {
                named.set_exception(std::make_exception_ptr(std::runtime_error("run failed")));
                EXPECT_THROW(drawing.get(), std::runtime_error);
            }
            EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
        }
    }
}

}  // namespace
}  // namespace tarnvale::test
