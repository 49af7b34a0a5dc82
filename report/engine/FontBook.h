#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace tarnvale::report {

using FontId = uint16_t;

// A font as the layout names it; fontconfig picks the face this machine has for the family.
struct FontSpec {
    std::string family;
    double sizePt = 9;
    bool bold = false;
    bool operator==(const FontSpec&) const = default;
};

struct ShapedGlyph {
    uint32_t index;    // glyph id in the font file
    float x;           // pen position in pt from the start of the run
    uint32_t cluster;  // byte offset of the character it draws, in the UTF-8 text
};

// One line of text shaped with kerning and without ligatures.
struct GlyphRun {
    std::vector<ShapedGlyph> glyphs;
    float width = 0;  // advance of the whole run, in pt
};

// A line found by word wrapping: the glyphs [firstGlyph, endGlyph) of the run and the bytes
// [byteBegin, byteEnd) of the text, trailing blanks left out.
struct WrappedLine {
    uint32_t firstGlyph, endGlyph;
    uint32_t byteBegin, byteEnd;
    float width;  // pt
};

// The fonts of one report: loads them through pango's font map (at 72 dpi, so sizes are
// points), shapes text with HarfBuzz and keeps the shaped runs of recent texts, since a
// report prints the same headings, dates and amounts over and over.
class FontBook {
  public:
    FontBook();
    ~FontBook();
    FontBook(const FontBook&) = delete;
    FontBook& operator=(const FontBook&) = delete;

    FontId Add(const FontSpec& request);  // the same request gives the same id
    const FontSpec& Request(FontId font) const;

    double AscentPt(FontId font) const;
    double LineHeightPt(FontId font) const;  // ascent plus descent

    // The shaped run of a UTF-8 text. The reference stays valid until TrimCache.
    const GlyphRun& Shape(FontId font, std::string_view text);

    // Breaks the text into lines no wider than widthPt, at blanks; a word wider than a line
    // is broken between characters. Always gives at least one line.
    void Wrap(FontId font, std::string_view text, double widthPt, std::vector<WrappedLine>& out);

    // The cairo font to draw the glyphs with; xScale condenses it horizontally.
    cairo_scaled_font_t* ScaledFont(FontId font, double xScale = 1.0);

    // Bounds the memory of the shaped-run caches; call between pages.
    void TrimCache();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnvale::report
