#include "report/engine/PageRenderer.h"

#include <algorithm>
#include <string>

namespace tarnvale::report {

namespace {

// Amounts are narrowed down to this, past any width a real amount needs; clipped beyond.
constexpr double kLeastCondense = 0.25;
constexpr double kTolerancePt = 0.05;

double AlignedX(Align align, double leftPt, double boxWidthPt, double textWidthPt) {
    switch (align) {
        case Align::Left: return leftPt;
        case Align::Right: return leftPt + boxWidthPt - textWidthPt;
        case Align::Center: return leftPt + (boxWidthPt - textWidthPt) / 2;
    }
    return leftPt;
}

bool StartsGroup(const Section& section, int level, RowPos row) {
    if (row == 0) return true;
    for (int l = 0; l <= level; ++l) {
        if (section.groups[l].breaksBetween(row - 1, row)) return true;
    }
    return false;
}

}  // namespace

PageRenderer::PageRenderer(Report& report, const Pagination& pagination)
    : report_(report), pagination_(pagination) {}

bool PageRenderer::Next(Page& page) {
    if (next_ >= pagination_.PageCount()) return false;
    report_.fonts.TrimCache();
    page.Clear();
    page.number = next_ + 1;
    page.count = pagination_.PageCount();
    for (const PlacedBand* placed = pagination_.PageBegin(next_);
         placed != pagination_.PageEnd(next_); ++placed) {
        RenderBand(*placed, page);
    }
    ++next_;
    return true;
}

void PageRenderer::AddUpRow(Section& section, RowPos row) {
    auto& values = totals_[&section];
    values.resize(section.totals.size(), 0);
    for (size_t i = 0; i < section.totals.size(); ++i) {
        const Total& total = section.totals[i];
        if (total.resetGroup >= 0 && StartsGroup(section, total.resetGroup, row)) values[i] = 0;
        values[i] += total.kind == TotalKind::Count ? 1 : total.value(row);
    }
}

void PageRenderer::RenderBand(const PlacedBand& placed, Page& page) {
    Band& band = *placed.band;
    if (band.beforePrint) band.beforePrint(placed.row, band);
    if (placed.role == BandRole::Detail) AddUpRow(*placed.section, placed.row);

    const double left = report_.page.marginLeft;
    const double growth = placed.height - band.height;
    for (const Component& component : band.components) {
        Box box = component.box;
        box.left += left;
        box.top += placed.top;
        switch (component.kind) {
            case ComponentKind::Label: {
                if (component.autoSize) {
                    const GlyphRun& run = report_.fonts.Shape(component.font, component.caption);
                    double width = PtToMm(run.width);
                    if (component.maxWidth > 0) width = std::min(width, component.maxWidth);
                    if (component.align == Align::Right) box.left = box.Right() - width;
                    box.width = width;
                }
                PlaceText(page, component, box, std::string(component.caption));
                break;
            }
            case ComponentKind::Cell: {
                scratch_.text.clear();
                if (component.text) component.text(placed.row, scratch_.text);
                PlaceText(page, component, box, std::string(scratch_.text));
                break;
            }
            case ComponentKind::Memo: PlaceMemo(page, component, box, placed.row); break;
            case ComponentKind::PageText:
                PlaceText(
                    page, component, box,
                    "Page " + std::to_string(page.number) + " of " + std::to_string(page.count));
                break;
            case ComponentKind::Total: {
                const auto& values = totals_[placed.section];
                const int64_t value =
                    component.total >= 0 && static_cast<size_t>(component.total) < values.size()
                        ? values[component.total]
                        : 0;
                PlaceText(page, component, box, component.format(value));
                break;
            }
            case ComponentKind::Line: {
                const double half = PtToMm(component.weightPt) / 2;
                double y = component.edge == Edge::Top ? box.top + half : box.Bottom() - half;
                if (component.anchorBottom) y += growth;
                page.lines.push_back({component.name, box.left, y, box.Right(), y,
                                      component.weightPt, component.colour});
                break;
            }
            case ComponentKind::Rect:
                page.rects.push_back(
                    {component.name, box, component.fill, component.outlined, component.outline});
                break;
        }
    }
}

void PageRenderer::PlaceGlyphs(Page& page, const GlyphRun& run, uint32_t begin, uint32_t end,
                               double xPt, double baselinePt, double scale, double clipLeftPt,
                               double clipRightPt) {
    // xPt is where the glyph `begin` goes; glyphs that would cross the box's edges are left
    // out so that no text runs into the next column.
    const double origin =
        run.glyphs.empty() || begin >= run.glyphs.size() ? 0 : run.glyphs[begin].x;
    const double clipLeft = clipLeftPt - kTolerancePt, clipRight = clipRightPt + kTolerancePt;
    for (uint32_t g = begin; g < end; ++g) {
        const double x = xPt + (run.glyphs[g].x - origin) * scale;
        const double nextPen = g + 1 < run.glyphs.size() ? run.glyphs[g + 1].x : run.width;
        const double right = xPt + (nextPen - origin) * scale;
        if (x < clipLeft || right > clipRight) continue;
        page.glyphs.push_back(
            {run.glyphs[g].index, static_cast<float>(x), static_cast<float>(baselinePt)});
    }
}

namespace {

// A text item of a component, its glyphs to follow those already on the page.
TextItem& StartTextItem(Page& page, const Component& component, const Box& box) {
    TextItem& item = page.texts.emplace_back();
    item.name = component.name;
    item.font = component.font;
    item.colour = component.colour;
    item.align = component.align;
    item.box = box;
    item.glyphBegin = static_cast<uint32_t>(page.glyphs.size());
    return item;
}

}  // namespace

void PageRenderer::PlaceText(Page& page, const Component& component, const Box& box,
                             std::string&& text) {
    FontBook& fonts = report_.fonts;
    const GlyphRun& run = fonts.Shape(component.font, text);
    const double leftPt = MmToPt(box.left), widthPt = MmToPt(box.width);
    double scale = 1;
    if (run.width > widthPt && component.overflow == Overflow::Condense && run.width > 0) {
        scale = std::max(kLeastCondense, widthPt / run.width);
    }
    const double x = AlignedX(component.align, leftPt, widthPt, run.width * scale);
    const double baseline = MmToPt(box.top) + fonts.AscentPt(component.font);

    TextItem& item = StartTextItem(page, component, box);
    item.xScale = scale;
    PlaceGlyphs(page, run, 0, static_cast<uint32_t>(run.glyphs.size()), x, baseline, scale, leftPt,
                leftPt + widthPt);
    item.glyphEnd = static_cast<uint32_t>(page.glyphs.size());
    item.text = std::move(text);
}

void PageRenderer::PlaceMemo(Page& page, const Component& component, const Box& box, RowPos row) {
    FontBook& fonts = report_.fonts;
    WrapMemo(report_, component, row, scratch_);
    const GlyphRun& run = fonts.Shape(component.font, scratch_.text);
    const double lineHeight = fonts.LineHeightPt(component.font);
    const double leftPt = MmToPt(box.left), widthPt = MmToPt(box.width);

    TextItem& item = StartTextItem(page, component, box);
    item.box.height = std::max(box.height, PtToMm(lineHeight) * scratch_.lines.size());
    double baseline = MmToPt(box.top) + fonts.AscentPt(component.font);
    for (const WrappedLine& line : scratch_.lines) {
        if (!item.text.empty()) item.text.push_back('\n');
        item.text.append(scratch_.text, line.byteBegin, line.byteEnd - line.byteBegin);
        const double x = AlignedX(component.align, leftPt, widthPt, line.width);
        PlaceGlyphs(page, run, line.firstGlyph, line.endGlyph, x, baseline, 1, leftPt,
                    leftPt + widthPt);
        baseline += lineHeight;
    }
    item.glyphEnd = static_cast<uint32_t>(page.glyphs.size());
}

std::vector<Page> LayOutPages(Report& report) {
    const Pagination pagination = Paginate(report);
    PageRenderer renderer(report, pagination);
    std::vector<Page> pages(pagination.PageCount());
    for (Page& page : pages)
        renderer.Next(page);
    return pages;
}

}  // namespace tarnvale::report
