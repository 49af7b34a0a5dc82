#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvale::report {

using FontId = uint16_t;  // a text style of the layout: its stand-in face at a size
using FaceId = uint16_t;  // one loaded font file

// A font as the layout names it; FontFaces picks the file that stands in for the family.
struct FontSpec {
    std::string family;
    double sizePt = 9;
    bool bold = false;
    bool operator==(const FontSpec&) const = default;
};

struct ShapedGlyph {
    uint32_t index;    // glyph id in its face
    float x;           // pen position in pt from the start of the text, left to right
    float y;           // pt above the baseline (marks over letters)
    float advance;     // pt
    uint32_t cluster;  // byte offset of the first character it draws, in the UTF-8 text
    FaceId face;
};

// Glyphs of one face, direction and script, in the order they stand on the line.
struct ShapedRun {
    uint32_t glyphBegin, glyphEnd;
    uint32_t byteBegin, byteEnd;  // the characters they draw
    FaceId face;
    bool rtl;
    bool simple;  // ASCII, one glyph per character in order: the font's cmap reads it back
};

// One line of text, itemised by direction, script and font, shaped with kerning and without
// ligatures, its runs placed in visual order.
struct GlyphRun {
    std::vector<ShapedGlyph> glyphs;
    std::vector<ShapedRun> runs;
    float width = 0;       // advance of the whole line, in pt
    uint32_t missing = 0;  // characters no installed face has, drawn as squares
};

// A line found by word wrapping: the bytes [byteBegin, byteEnd) of the text, trailing blanks
// left out.
struct WrappedLine {
    uint32_t byteBegin, byteEnd;
    float width;  // pt
};

// The fonts of one report: loads the stand-in of each style the layout names and the fallback
// faces, shapes text with HarfBuzz glyph by glyph across them, and keeps the shaped runs of
// recent texts, since a report prints the same headings, dates and amounts over and over.
// Plain ASCII in a face that allows it is placed from the face's tables instead, exactly as
// HarfBuzz would (see PlainAsciiShaper), and not kept: placing it again costs less.
// Texts given to it are display texts (see DisplayText.h): no control characters.
class FontBook {
  public:
    // placeAsciiDirectly false shapes every text with HarfBuzz, to check the direct placing.
    explicit FontBook(bool placeAsciiDirectly = true);
    ~FontBook();
    FontBook(const FontBook&) = delete;
    FontBook& operator=(const FontBook&) = delete;

    // The same request gives the same id. Throws std::runtime_error when the stand-in face
    // is not installed.
    FontId Add(const FontSpec& request);
    const FontSpec& Request(FontId font) const;
    // The file that draws the font's own characters.
    const std::string& FaceFile(FaceId face) const;
    FaceId PrimaryFace(FontId font) const;

    double SizePt(FontId font) const;
    double AscentPt(FontId font) const;
    double LineHeightPt(FontId font) const;  // ascent plus descent

    // The shaped run of a UTF-8 display text. The reference stays valid until TrimCache.
    const GlyphRun& Shape(FontId font, std::string_view text);

    // Breaks the text into lines no wider than widthPt, after blanks and hyphens (and between
    // CJK characters); a word wider than a line is broken between characters. Always gives at
    // least one line.
    // Gives the shaped run of the whole text (valid until TrimCache).
    const GlyphRun& Wrap(FontId font, std::string_view text, double widthPt,
                         std::vector<WrappedLine>& out);

    // The longest start of the text (ending on a character boundary, trailing blanks left out)
    // that fits in widthPt when followed by an ellipsis; its length in bytes.
    size_t PrefixBeforeEllipsis(FontId font, std::string_view text, double widthPt);

    // Whether plain ASCII texts of the font are placed from its face's tables, glyph by glyph
    // and pair by pair, rather than shaped (see PlainAsciiShaper).
    bool PlacesAsciiDirectly(FontId font);

    // Bounds the memory of the shaped-run caches; call between pages.
    void TrimCache();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnvale::report
