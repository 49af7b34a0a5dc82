#include "report/engine/Page.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace tarnvale::report {

namespace {

template <class Item>
std::vector<const Item*> Named(const std::vector<Item>& items, std::string_view name) {
    std::vector<const Item*> found;
    for (const Item& item : items) {
        if (item.name == name) found.push_back(&item);
    }
    return found;
}

}  // namespace

std::vector<const TextItem*> Page::TextsNamed(std::string_view name) const {
    return Named(texts, name);
}
std::vector<const LineItem*> Page::LinesNamed(std::string_view name) const {
    return Named(lines, name);
}
std::vector<const RectItem*> Page::RectsNamed(std::string_view name) const {
    return Named(rects, name);
}

void Page::GroupForDrawing() {
    // Plain ASCII runs read back through the font's character map alone: one call per face,
    // size, scale and colour lets the PDF device write each page's text in a few operators.
    // Each run's batch first, then its glyphs in the order of the runs.
    std::vector<uint32_t> batchOfRun(runs.size());
    batches.clear();
    for (size_t r = 0; r < runs.size(); ++r) {
        const PageRun& run = runs[r];
        if (!run.simple) continue;
        size_t b = 0;
        for (; b < batches.size(); ++b) {
            const GlyphBatch& batch = batches[b];
            if (batch.face == run.face && batch.sizePt == run.sizePt &&
                batch.xScale == run.xScale && batch.colour == run.colour)
                break;
        }
        if (b == batches.size())
            batches.push_back({run.face, run.sizePt, run.xScale, run.colour, 0, 0});
        batchOfRun[r] = static_cast<uint32_t>(b);
        batches[b].glyphEnd += run.glyphEnd - run.glyphBegin;  // a count until the offsets below
    }
    uint32_t offset = 0;
    for (GlyphBatch& batch : batches) {
        batch.glyphBegin = offset;
        offset += batch.glyphEnd;
        batch.glyphEnd = batch.glyphBegin;
    }
    batchGlyphs.resize(offset);
    for (size_t r = 0; r < runs.size(); ++r) {
        const PageRun& run = runs[r];
        if (!run.simple) continue;
        GlyphBatch& batch = batches[batchOfRun[r]];
        for (uint32_t g = run.glyphBegin; g < run.glyphEnd; ++g)
            batchGlyphs[batch.glyphEnd++] = {glyphs[g].index, glyphs[g].x, glyphs[g].y};
    }

    // Rules of one weight and colour go out as one path (every row has its grey rule).
    lineOrder.resize(lines.size());
    std::iota(lineOrder.begin(), lineOrder.end(), 0u);
    const auto key = [this](uint32_t i) {
        const LineItem& l = lines[i];
        return std::make_tuple(l.weightPt, l.colour.r, l.colour.g, l.colour.b);
    };
    std::stable_sort(lineOrder.begin(), lineOrder.end(),
                     [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    grouped = true;
}

const TextItem* Page::FirstText(std::string_view name) const {
    for (const TextItem& item : texts) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

}  // namespace tarnvale::report
