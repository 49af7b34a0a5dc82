#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ReportTestData.h"
#include "report/CostReportLayout.h"
#include "report/engine/PageRenderer.h"

namespace tarnvale::test {

// Lays out the cost report of the fixture's tables and keeps its pages for inspection.
class CostReportTest : public ::testing::Test {
  protected:
    void LayOut(FileKind kind = FileKind::BillingCenter, LocalMoment now = Moment(14, 7)) {
        ReportInputs inputs = Inputs(tables, kind);
        inputs.now = now;
        report = BuildCostReport(inputs);
        pages = report::LayOutPages(*report);
    }

    // Every text item of a component over all pages, with the 0-based page it is on.
    std::vector<std::pair<int, const report::TextItem*>> All(std::string_view name) const {
        std::vector<std::pair<int, const report::TextItem*>> found;
        for (size_t p = 0; p < pages.size(); ++p) {
            for (const auto* item : pages[p].TextsNamed(name))
                found.push_back({int(p), item});
        }
        return found;
    }
    const report::TextItem& Text(std::string_view name, int page = 0, size_t nth = 0) const {
        const auto items = pages.at(page).TextsNamed(name);
        if (nth >= items.size()) throw std::out_of_range("no text item " + std::string(name));
        return *items[nth];
    }

    ResultTables tables;
    std::unique_ptr<report::Report> report;
    std::vector<report::Page> pages;
};

// Layout positions are compared to a thousandth of a millimetre.
inline constexpr double kMm = 0.001;
inline constexpr double kMarginTop = 6.350;
inline constexpr double kMarginLeft = 6.350;
inline constexpr double kPageHeight = 215.900;
inline constexpr double kFooterTop = kPageHeight - 3.175 - 15.875;

}  // namespace tarnvale::test
