#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/engine/FontBook.h"

namespace tarnvale::report {

class PdfFileWriter;

// The fonts of one PDF file: each face drawn with is embedded once, at the end, as a CID font
// (Type0, Identity-H, glyph ids as codes) holding a subset of its file made by hb-subset, with
// the widths of its glyphs and a ToUnicode map that makes the text searchable.
//
// A glyph reads back as the character the face's cmap gives it (the lowest, when several share
// it); a glyph the cmap does not reach takes the text of the first cluster drawn with it alone.
// A cluster that the map cannot give (other text, or several glyphs) needs its text beside it:
// MapCluster says so, and the page then carries it as ActualText.
class PdfFonts {
  public:
    explicit PdfFonts(const FontBook& fonts);
    ~PdfFonts();
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    // The face's number among this file's fonts (its resource name is /F and the number),
    // loading it the first time.
    int Use(FaceId face);
    // What the page writer needs at every glyph: its advance and where to note it as drawn.
    struct GlyphTable {
        const double* advances = nullptr;  // in ems (the width array holds whole thousandths, cut)
        uint8_t* used = nullptr;
        uint32_t count = 0;
    };
    GlyphTable Glyphs(int font);
    // Notes a glyph drawn as the whole of a cluster with this text; false when the map gives it
    // other text.
    bool MapCluster(int font, uint32_t glyph, std::string_view utf8);

    // Writes every font used and the resource dictionary naming them into the reserved object.
    void Write(PdfFileWriter& out, int resources);

  private:
    struct Face;
    const FontBook& fonts_;
    std::vector<FaceId> faceIds_;  // by font number
    std::vector<std::unique_ptr<Face>> faces_;
};

}  // namespace tarnvale::report
