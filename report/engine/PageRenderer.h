#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "report/engine/Page.h"
#include "report/engine/Pagination.h"

namespace tarnvale::report {

// Second pass: turns the placed bands of each page, in order, into positioned items, running
// the bands' before-print handlers and adding up the totals as the rows go by.
class PageRenderer {
  public:
    PageRenderer(Report& report, const Pagination& pagination);

    int PageCount() const { return pagination_.PageCount(); }
    // How many cells and totals of each kind of value were cut so far (ending in an ellipsis).
    int64_t Cuts(ValueKind kind) const { return cuts_[static_cast<size_t>(kind)]; }
    // Lays out the next page into page (cleared first); false when every page has been given.
    // Pages come strictly in order, since totals run on from one page to the next.
    bool Next(Page& page);
    // Moves on to page (0-based) without laying out the pages before it, adding up their rows'
    // totals only, so that a part of the report can be laid out on its own.
    void SkipTo(int page);

  private:
    void RenderBand(const PlacedBand& placed, Page& page);
    void AddUpRow(Section& section, RowPos row);
    void AwaitValues(const Section* section);
    void PlaceText(Page& page, const Component& component, Box box, std::string_view text);
    void PlaceMemo(Page& page, const Component& component, const Box& box, RowPos row);
    void PlaceGlyphs(Page& page, const TextItem& item, const GlyphRun& run, std::string_view text,
                     double xPt, double baselinePt, double scale, double clipLeftPt,
                     double clipRightPt);

    Report& report_;
    const Pagination& pagination_;
    int next_ = 0;
    std::unordered_map<const Section*, std::vector<int64_t>> totals_;
    std::unordered_set<const Section*> valuesAwaited_;
    LayoutScratch scratch_;
    std::string display_;
    std::array<int64_t, 4> cuts_{};
};

// Both passes at once, every page kept: for tests and small reports.
[[nodiscard]] std::vector<Page> LayOutPages(Report& report);

}  // namespace tarnvale::report
