/*
 * Second layout pass: turns each page's placed bands into positioned text, line and rectangle
 * items. Next clears the page, renders every placed band of the page in order and then groups the
 * page for drawing. RenderBand runs the band's before-print handler, adds detail rows to the
 * per-section totals and places each component offset by the left margin and the band's top.
 * PlaceText and PlaceMemo shape the text, then condense, cut or wrap it, and hand the glyphs to
 * PlaceGlyphs, which copies them into the page's runs clipped to the room. Totals live in the
 * renderer and run on across pages, so pages must come in order; SkipTo advances the totals alone.
 */
#include "report/engine/PageRenderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "report/engine/DisplayText.h"

namespace tarnvale::report {

namespace {

// Slack for rounding, so a text that is wider than its room by less than this is neither condensed
// nor clipped.
constexpr double kTolerancePt = 0.05;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Example: left 10 pt, box 100 pt, text 60 pt gives 10 for Left, 50 for Right and 30 for Center.
double AlignedX(Align align, double leftPt, double boxWidthPt, double textWidthPt) {
    switch (align) {
        case Align::Left: return leftPt;
        case Align::Right: return leftPt + boxWidthPt - textWidthPt;
        case Align::Center: return leftPt + (boxWidthPt - textWidthPt) / 2;
    }
    return leftPt;
}

// A break at any level from 0 up to the given level counts, so a break in an outer group also
// resets the totals of the groups inside it. Row 0 always starts every group.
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
    // Trimming before the page's first Shape keeps every run shaped for this page valid until the
    // page is done.
    report_.fonts.TrimCache();
    page.Clear();
    page.number = next_ + 1;
    page.count = pagination_.PageCount();
    for (const PlacedBand* placed = pagination_.PageBegin(next_);
         placed != pagination_.PageEnd(next_); ++placed) {
        RenderBand(*placed, page);
    }
    page.GroupForDrawing();
    ++next_;
    return true;
}

void PageRenderer::SkipTo(int page) {
    // Only detail bands are visited and only their totals are added: no before-print handlers run,
    // nothing is placed and no cuts are counted. The loop stops at the last page even when page is
    // beyond it.
    for (; next_ < page && next_ < pagination_.PageCount(); ++next_) {
        for (const PlacedBand* placed = pagination_.PageBegin(next_);
             placed != pagination_.PageEnd(next_); ++placed) {
            if (placed->role != BandRole::Detail) continue;
            Section* section = pagination_.SectionOf(*placed);
            AwaitValues(section);
            AddUpRow(*section, placed->row);
        }
    }
}

void PageRenderer::AwaitValues(const Section* section) {
    // Each section's handler runs at most once per renderer; a null section or one without a
    // handler is skipped.
    if (!section || !section->awaitValues || valuesAwaited_.count(section)) return;
    section->awaitValues();
    valuesAwaited_.insert(section);
}

void PageRenderer::AddUpRow(Section& section, RowPos row) {
    auto& values = totals_[&section];
    // A section seen for the first time starts every total at 0.
    values.resize(section.totals.size(), 0);
    for (size_t i = 0; i < section.totals.size(); ++i) {
        const Total& total = section.totals[i];
        // The reset happens before the row is added, so the row that opens a group is the first
        // amount of the new sum.
        if (total.resetGroup >= 0 && StartsGroup(section, total.resetGroup, row)) values[i] = 0;
        const int64_t add = total.kind == TotalKind::Count ? 1 : total.value(row);
        // On overflow the wrapped value is stored before the throw, so the totals are unusable
        // once this throws.
        if (__builtin_add_overflow(values[i], add, &values[i])) {
            // A wrapped sum would print a plausible wrong amount.
            throw std::overflow_error("the total " + total.name +
                                      " is out of range: its amounts add up to more than "
                                      "922,337,203,685,477.58");
        }
    }
}

void PageRenderer::RenderBand(const PlacedBand& placed, Page& page) {
    Band& band = pagination_.BandOf(placed);
    Section* section = pagination_.SectionOf(placed);
    AwaitValues(section);
    // The handler runs before the totals and components are read and receives the band itself, so
    // it can change what this row prints.
    if (band.beforePrint) band.beforePrint(placed.row, band);
    if (placed.role == BandRole::Detail) AddUpRow(*section, placed.row);

    const double left = report_.page.marginLeft;
    // How much taller the band was placed than designed, for example by a memo that grew;
    // bottom-anchored lines move down by this much.
    const double growth = placed.height - band.height;
    for (const Component& component : band.components) {
        Box box = component.box;
        box.left += left;
        box.top += placed.top;
        switch (component.kind) {
            case ComponentKind::Label: PlaceText(page, component, box, component.caption); break;
            case ComponentKind::Cell: {
                scratch_.text.clear();
                if (component.text) component.text(placed.row, scratch_.text);
                PlaceText(page, component, box, scratch_.text);
                break;
            }
            case ComponentKind::Memo: PlaceMemo(page, component, box, placed.row); break;
            case ComponentKind::PageText:
                PlaceText(
                    page, component, box,
                    "Page " + std::to_string(page.number) + " of " + std::to_string(page.count));
                break;
            case ComponentKind::Total: {
                // Looked up after this band's own detail row has been added. An index outside the
                // section's totals prints 0, and a section with no totals yet gets an empty entry.
                const auto& values = totals_[section];
                const int64_t value =
                    component.total >= 0 && static_cast<size_t>(component.total) < values.size()
                        ? values[component.total]
                        : 0;
                PlaceText(page, component, box, component.format(value));
                break;
            }
            case ComponentKind::Line: {
                // Half the stroke in mm keeps the stroke inside the box: a 1 pt weight is about
                // 0.353 mm, so the line sits about 0.176 mm inside the top or bottom edge.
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

void PageRenderer::PlaceGlyphs(Page& page, const TextItem& item, const GlyphRun& run,
                               std::string_view text, double xPt, double baselinePt, double scale,
                               double clipLeftPt, double clipRightPt) {
    // xPt is where the run starts; glyphs that would cross the room's edges are left out so
    // that no text runs into the next column (fitting and wrapping see to it that none do).
    const double clipLeft = clipLeftPt - kTolerancePt, clipRight = clipRightPt + kTolerancePt;
    const double sizePt = report_.fonts.SizePt(item.font);
    // Each shaped run becomes one page run with the font's size, the given scale and the item's
    // colour.
    for (const ShapedRun& part : run.runs) {
        PageRun& placed = page.runs.emplace_back();
        placed.glyphBegin = static_cast<uint32_t>(page.glyphs.size());
        placed.textBegin = static_cast<uint32_t>(page.runText.size());
        // Plain ASCII reads back through the font's character map; only other runs carry
        // their characters to the PDF.
        if (!part.simple)
            page.runText.append(text.substr(part.byteBegin, part.byteEnd - part.byteBegin));
        placed.textEnd = static_cast<uint32_t>(page.runText.size());
        placed.face = part.face;
        placed.sizePt = static_cast<float>(sizePt);
        placed.xScale = static_cast<float>(scale);
        placed.colour = item.colour;
        placed.rtl = part.rtl;
        placed.simple = part.simple;
        placed.whole = true;
        for (uint32_t g = part.glyphBegin; g < part.glyphEnd; ++g) {
            const ShapedGlyph& glyph = run.glyphs[g];
            // Glyph offsets are scaled around the run's start, so condensing narrows the spacing
            // as well as the glyphs.
            const double x = xPt + glyph.x * scale;
            const double right = xPt + (glyph.x + glyph.advance) * scale;
            // Zero-advance glyphs such as marks are never clipped. Any clipped glyph marks the run
            // as not whole, so its text no longer matches its glyphs.
            if (glyph.advance > 0 && (x < clipLeft || right > clipRight)) {
                placed.whole = false;
                continue;
            }
            // The cluster is made relative to the run's own bytes, matching the text appended
            // above for non-simple runs.
            page.glyphs.push_back({glyph.index, static_cast<float>(x),
                                   static_cast<float>(baselinePt - glyph.y),
                                   glyph.cluster - part.byteBegin});
        }
        placed.glyphEnd = static_cast<uint32_t>(page.glyphs.size());
        // A run whose glyphs were all clipped is dropped together with the text it appended.
        if (placed.glyphEnd == placed.glyphBegin) {
            page.runText.resize(placed.textBegin);
            page.runs.pop_back();
        }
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

void PageRenderer::PlaceText(Page& page, const Component& component, Box box,
                             std::string_view text) {
    FontBook& fonts = report_.fonts;
    // display_ is reused for every text, so the shaped run and the item's text both come from this
    // one buffer.
    ToDisplayText(text, display_);
    const GlyphRun* run = &fonts.Shape(component.font, display_);
    if (component.autoSize) {
        // An auto-sized box takes the shaped width plus padding, capped by maxWidth when that is
        // positive; a right-aligned box keeps its right edge.
        double width = PtToMm(run->width) + component.padLeft + component.padRight;
        if (component.maxWidth > 0) width = std::min(width, component.maxWidth);
        if (component.align == Align::Right) box.left = box.Right() - width;
        box.width = width;
    }
    const double leftPt = MmToPt(box.left + component.padLeft);
    const double widthPt = MmToPt(box.width - component.padLeft - component.padRight);
    double scale = 1;
    bool cut = false;
    if (run->width > widthPt + kTolerancePt) {
        if (run->width * kLeastCondense <= widthPt) {
            // In hundredths, rounded down: few distinct scales keep the PDF's text in few
            // operators, and the text stays inside.
            scale = std::floor(widthPt / run->width * 100) / 100;
        } else {
            scale = kLeastCondense;
            // The prefix is sought in the room widened by the least condensing, so once condensed,
            // the prefix plus its trailing ellipsis fits the real room. The cut text is then
            // shaped again.
            const size_t keep =
                fonts.PrefixBeforeEllipsis(component.font, display_, widthPt / kLeastCondense);
            display_.resize(keep);
            display_ += kEllipsis;
            run = &fonts.Shape(component.font, display_);
            cut = true;
        }
    }
    const double x = AlignedX(component.align, leftPt, widthPt, run->width * scale);
    // The baseline lies one ascent below the box's top, so that the font's tallest glyphs start at
    // the top edge.
    const double baseline = MmToPt(box.top) + fonts.AscentPt(component.font);

    TextItem& item = StartTextItem(page, component, box);
    item.xScale = scale;
    item.cut = cut;
    PlaceGlyphs(page, item, *run, display_, x, baseline, scale, leftPt, leftPt + widthPt);
    item.glyphEnd = static_cast<uint32_t>(page.glyphs.size());
    // Set after placing, so it holds the displayed text, including any cut and its ellipsis.
    item.text = display_;
    // Values of the rows are counted; a caption repeated on every page (the company) is not.
    if (cut && (component.kind == ComponentKind::Cell || component.kind == ComponentKind::Total))
        ++cuts_[static_cast<size_t>(component.value)];
}

void PageRenderer::PlaceMemo(Page& page, const Component& component, const Box& box, RowPos row) {
    FontBook& fonts = report_.fonts;
    // Fills scratch_ with the memo's text, its wrapped lines and the shaped run of the whole text.
    WrapMemo(report_, component, row, scratch_);
    const double lineHeight = fonts.LineHeightPt(component.font);
    const double leftPt = MmToPt(box.left + component.padLeft);
    const double widthPt = MmToPt(box.width - component.padLeft - component.padRight);

    TextItem& item = StartTextItem(page, component, box);
    // The box grows to hold every line. Example: three lines at 11 pt line height need 33 pt,
    // about 11.64 mm, whatever the designed height.
    item.box.height = std::max(box.height, PtToMm(lineHeight) * scratch_.lines.size());
    double baseline = MmToPt(box.top) + fonts.AscentPt(component.font);
    for (const WrappedLine& line : scratch_.lines) {
        if (!item.text.empty()) item.text.push_back('\n');
        const std::string_view lineText =
            std::string_view(scratch_.text).substr(line.byteBegin, line.byteEnd - line.byteBegin);
        item.text.append(lineText);
        // Each line is shaped on its own, so that right-to-left text reads right to left
        // within the line it stands on.
        const GlyphRun& run = lineText.size() == scratch_.text.size()
                                  ? *scratch_.run
                                  : fonts.Shape(component.font, lineText);
        const double x = AlignedX(component.align, leftPt, widthPt, run.width);
        // Memo lines are never condensed: wrapping keeps each line within the room, so the scale
        // is always 1.
        PlaceGlyphs(page, item, run, lineText, x, baseline, 1, leftPt, leftPt + widthPt);
        baseline += lineHeight;
    }
    item.glyphEnd = static_cast<uint32_t>(page.glyphs.size());
}

std::vector<Page> LayOutPages(Report& report) {
    // The pagination is a local here; it outlives the renderer, which holds only a reference to
    // it.
    const Pagination pagination = Paginate(report);
    PageRenderer renderer(report, pagination);
    // Pages are created up front and filled in order; Next returns true for each of them, since
    // their number equals the page count.
    std::vector<Page> pages(pagination.PageCount());
    for (Page& page : pages)
        renderer.Next(page);
    return pages;
}

}  // namespace tarnvale::report
