#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/engine/FontBook.h"
#include "report/engine/Geometry.h"

namespace tarnvale::report {

// A glyph placed on the page: x and the baseline y in pt from the page's top-left corner.
struct PageGlyph {
    uint32_t index;
    float x, y;
    uint32_t cluster;  // byte offset of the characters it draws, in its run's text
};

// Glyphs of one face, size, scale and colour, with the characters they draw, so that the PDF
// reads back as the text that was laid out, in logical order.
struct PageRun {
    uint32_t glyphBegin, glyphEnd;  // in Page::glyphs, in visual order
    uint32_t textBegin, textEnd;    // in Page::runText
    FaceId face;
    float sizePt;
    float xScale;
    Colour colour;
    bool rtl;     // glyphs stand in the reverse order of the characters
    bool simple;  // ASCII, one glyph per character, left to right: cmap alone reads it back
    bool whole;   // every character of the text has its glyphs here
};

struct TextItem {
    std::string_view name;  // the component's name; views the report design
    std::string text;       // UTF-8; the lines of a wrapped memo are joined by '\n'
    FontId font = 0;
    Colour colour;
    Align align = Align::Left;
    Box box;            // mm on the page; a memo's box has grown to hold its lines
    double xScale = 1;  // below 1 when the text was condensed to fit its box
    bool cut = false;   // even condensed it did not fit: cut, ending in an ellipsis
    uint32_t glyphBegin = 0, glyphEnd = 0;  // its glyphs in Page::glyphs
};

struct LineItem {
    std::string_view name;
    double x1, y1, x2, y2;  // mm on the page, along the middle of the stroke
    double weightPt;
    Colour colour;
};

struct RectItem {
    std::string_view name;
    Box box;  // mm on the page
    Colour fill;
    bool outlined = false;
    Colour outline;
};

// The glyphs of the page's plain runs of one face, size, scale and colour, which the device
// draws in one call.
struct GlyphBatch {
    FaceId face;
    float sizePt;
    float xScale;
    Colour colour;
    uint32_t glyphBegin, glyphEnd;  // in Page::batchGlyphs
};

// One laid-out page: what the PDF device draws and what tests inspect.
struct Page {
    int number = 0;  // 1-based
    int count = 0;   // pages in the report
    std::vector<TextItem> texts;
    std::vector<LineItem> lines;
    std::vector<RectItem> rects;
    std::vector<PageGlyph> glyphs;
    std::vector<PageRun> runs;
    std::string runText;
    // Made by GroupForDrawing, on the layout's thread, so that drawing only hands them over.
    std::vector<GlyphBatch> batches;  // in the order of their first runs
    std::vector<cairo_glyph_t> batchGlyphs;
    std::vector<uint32_t> lineOrder;  // lines by weight and colour, each kind in its own order
    bool grouped = false;             // GroupForDrawing has run since the page was filled

    void Clear() {
        texts.clear();
        lines.clear();
        rects.clear();
        glyphs.clear();
        runs.clear();
        runText.clear();
        batches.clear();
        batchGlyphs.clear();
        lineOrder.clear();
        grouped = false;
    }
    // Gathers the plain runs' glyphs into batches and orders the lines by style, once the
    // page is laid out.
    void GroupForDrawing();
    // Every text item of a component, top to bottom as placed.
    std::vector<const TextItem*> TextsNamed(std::string_view name) const;
    std::vector<const LineItem*> LinesNamed(std::string_view name) const;
    std::vector<const RectItem*> RectsNamed(std::string_view name) const;
    // The first text item of a component; nullptr when the page has none.
    const TextItem* FirstText(std::string_view name) const;
};

}  // namespace tarnvale::report
