#pragma once

#include <cstdint>
#include <vector>

#include "report/engine/ReportDesign.h"

namespace tarnvale {

enum class ReportPass : uint8_t {
    LayOutRows,  // the first pass measures and places every row of every section
    WritePages,  // the second draws and writes each page
};

// Told how far a report has come, so that a long one can show it. Advance may throw to stop the
// report.
class ReportProgress {
  public:
    virtual ~ReportProgress() = default;
    virtual void Begin(ReportPass pass, int64_t total) = 0;  // rows or pages
    virtual void Advance(int64_t done) = 0;
};

}  // namespace tarnvale

namespace tarnvale::report {

enum class BandRole : uint8_t {
    PageHeader,
    PageFooter,
    Title,
    GroupHeader,
    GroupFooter,
    Detail,
    Summary
};

// A band given its place on a page by the first pass. Kept small, as a long report has one
// for each of its rows: its section and band are named by their place in the pagination's list.
struct PlacedBand {
    uint16_t kind;  // index into Pagination::kinds
    BandRole role;
    bool reprint;  // a group header repeated at the top of a following page
    RowPos row;    // the row it prints; for a group band, the group's first row
    float top;     // mm from the page's top edge
    float height;  // mm, after growing
};
static_assert(sizeof(PlacedBand) == 16, "one for each row of a long report");

// A band of the report and the section it prints for; null for the page header and footer.
struct BandKind {
    Section* section;
    Band* band;
};

// The result of the first pass: every band's page and place. Small (one entry per band), so
// the page count is known before any page is drawn.
struct Pagination {
    std::vector<PlacedBand> bands;
    std::vector<uint32_t> pageStarts;  // index of each page's first band
    std::vector<BandKind> kinds;       // each band of the report that was placed, once

    int PageCount() const { return static_cast<int>(pageStarts.size()); }
    // The bands of one page (0-based).
    const PlacedBand* PageBegin(int page) const { return bands.data() + pageStarts[page]; }
    const PlacedBand* PageEnd(int page) const {
        return bands.data() + (page + 1 < PageCount() ? pageStarts[page + 1] : bands.size());
    }
    Section* SectionOf(const PlacedBand& placed) const { return kinds[placed.kind].section; }
    Band& BandOf(const PlacedBand& placed) const { return *kinds[placed.kind].band; }
};

// Buffers reused while measuring and drawing, so rows cost no allocations.
struct LayoutScratch {
    std::string raw;   // as the cell gives it
    std::string text;  // as it is drawn
    std::vector<WrappedLine> lines;
    const GlyphRun* run = nullptr;  // of the whole memo text
};

// The lines of a memo for a row, wrapped to its box; scratch.text holds the memo's display
// text.
void WrapMemo(Report& report, const Component& memo, RowPos row, LayoutScratch& scratch);

// The height of a band printing a row, in mm: its design height plus what its memos need.
double MeasureBand(Report& report, const Band& band, RowPos row, LayoutScratch& scratch);

// First pass: runs the report's before-print handler, measures the bands and breaks pages,
// telling progress (when given) how many detail rows of all sections it has laid out.
[[nodiscard]] Pagination Paginate(Report& report, ReportProgress* progress = nullptr);

}  // namespace tarnvale::report
