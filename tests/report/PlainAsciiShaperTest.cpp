// Plain ASCII placed from a face's tables must match HarfBuzz glyph for glyph, in the report's
// faces and in every other installed face the placing accepts; a face with contextual rules
// must send its texts to HarfBuzz.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace tarnvale::test
