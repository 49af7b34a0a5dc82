#include "report/engine/FontBook.h"

#include <cairo.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace tarnvale::report {

namespace {

// Texts shaped once are kept per font up to this many; past it the cache starts afresh at
// the next page, so memory stays flat however long the report runs.
constexpr size_t kCacheLimit = 20000;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct LoadedFont {
    FontSpec request;
    PangoFont* pango = nullptr;
    hb_font_t* hb = nullptr;  // our own, scaled to font units
    double ptPerUnit = 0;
    double ascent = 0, lineHeight = 0;                            // pt
    cairo_font_face_t* face = nullptr;                            // owned by pango's font
    std::vector<std::pair<double, cairo_scaled_font_t*>> scaled;  // by horizontal scale
    std::unordered_map<std::string, GlyphRun, TextHash, TextEqual> runs;
};

}  // namespace

struct FontBook::Impl {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    hb_buffer_t* buffer = nullptr;
    hb_feature_t features[2];
    std::vector<LoadedFont> fonts;

    Impl() {
        fontMap = pango_cairo_font_map_new();
        // pangocairo assumes 96 dpi; at 72 a 9-point font is 9 units of the PDF's user space.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72.0);
        context = pango_font_map_create_context(fontMap);
        pango_context_set_round_glyph_positions(context, FALSE);
        buffer = hb_buffer_create();
        // Kerning on; ligatures off so that the PDF's text stays plain letters.
        hb_feature_from_string("kern=1", -1, &features[0]);
        hb_feature_from_string("liga=0", -1, &features[1]);
    }
    ~Impl() {
        for (auto& font : fonts) {
            for (auto& [scale, scaledFont] : font.scaled)
                cairo_scaled_font_destroy(scaledFont);
            hb_font_destroy(font.hb);
            g_object_unref(font.pango);
        }
        hb_buffer_destroy(buffer);
        g_object_unref(context);
        g_object_unref(fontMap);
    }

    LoadedFont Load(const FontSpec& request) {
        LoadedFont font;
        font.request = request;
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, request.family.c_str());
        pango_font_description_set_weight(desc,
                                          request.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_size(desc, static_cast<int>(request.sizePt * PANGO_SCALE));
        font.pango = pango_font_map_load_font(fontMap, context, desc);
        pango_font_description_free(desc);
        if (!font.pango) throw std::runtime_error("no font found for " + request.family);

        hb_face_t* face = hb_font_get_face(pango_font_get_hb_font(font.pango));
        const unsigned upem = hb_face_get_upem(face);
        font.hb = hb_font_create(face);
        hb_font_set_scale(font.hb, static_cast<int>(upem), static_cast<int>(upem));
        font.ptPerUnit = request.sizePt / upem;
        hb_font_extents_t extents{};
        hb_font_get_h_extents(font.hb, &extents);
        font.ascent = extents.ascender * font.ptPerUnit;
        font.lineHeight = (extents.ascender - extents.descender) * font.ptPerUnit;

        cairo_scaled_font_t* pangoScaled =
            pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font.pango));
        if (!pangoScaled) throw std::runtime_error("no cairo font for " + request.family);
        font.face = cairo_scaled_font_get_font_face(pangoScaled);
        return font;
    }

    void ShapeInto(LoadedFont& font, std::string_view text, GlyphRun& run) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                           static_cast<int>(text.size()));
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
        hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
        hb_shape(font.hb, buffer, features, 2);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        run.glyphs.resize(count);
        int64_t pen = 0;  // font units
        for (unsigned i = 0; i < count; ++i) {
            run.glyphs[i] = {info[i].codepoint,
                             static_cast<float>((pen + pos[i].x_offset) * font.ptPerUnit),
                             info[i].cluster};
            pen += pos[i].x_advance;
        }
        run.width = static_cast<float>(pen * font.ptPerUnit);
    }
};

FontBook::FontBook() : impl_(std::make_unique<Impl>()) {}
FontBook::~FontBook() = default;

FontId FontBook::Add(const FontSpec& request) {
    for (size_t i = 0; i < impl_->fonts.size(); ++i) {
        if (impl_->fonts[i].request == request) return static_cast<FontId>(i);
    }
    impl_->fonts.push_back(impl_->Load(request));
    return static_cast<FontId>(impl_->fonts.size() - 1);
}

const FontSpec& FontBook::Request(FontId font) const {
    return impl_->fonts.at(font).request;
}

double FontBook::AscentPt(FontId font) const {
    return impl_->fonts.at(font).ascent;
}
double FontBook::LineHeightPt(FontId font) const {
    return impl_->fonts.at(font).lineHeight;
}

const GlyphRun& FontBook::Shape(FontId id, std::string_view text) {
    LoadedFont& font = impl_->fonts[id];
    auto found = font.runs.find(text);
    if (found != font.runs.end()) return found->second;
    auto [it, inserted] = font.runs.try_emplace(std::string(text));
    impl_->ShapeInto(font, text, it->second);
    return it->second;
}

void FontBook::Wrap(FontId id, std::string_view text, double widthPt,
                    std::vector<WrappedLine>& out) {
    out.clear();
    const GlyphRun& run = Shape(id, text);
    const auto& glyphs = run.glyphs;
    const auto n = static_cast<uint32_t>(glyphs.size());
    const auto isBlank = [&](uint32_t g) { return text[glyphs[g].cluster] == ' '; };
    const auto penAt = [&](uint32_t g) { return g < n ? glyphs[g].x : run.width; };
    const auto byteAt = [&](uint32_t g) {
        return g < n ? glyphs[g].cluster : static_cast<uint32_t>(text.size());
    };
    const auto emit = [&](uint32_t begin, uint32_t end) {
        uint32_t last = end;
        while (last > begin && isBlank(last - 1))
            --last;  // trailing blanks take no room
        out.push_back({begin, last, byteAt(begin), byteAt(last), penAt(last) - penAt(begin)});
    };

    uint32_t start = 0;
    while (start < n && isBlank(start))
        ++start;
    while (start < n) {
        uint32_t breakAt = start;  // the first glyph after the last blank seen on this line
        uint32_t g = start;
        for (; g < n; ++g) {
            if (!isBlank(g) && penAt(g + 1) - penAt(start) > widthPt + 1e-3) break;
            if (isBlank(g)) breakAt = g + 1;
        }
        if (g == n) {
            emit(start, n);
            break;
        }
        uint32_t end = breakAt > start ? breakAt : std::max(g, start + 1);
        emit(start, end);
        start = end;
        while (start < n && isBlank(start))
            ++start;
    }
    if (out.empty()) out.push_back({0, 0, 0, 0, 0});
}

cairo_scaled_font_t* FontBook::ScaledFont(FontId id, double xScale) {
    LoadedFont& font = impl_->fonts[id];
    xScale = std::round(xScale * 100) / 100;
    for (auto& [scale, scaledFont] : font.scaled) {
        if (scale == xScale) return scaledFont;
    }
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, font.request.sizePt * xScale, font.request.sizePt);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_scaled_font_t* scaledFont =
        cairo_scaled_font_create(font.face, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    font.scaled.emplace_back(xScale, scaledFont);
    return scaledFont;
}

void FontBook::TrimCache() {
    for (auto& font : impl_->fonts) {
        if (font.runs.size() > kCacheLimit) font.runs.clear();
    }
}

}  // namespace tarnvale::report
