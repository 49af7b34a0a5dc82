/*
 * Embeds the fonts a report draws with in a PDF as subset TrueType fonts, along with what is
 * needed to measure their glyphs and read their text back. A Face loads a font file through
 * HarfBuzz and computes, per glyph, its advance, a used flag and the text it reads as, seeded from
 * the font's character map. Use gives each face an index, Glyphs hands out tables pointing into
 * its vectors, and MapCluster marks drawn glyphs and records their text while pages are written.
 * Write comes after the pages and emits, per face, the subset, descriptor, CID font, ToUnicode map
 * and Type0 font, then the font resources under a reserved number.
 */
#include "report/engine/PdfFonts.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <stdexcept>

#include "report/engine/PdfFileWriter.h"
#include "report/engine/Utf8.h"

namespace tarnvale::report {

namespace {

// Reads a big-endian signed 16-bit value; a table too short for the offset, a missing one
// included, yields 0.
int32_t TableInt16(hb_blob_t* table, unsigned offset) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(table, &length);
    if (offset + 2 > length) return 0;
    return static_cast<int16_t>((static_cast<uint8_t>(data[offset]) << 8) |
                                static_cast<uint8_t>(data[offset + 1]));
}

// A PDF name may hold only regular characters.
std::string PostScriptName(hb_face_t* face, const std::string& file) {
    // length is the buffer's size going in and the name's length coming out; with no name, the
    // file name after the last slash is used, or the whole path when there is no slash.
    char buffer[128];
    unsigned length = sizeof buffer;
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, buffer);
    std::string name;
    const std::string_view source = length > 0
                                        ? std::string_view(buffer, length)
                                        : std::string_view(file).substr(file.find_last_of('/') + 1);
    for (char c : source) {
        if (c > ' ' && c < 0x7F && std::string_view("()<>[]{}/%#").find(c) == std::string::npos)
            name += c;
    }
    return name.empty() ? "Font" : name;
}

// Six capitals from the glyph set, so that the same glyphs give the same name.
std::string SubsetTag(const std::vector<uint32_t>& glyphs) {
    // Each id is xored in and multiplied through, then the six letters are the hash's lowest
    // base-26 digits, so the tag depends on the ids and their order, which Write gives ascending.
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t glyph : glyphs) {
        hash ^= glyph;
        hash *= 1099511628211ull;
    }
    std::string tag;
    for (int i = 0; i < 6; ++i, hash /= 26)
        tag += static_cast<char>('A' + hash % 26);
    return tag;
}

// Font units in thousandths of the em, whole, cut toward zero as PDF writers have long done,
// so that text extraction measures the glyphs as it always has.
int32_t Units(int32_t fontUnits, unsigned upem) {
    // At 2048 units to the em, 1229 gives 600.09, cut to 600, and -205 gives -100.09, cut to -100.
    return static_cast<int32_t>(fontUnits * 1000.0 / upem);
}

void AppendUnits(std::string& out, int32_t fontUnits, unsigned upem) {
    AppendInt(out, Units(fontUnits, upem));
}

}  // namespace

// Every per-glyph vector is sized to glyphCount here and never resized, so the pointers Glyphs
// gives out stay valid while the face lives.
struct PdfFonts::Face {
    std::string file;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;  // scaled to font units
    unsigned upem = 1000;
    unsigned glyphCount = 0;
    std::vector<hb_position_t> advances;  // font units
    // Advance in ems: 1229 units at 2048 to the em gives 0.6, so the width in pt is this times the
    // size.
    std::vector<double> ems;
    // Set when a page draws the glyph; Write embeds exactly these glyphs, plus glyph 0.
    std::vector<uint8_t> used;
    std::vector<uint8_t> mapped;        // text[glyph] is what it reads back as
    std::vector<std::string> text;      // UTF-8
    std::vector<std::string> formText;  // the presentation form of a glyph no letter reaches

    explicit Face(const std::string& path) : file(path) {
        // An unreadable file throws before any HarfBuzz object exists; the face keeps the blob's
        // data through its own reference.
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
        if (!blob) throw std::runtime_error("the font file " + path + " cannot be read");
        face = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        upem = hb_face_get_upem(face);
        glyphCount = hb_face_get_glyph_count(face);
        font = hb_font_create(face);
        // Scaling to the em's own units makes HarfBuzz give advances in font units.
        hb_font_set_scale(font, static_cast<int>(upem), static_cast<int>(upem));
        std::vector<hb_codepoint_t> ids(glyphCount);
        for (uint32_t g = 0; g < glyphCount; ++g)
            ids[g] = g;
        advances.resize(glyphCount);
        hb_font_get_glyph_h_advances(font, glyphCount, ids.data(), sizeof(hb_codepoint_t),
                                     advances.data(), sizeof(hb_position_t));
        ems.resize(glyphCount);
        for (uint32_t g = 0; g < glyphCount; ++g)
            ems[g] = static_cast<double>(advances[g]) / upem;
        used.assign(glyphCount, 0);
        mapped.assign(glyphCount, 0);
        text.resize(glyphCount);
        formText.resize(glyphCount);
        hb_set_t* unicodes = hb_set_create();
        hb_face_collect_unicodes(face, unicodes);
        // The cmap read backwards: the lowest character of each glyph. Presentation forms
        // (ligatures, Arabic letters by position) are what shaping makes of the letters
        // written: a glyph only they reach reads as the text it was first drawn for.
        for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &cp);) {
            hb_codepoint_t glyph = 0;
            if (!hb_font_get_nominal_glyph(font, cp, &glyph) || glyph == 0 || glyph >= glyphCount ||
                !text[glyph].empty())
                continue;
            // A presentation form fills only formText and leaves the glyph unmapped, so a later
            // MapCluster can still give it the text it was drawn for.
            const bool form = (cp >= 0xFB00 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
            if (form) {
                if (formText[glyph].empty()) AppendUtf8(formText[glyph], cp);
                continue;
            }
            AppendUtf8(text[glyph], cp);
            mapped[glyph] = 1;
        }
        hb_set_destroy(unicodes);
    }
    ~Face() {
        hb_font_destroy(font);
        hb_face_destroy(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    uint32_t Checked(uint32_t glyph) const {
        if (glyph >= glyphCount)
            throw std::runtime_error("a glyph beyond the font file " + file + " was drawn");
        return glyph;
    }
};

PdfFonts::PdfFonts(const FontBook& fonts) : fonts_(fonts) {}
PdfFonts::~PdfFonts() = default;

// A linear search over the faces seen so far; a new face is loaded here and, if loading throws,
// neither list grows. The index is also the n of the /Fn name Write gives it.
int PdfFonts::Use(FaceId face) {
    for (size_t i = 0; i < faceIds_.size(); ++i) {
        if (faceIds_[i] == face) return static_cast<int>(i);
    }
    faces_.push_back(std::make_unique<Face>(fonts_.FaceFile(face)));
    faceIds_.push_back(face);
    return static_cast<int>(faces_.size() - 1);
}

// The table points into the face's ems and used vectors rather than copies.
PdfFonts::GlyphTable PdfFonts::Glyphs(int font) {
    Face& face = *faces_[font];
    return {face.ems.data(), face.used.data(), face.glyphCount};
}

// Returns true when the glyph had no text and now takes utf8, or when utf8 matches its text; a
// glyph mapped from the character map keeps that text and gives false for any other cluster. An id
// beyond the font throws before anything changes.
bool PdfFonts::MapCluster(int font, uint32_t glyph, std::string_view utf8) {
    Face& face = *faces_[font];
    face.used[face.Checked(glyph)] = 1;
    if (!face.mapped[glyph]) {
        face.text[glyph] = utf8;
        face.mapped[glyph] = 1;
        return true;
    }
    return face.text[glyph] == utf8;
}

// Runs after the last page, since only glyphs marked by then are embedded; resources is a number
// reserved earlier, so pages written before can already refer to it.
void PdfFonts::Write(PdfFileWriter& out, int resources) {
    std::vector<int> objects;
    for (auto& owned : faces_) {
        Face& face = *owned;
        std::vector<uint32_t> glyphs;
        // Ascending ids: the tag, the width runs and the ToUnicode entries all follow this order.
        for (uint32_t g = 0; g < face.glyphCount; ++g) {
            if (face.used[g]) glyphs.push_back(g);
        }

        // The subset keeps glyph ids, so the page's codes need no renumbering.
        hb_subset_input_t* input = hb_subset_input_create_or_fail();
        if (!input) throw std::runtime_error("HarfBuzz could not start a font subset");
        hb_set_t* glyphSet = hb_subset_input_glyph_set(input);
        // Glyph 0 is kept even when never drawn, since a font needs its .notdef glyph.
        hb_set_add(glyphSet, 0);
        for (uint32_t g : glyphs)
            hb_set_add(glyphSet, g);
        // Keeping ids lets CIDToGIDMap /Identity and the pages' two-byte codes name the same
        // glyphs as in the full font.
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
        // Shaping was done when the report was laid out; a viewer only draws the outlines.
        hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx",
                                "mort", "kerx", "DSIG", "vhea", "vmtx", "VORG"})
            hb_set_add(dropped, hb_tag_from_string(tag, 4));
        // The input is released whether or not subsetting succeeded, before a failure throws.
        hb_face_t* subset = hb_subset_or_fail(face.face, input);
        hb_subset_input_destroy(input);
        if (!subset)
            throw std::runtime_error("the font file " + face.file + " could not be subset");
        // The blob holds its own reference, so the subset face can go at once; /Length1 gives the
        // font program's undeflated size.
        hb_blob_t* blob = hb_face_reference_blob(subset);
        hb_face_destroy(subset);
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        std::string entries = "/Length1 ";
        AppendInt(entries, length);
        const int fontFile = out.WriteStream(std::string_view(data, length), entries);
        hb_blob_destroy(blob);

        const std::string name = SubsetTag(glyphs) + '+' + PostScriptName(face.face, face.file);
        // Ascent and descent as the hhea table gives them, the cap height as the box's top.
        hb_blob_t* head = hb_face_reference_table(face.face, HB_TAG('h', 'e', 'a', 'd'));
        hb_blob_t* hhea = hb_face_reference_table(face.face, HB_TAG('h', 'h', 'e', 'a'));
        hb_blob_t* post = hb_face_reference_table(face.face, HB_TAG('p', 'o', 's', 't'));
        std::string& o = out.Out();
        const int descriptor = out.BeginObject();
        o += "<< /Type /FontDescriptor /FontName /";
        o += name;
        o += " /Flags 4 /FontBBox [";
        for (unsigned offset : {36u, 38u, 40u, 42u}) {
            o += ' ';
            AppendUnits(o, TableInt16(head, offset), face.upem);
        }
        o += " ] /ItalicAngle ";
        AppendInt(o, TableInt16(post, 4));  // the whole degrees of a 16.16 number
        o += " /Ascent ";
        AppendUnits(o, TableInt16(hhea, 4), face.upem);
        o += " /Descent ";
        AppendUnits(o, TableInt16(hhea, 6), face.upem);
        o += " /CapHeight ";
        AppendUnits(o, TableInt16(head, 42), face.upem);
        o += " /StemV 80 /FontFile2 ";
        AppendInt(o, fontFile);
        o += " 0 R >>";
        out.EndObject();
        hb_blob_destroy(head);
        hb_blob_destroy(hhea);
        hb_blob_destroy(post);

        const int cidFont = out.BeginObject();
        o += "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /";
        o += name;
        o += " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
             " /FontDescriptor ";
        AppendInt(o, descriptor);
        o += " 0 R /CIDToGIDMap /Identity /W [";
        // Consecutive ids share one run: used glyphs 3, 4, 5 and 9 give " 3 [ w3 w4 w5 ] 9 [ w9
        // ]", each width the advance cut to whole thousandths of the em.
        for (size_t i = 0; i < glyphs.size();) {
            size_t j = i + 1;
            while (j < glyphs.size() && glyphs[j] == glyphs[j - 1] + 1)
                ++j;
            o += ' ';
            AppendInt(o, glyphs[i]);
            o += " [";
            for (size_t k = i; k < j; ++k) {
                o += ' ';
                AppendUnits(o, face.advances[glyphs[k]], face.upem);
            }
            o += " ]";
            i = j;
        }
        o += " ] >>";
        out.EndObject();

        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<uint32_t> readable;
        for (uint32_t g : glyphs) {
            if (g != 0) readable.push_back(g);  // .notdef reads as nothing
        }
        // Entries go out in blocks of at most 100; 250 readable glyphs give blocks of 100, 100 and
        // 50.
        for (size_t i = 0; i < readable.size(); i += 100) {
            const size_t end = std::min(readable.size(), i + 100);
            AppendInt(cmap, static_cast<int64_t>(end - i));
            cmap += " beginbfchar\n";
            for (size_t k = i; k < end; ++k) {
                const uint32_t g = readable[k];
                cmap += '<';
                // The source code is the glyph id in four hex digits, the same two-byte code the
                // pages write under Identity-H.
                AppendHex4(cmap, g);
                cmap += "> <";
                // A glyph nothing gives text to reads as the replacement character.
                if (face.mapped[g] && !face.text[g].empty())
                    AppendUtf16Hex(cmap, face.text[g]);
                else if (!face.formText[g].empty())
                    AppendUtf16Hex(cmap, face.formText[g]);
                else
                    cmap += "FFFD";
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        const int toUnicode = out.WriteStream(cmap);

        // The Type0 font is what the pages select; it ties together the Identity-H encoding, the
        // CID font and the ToUnicode map.
        const int type0 = out.BeginObject();
        o += "<< /Type /Font /Subtype /Type0 /BaseFont /";
        o += name;
        o += " /Encoding /Identity-H /DescendantFonts [ ";
        AppendInt(o, cidFont);
        o += " 0 R ] /ToUnicode ";
        AppendInt(o, toUnicode);
        o += " 0 R >>";
        out.EndObject();
        objects.push_back(type0);
    }

    std::string& o = out.Out();
    // The faces' Type0 objects are listed as /F0, /F1 and so on in Use's order, inside the
    // reserved resources object.
    out.BeginObject(resources);
    o += "<< /Font <<";
    for (size_t i = 0; i < objects.size(); ++i) {
        o += " /F";
        AppendInt(o, static_cast<int64_t>(i));
        o += ' ';
        AppendInt(o, objects[i]);
        o += " 0 R";
    }
    o += " >> >>";
    out.EndObject();
}

}  // namespace tarnvale::report
