// Plain ASCII placed from a face's tables must match HarfBuzz glyph for glyph, in the report's
// faces and in every other installed face the placing accepts; a face with contextual rules
// must send its texts to HarfBuzz.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <random>
#include <string>
#include <vector>

#include "report/CostReportParts.h"
#include "report/engine/FontBook.h"
#include "report/engine/PlainAsciiShaper.h"

namespace tarnvale::test {
namespace {

using report::FontBook;
using report::FontId;
using report::GlyphRun;
using report::PlainAsciiShaper;

// Report texts, kerning pairs, blanks at either end, every printable character, and random
// strings over all of them.
std::vector<std::string> Texts() {
    std::vector<std::string> texts = {
        "",
        " ",
        "A",
        "1Z999AA10123456784",
        "1ZMISS12",
        "(1,234.50)",
        "0.00",
        "922,337,203,685,477.58",
        "03-05-2009",
        "Page 1 of 15814",
        "Nbr of Missing Orders:",
        "Pleasantville-Hudson",
        "AVAVAV To Ty Wa Ye LT P. F, r. y. \"A\" 'V'",
        "fi fl ffi ffl -- --- ... << >> != == <= >= -> => :: www",
        "1/2 1/4 3/4 5/8 7/8 a/b",
        "  leading and trailing  ",
        "Brindlecote, Inc.",
        "Mar, 05 2009 - 02:07 pm",
    };
    std::string all;
    for (char c = 0x20; c <= 0x7E; ++c)
        all.push_back(c);
    texts.push_back(all);
    texts.emplace_back(all.rbegin(), all.rend());
    // Every character after and before a few that kern often.
    for (char c = 0x20; c <= 0x7E; ++c)
        texts.push_back(std::string("AT") + c + "VoY" + c + c + "w");
    std::mt19937 random(20091203);
    std::uniform_int_distribution<int> length(1, 40), character(0x20, 0x7E);
    for (int i = 0; i < 1500; ++i) {
        std::string text(length(random), ' ');
        for (char& c : text)
            c = static_cast<char>(character(random));
        texts.push_back(text);
    }
    return texts;
}

void ExpectSameRun(const GlyphRun& direct, const GlyphRun& shaped, const std::string& text) {
    ASSERT_EQ(direct.glyphs.size(), shaped.glyphs.size()) << text;
    for (size_t g = 0; g < shaped.glyphs.size(); ++g) {
        const report::ShapedGlyph& a = direct.glyphs[g];
        const report::ShapedGlyph& b = shaped.glyphs[g];
        // Exactly equal: the PDF must not move by a bit.
        EXPECT_TRUE(a.index == b.index && a.x == b.x && a.y == b.y && a.advance == b.advance &&
                    a.cluster == b.cluster && a.face == b.face)
            << "\"" << text << "\" glyph " << g;
    }
    ASSERT_EQ(direct.runs.size(), shaped.runs.size()) << text;
    for (size_t r = 0; r < shaped.runs.size(); ++r) {
        const report::ShapedRun& a = direct.runs[r];
        const report::ShapedRun& b = shaped.runs[r];
        EXPECT_TRUE(a.glyphBegin == b.glyphBegin && a.glyphEnd == b.glyphEnd &&
                    a.byteBegin == b.byteBegin && a.byteEnd == b.byteEnd && a.face == b.face &&
                    a.rtl == b.rtl && a.simple == b.simple)
            << text;
    }
    EXPECT_EQ(direct.width, shaped.width) << text;
    EXPECT_EQ(direct.missing, shaped.missing) << text;
}

TEST(PlainAsciiShaper, ReportFacesPlaceAsHarfBuzzShapes) {
    FontBook direct, harfBuzz(false);
    const costreport::Styles a = costreport::AddStyles(direct);
    const costreport::Styles b = costreport::AddStyles(harfBuzz);
    const std::vector<std::pair<FontId, FontId>> fonts = {
        {a.title, b.title},         {a.subTitle, b.subTitle}, {a.sectionTitle, b.sectionTitle},
        {a.shipTitle, b.shipTitle}, {a.heading, b.heading},   {a.cell, b.cell},
        {a.cellArial, b.cellArial}, {a.total, b.total},       {a.footer, b.footer}};
    const std::vector<std::string> texts = Texts();
    for (const auto& [font, same] : fonts) {
        // Otherwise this test would compare HarfBuzz with itself.
        EXPECT_TRUE(direct.PlacesAsciiDirectly(font)) << direct.FaceFile(direct.PrimaryFace(font));
        EXPECT_FALSE(harfBuzz.PlacesAsciiDirectly(same));
        for (const std::string& text : texts) {
            ExpectSameRun(direct.Shape(font, text), harfBuzz.Shape(same, text), text);
            direct.TrimCache();
            harfBuzz.TrimCache();
        }
    }
    // Texts that are not plain ASCII, or that a face lacks, still shape as before.
    for (const std::string text : {"Caf\xC3\xA9", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12",
                                   "\xE6\x9D\xB1\xE4\xBA\xAC", "tab\tin", "del\x7F", "\x7F"})
        ExpectSameRun(direct.Shape(a.cell, text), harfBuzz.Shape(b.cell, text), text);
}

std::vector<std::string> InstalledFontFiles() {
    std::vector<std::string> files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) == FcResultMatch)
                files.emplace_back(reinterpret_cast<const char*>(path));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

// Whatever face the placing accepts gives HarfBuzz's glyphs and positions, and a text it
// cannot place is refused rather than placed otherwise.
TEST(PlainAsciiShaper, EveryInstalledFaceItAcceptsPlacesAsHarfBuzzShapes) {
    const std::vector<std::string> files = InstalledFontFiles();
    ASSERT_FALSE(files.empty());
    const std::vector<std::string> texts = Texts();
    const report::ShapingOptions& options = report::ReportShaping();
    hb_buffer_t* buffer = hb_buffer_create();
    struct Placed {
        uint32_t glyph;
        int32_t advance, xOffset, yOffset;
    };
    std::vector<Placed> placed;
    int accepted = 0;
    for (const std::string& file : files) {
        hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* font = hb_font_create(face);
        const int upem = static_cast<int>(hb_face_get_upem(face));
        hb_font_set_scale(font, upem, upem);
        {
            PlainAsciiShaper shaper(font);
            accepted += shaper.Usable();
            for (const std::string& text : texts) {
                placed.clear();
                const auto keep = [&](uint32_t, uint32_t glyph, int32_t advance, int32_t xOffset,
                                      int32_t yOffset) {
                    placed.push_back({glyph, advance, xOffset, yOffset});
                };
                if (!shaper.Place(text, keep)) continue;
                hb_buffer_clear_contents(buffer);
                hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                                   static_cast<int>(text.size()));
                hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
                hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
                hb_buffer_set_language(buffer, options.language);
                hb_shape(font, buffer, options.features, 2);
                unsigned count = 0;
                const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
                const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
                ASSERT_EQ(count, placed.size()) << file << " \"" << text << "\"";
                for (unsigned g = 0; g < count; ++g) {
                    ASSERT_TRUE(info[g].codepoint == placed[g].glyph && info[g].cluster == g &&
                                pos[g].x_advance == placed[g].advance &&
                                pos[g].x_offset == placed[g].xOffset &&
                                pos[g].y_offset == placed[g].yOffset)
                        << file << " \"" << text << "\" glyph " << g;
                }
            }
        }
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    hb_buffer_destroy(buffer);
    EXPECT_GT(accepted, 0);
    std::printf("%d of %zu installed faces place ASCII directly\n", accepted, files.size());
}

// Big-endian table bytes, with offsets filled in once their targets are placed.
class TableBytes {
  public:
    void U16(int value) {
        bytes_.push_back(static_cast<char>(value >> 8 & 0xFF));
        bytes_.push_back(static_cast<char>(value & 0xFF));
    }
    size_t Here() const { return bytes_.size(); }
    // A 16-bit offset at `at`, from `base` to here.
    void PointHere(size_t at, size_t base) {
        const size_t offset = Here() - base;
        bytes_[at] = static_cast<char>(offset >> 8);
        bytes_[at + 1] = static_cast<char>(offset & 0xFF);
    }
    // One script (latn and DFLT share it), one feature with lookup 0; gives where the
    // lookup list's offset must point.
    size_t Header(const char* feature) {
        U16(1), U16(0);
        const size_t header = 0;
        U16(0), U16(0), U16(0);  // script, feature and lookup lists
        PointHere(4, header);
        U16(2);
        for (const char* tag : {"DFLT", "latn"}) {
            U16(tag[0] << 8 | tag[1]), U16(tag[2] << 8 | tag[3]);
            U16(2 + 6 * 2);  // the one Script table below
        }
        U16(4), U16(0);                       // Script: default LangSys right after, no others
        U16(0), U16(0xFFFF), U16(1), U16(0);  // LangSys: feature 0
        PointHere(6, header);
        U16(1), U16(feature[0] << 8 | feature[1]), U16(feature[2] << 8 | feature[3]), U16(8);
        U16(0), U16(1), U16(0);  // Feature: lookup 0
        return 8;
    }
    std::string bytes_;
};

hb_codepoint_t GlyphOf(hb_font_t* font, char c) {
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(font, static_cast<unsigned char>(c), &glyph);
    return glyph;
}

// A face with DejaVu Sans's glyphs and the given GSUB or GPOS in place of its own.
hb_face_t* FaceWithTable(hb_face_t* base, hb_tag_t tag, const std::string& table) {
    hb_face_t* builder = hb_face_builder_create();
    unsigned count = 64;
    hb_tag_t tags[64];
    hb_face_get_table_tags(base, 0, &count, tags);
    for (unsigned i = 0; i < count; ++i) {
        if (tags[i] == HB_OT_TAG_GSUB || tags[i] == HB_OT_TAG_GPOS ||
            tags[i] == HB_TAG('k', 'e', 'r', 'n'))
            continue;
        hb_blob_t* blob = hb_face_reference_table(base, tags[i]);
        hb_face_builder_add_table(builder, tags[i], blob);
        hb_blob_destroy(blob);
    }
    hb_blob_t* blob = hb_blob_create(table.data(), static_cast<unsigned>(table.size()),
                                     HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
    hb_face_builder_add_table(builder, tag, blob);
    hb_blob_destroy(blob);
    hb_blob_t* built = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    hb_face_t* face = hb_face_create(built, 0);
    hb_blob_destroy(built);
    return face;
}

struct Shaped {
    std::vector<uint32_t> glyphs;
    std::vector<int32_t> advances;
};
Shaped ShapeWithHarfBuzz(hb_font_t* font, const std::string& text) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buffer, report::ReportShaping().language);
    hb_shape(font, buffer, report::ReportShaping().features, 2);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    Shaped shaped;
    for (unsigned i = 0; i < count; ++i) {
        shaped.glyphs.push_back(info[i].codepoint);
        shaped.advances.push_back(pos[i].x_advance);
    }
    hb_buffer_destroy(buffer);
    return shaped;
}

// Faces whose rules reach past a pair: each is shown to shape a text otherwise than its
// pairs would say, and the placing refuses it.
TEST(PlainAsciiShaper, RefusesFacesWhoseRulesReachPastAPair) {
    FontBook book;
    const FontId dejaVu = book.Add({"Verdana", 9, false});
    hb_blob_t* file = hb_blob_create_from_file(book.FaceFile(book.PrimaryFace(dejaVu)).c_str());
    hb_face_t* base = hb_face_create(file, 0);
    hb_font_t* plain = hb_font_create(base);
    const hb_codepoint_t a = GlyphOf(plain, 'A'), v = GlyphOf(plain, 'V');
    const hb_codepoint_t x = GlyphOf(plain, 'x'), y = GlyphOf(plain, 'y'), z = GlyphOf(plain, 'z'),
                         q = GlyphOf(plain, 'q');
    ASSERT_LT(a, v);

    // Kerning A-V and V-A that also names the second glyph's value (zero): HarfBuzz then
    // skips the second glyph, so in "AVA" the V-A pair is not kerned although "VA" is.
    TableBytes gpos;
    const size_t lookupListAt = gpos.Header("kern");
    gpos.PointHere(lookupListAt, 0);
    const size_t lookupList = gpos.Here();
    gpos.U16(1), gpos.U16(4);
    gpos.U16(2), gpos.U16(0), gpos.U16(1), gpos.U16(8);  // Lookup: pair adjustment
    const size_t pairPos = gpos.Here();
    gpos.U16(1), gpos.U16(0), gpos.U16(0x4), gpos.U16(0x4), gpos.U16(2), gpos.U16(0), gpos.U16(0);
    (void)lookupList;
    const auto pairSet = [&](size_t at, hb_codepoint_t second) {
        gpos.PointHere(at, pairPos);
        gpos.U16(1), gpos.U16(static_cast<int>(second)), gpos.U16(-300 & 0xFFFF), gpos.U16(0);
    };
    pairSet(pairPos + 10, v);
    pairSet(pairPos + 12, a);
    gpos.PointHere(pairPos + 2, pairPos);
    gpos.U16(1), gpos.U16(2), gpos.U16(static_cast<int>(a)), gpos.U16(static_cast<int>(v));

    // y between x and z becomes q: no glyph outside ASCII, and no pair shows it.
    TableBytes gsub;
    const size_t gsubLookupListAt = gsub.Header("calt");
    gsub.PointHere(gsubLookupListAt, 0);
    const size_t gsubLookups = gsub.Here();
    gsub.U16(2), gsub.U16(0), gsub.U16(0);
    gsub.PointHere(gsubLookups + 2, gsubLookups);
    const size_t chain = gsub.Here();
    gsub.U16(6), gsub.U16(0), gsub.U16(1), gsub.U16(8);  // Lookup: chained context
    gsub.U16(3), gsub.U16(1), gsub.U16(0), gsub.U16(1), gsub.U16(0), gsub.U16(1), gsub.U16(0);
    gsub.U16(1), gsub.U16(0), gsub.U16(1);  // one substitution: at 0, lookup 1
    const size_t chainTable = chain + 8;
    for (auto [at, glyph] :
         {std::pair{chainTable + 4, x}, {chainTable + 8, y}, {chainTable + 12, z}}) {
        gsub.PointHere(at, chainTable);
        gsub.U16(1), gsub.U16(1), gsub.U16(static_cast<int>(glyph));
    }
    gsub.PointHere(gsubLookups + 4, gsubLookups);
    const size_t single = gsub.Here();
    gsub.U16(1), gsub.U16(0), gsub.U16(1), gsub.U16(8);  // Lookup: single substitution
    gsub.U16(2), gsub.U16(8), gsub.U16(1), gsub.U16(static_cast<int>(q));
    gsub.U16(1), gsub.U16(1), gsub.U16(static_cast<int>(y));
    (void)single;

    struct Case {
        hb_tag_t tag;
        std::string table;
        std::string text;
        std::vector<std::string> pairs;  // what the pairs of the text say
    };
    for (const Case& c : {Case{HB_OT_TAG_GPOS, gpos.bytes_, "AVA", {"AV", "VA"}},
                          Case{HB_OT_TAG_GSUB, gsub.bytes_, "xyz", {"xy", "yz"}}}) {
        hb_face_t* face = FaceWithTable(base, c.tag, c.table);
        hb_font_t* font = hb_font_create(face);
        const int upem = static_cast<int>(hb_face_get_upem(face));
        hb_font_set_scale(font, upem, upem);
        // The pairs put together, as placing pair by pair would.
        Shaped byPairs;
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            const Shaped pair = ShapeWithHarfBuzz(font, c.pairs[i]);
            byPairs.glyphs.push_back(pair.glyphs[0]);
            byPairs.advances.push_back(pair.advances[0]);
            if (i + 1 == c.pairs.size()) {
                byPairs.glyphs.push_back(pair.glyphs[1]);
                byPairs.advances.push_back(pair.advances[1]);
            }
        }
        const Shaped whole = ShapeWithHarfBuzz(font, c.text);
        EXPECT_TRUE(whole.glyphs != byPairs.glyphs || whole.advances != byPairs.advances)
            << c.text << ": the face is not contextual, so this case shows nothing";
        PlainAsciiShaper shaper(font);
        EXPECT_FALSE(shaper.Usable()) << c.text;
        EXPECT_FALSE(shaper.Place(c.text, [](uint32_t, uint32_t, int32_t, int32_t, int32_t) {}))
            << c.text;
        hb_font_destroy(font);
        hb_face_destroy(face);
    }
    hb_font_destroy(plain);
    hb_face_destroy(base);
    hb_blob_destroy(file);
}

}  // namespace
}  // namespace tarnvale::test
