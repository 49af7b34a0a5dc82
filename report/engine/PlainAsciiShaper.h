#pragma once

#include <hb.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnvale::report {

// How the report shapes every text: kerning on, ligatures off (so that the PDF's text stays
// plain letters), and English rules whatever the user's locale.
struct ShapingOptions {
    hb_feature_t features[2];
    hb_language_t language;
};
const ShapingOptions& ReportShaping();

// Places printable ASCII text in one face as HarfBuzz shapes it with ReportShaping, without
// running the shaper: glyphs by the character map, and each glyph's advance and offsets by the
// pair it forms with the next character. That is exact only for a face whose layout tables
// act on ASCII glyph by glyph or pair by pair, so the face's tables are read first and any
// other face is refused; each pair is shaped once by HarfBuzz, checked and kept.
class PlainAsciiShaper {
  public:
    struct Placed {
        uint32_t glyph;
        int32_t advance, xOffset, yOffset;  // font units
    };

    // font: scaled to the face's units per em; it must outlive the shaper.
    explicit PlainAsciiShaper(hb_font_t* font);
    ~PlainAsciiShaper();
    PlainAsciiShaper(const PlainAsciiShaper&) = delete;
    PlainAsciiShaper& operator=(const PlainAsciiShaper&) = delete;

    // Whether the face's tables allow placing ASCII this way at all.
    bool Usable() const { return usable_; }

    // Places text into out[0, text.size()). False when the text must go through HarfBuzz: it
    // is not printable ASCII, or the face is not usable, lacks one of its characters, has one
    // of them in a ligature, or shapes one of its pairs otherwise.
    bool Place(std::string_view text, Placed* out);

  private:
    static constexpr int kChars = 95;  // 0x20..0x7E
    static constexpr int kEnd = 95;    // "no next character": the text's last glyph

    struct Pair {
        int32_t advance = 0, xOffset = 0, yOffset = 0;
        uint8_t state = 0;  // 0 not shaped yet, 1 plain, 2 shaped otherwise
    };

    bool CheckTables();
    const Pair& PairOf(int first, int next);
    void ShapePair(int first, int next, Pair& pair);

    hb_font_t* font_;
    hb_buffer_t* buffer_;
    bool usable_ = false;
    uint32_t glyphs_[kChars] = {};
    std::vector<bool> refused_;     // a character of a ligature: texts with one go to HarfBuzz
    uint32_t direct_[kChars] = {};  // the glyph, or 0 for a character that goes to HarfBuzz
    std::vector<Pair> pairs_;       // [first * (kChars + 1) + next]
};

}  // namespace tarnvale::report
