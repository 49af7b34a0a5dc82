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
    // font: scaled to the face's units per em; it must outlive the shaper.
    explicit PlainAsciiShaper(hb_font_t* font);
    ~PlainAsciiShaper();
    PlainAsciiShaper(const PlainAsciiShaper&) = delete;
    PlainAsciiShaper& operator=(const PlainAsciiShaper&) = delete;

    // Whether the face's tables allow placing ASCII this way at all.
    bool Usable() const { return usable_; }

    // Places text, calling emit(i, glyph, advance, xOffset, yOffset) for each of its
    // characters in order (font units). False when the text must go through HarfBuzz, perhaps
    // after some calls: it is not printable ASCII, or the face is not usable, lacks one of its
    // characters, has one of them in a ligature, or shapes one of its pairs otherwise.
    template <class Emit>
    bool Place(std::string_view text, Emit&& emit) {
        if (!usable_) return false;
        const size_t n = text.size();
        if (n == 0) return true;
        int c = Index(text[0]);
        if (c == kNotPrintable) return false;
        for (size_t i = 0; i < n; ++i) {
            const int next = i + 1 < n ? Index(text[i + 1]) : kEnd;
            if (next == kNotPrintable) return false;
            const Pair& pair = pairs_[c * (kChars + 1) + next];
            if (pair.state != 1 && (pair.state == 2 || PairOf(c, next).state != 1)) return false;
            emit(static_cast<uint32_t>(i), pair.glyph, pair.advance, pair.xOffset, pair.yOffset);
            c = next;
        }
        return true;
    }

  private:
    static constexpr int kChars = 95;  // 0x20..0x7E
    static constexpr int kEnd = 95;    // "no next character": the text's last glyph

    struct Pair {
        int32_t advance = 0, xOffset = 0, yOffset = 0;
        uint32_t glyph = 0;  // of the first character
        uint8_t state = 0;   // 0 not shaped yet, 1 plain, 2 to HarfBuzz (or its character is)
    };

    static constexpr int kNotPrintable = 0xFF;
    // The character's place in the tables, or kNotPrintable.
    static int Index(char c) {
        const int index = static_cast<unsigned char>(c) - 0x20;
        return index >= 0 && index < kChars ? index : kNotPrintable;
    }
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
