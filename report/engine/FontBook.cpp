#include "report/engine/FontBook.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "report/engine/FontFaces.h"
#include "report/engine/PlainAsciiShaper.h"
#include "report/engine/Utf8.h"

namespace tarnvale::report {

namespace {

// Texts shaped once are kept per font up to this many; past it the cache starts afresh at
// the next page, so memory stays flat however long the report runs.
constexpr size_t kCacheLimit = 20000;
constexpr FaceId kNoFace = 0xFFFF;
constexpr uint32_t kReplacement = 0x25A1;  // WHITE SQUARE: a character no installed font has

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct LoadedFace {
    std::string file;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;  // scaled to font units
    unsigned upem = 1000;
    // Made when the face first shapes ASCII; fallback faces seldom do.
    std::unique_ptr<PlainAsciiShaper> plain;

    bool Has(uint32_t cp) const {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(font, cp, &glyph) && glyph != 0;
    }
};

struct LoadedFont {
    FontSpec request;
    std::vector<FaceId> chain;          // the stand-in first, then the fallbacks
    double ascent = 0, lineHeight = 0;  // pt
    std::unordered_map<std::string, GlyphRun, TextHash, TextEqual> runs;
};

// A character of the text being shaped, in logical order.
struct Char {
    uint32_t cp;
    uint32_t byte;
};

bool IsPlainAscii(std::string_view text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Characters that belong to the letter before them: marks, joiners, variation selectors.
bool JoinsPrevious(uint32_t cp) {
    const hb_unicode_general_category_t category =
        hb_unicode_general_category(hb_unicode_funcs_get_default(), cp);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || cp == 0x200D ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) ||
           (cp >= 0x1F3FB && cp <= 0x1F3FF);
}

bool IsCjk(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
           (cp >= 0x20000 && cp <= 0x3FFFF);
}

}  // namespace

struct FontBook::Impl {
    hb_buffer_t* buffer = nullptr;
    const hb_feature_t* features;
    hb_language_t language;
    bool placeAsciiDirectly = true;
    std::vector<LoadedFace> faces;
    std::vector<LoadedFont> fonts;
    // Scratch of the shaping of one text.
    std::vector<Char> chars;
    std::vector<FriBidiChar> codepoints;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<float> advances;
    std::vector<uint8_t> clusterStarts;
    uint32_t textSize = 0;  // bytes of the text being shaped
    // Runs of plain ASCII texts, placed without HarfBuzz and not cached (placing them again
    // costs less than looking them up); reused from the next TrimCache on.
    std::vector<std::unique_ptr<GlyphRun>> plainRuns;
    size_t plainRunsUsed = 0;

    Impl() {
        buffer = hb_buffer_create();
        features = ReportShaping().features;
        language = ReportShaping().language;
    }
    ~Impl() {
        for (auto& face : faces) {
            hb_font_destroy(face.font);
            hb_face_destroy(face.face);
        }
        hb_buffer_destroy(buffer);
    }

    FaceId LoadFace(const std::string& file) {
        for (size_t i = 0; i < faces.size(); ++i) {
            if (faces[i].file == file) return static_cast<FaceId>(i);
        }
        LoadedFace face;
        face.file = file;
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
        if (!blob) throw std::runtime_error("the font file " + file + " cannot be read");
        face.face = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        face.upem = hb_face_get_upem(face.face);
        face.font = hb_font_create(face.face);
        hb_font_set_scale(face.font, static_cast<int>(face.upem), static_cast<int>(face.upem));
        // A file that is no font gives a face without glyphs.
        if (hb_face_get_glyph_count(face.face) == 0) {
            hb_font_destroy(face.font);
            hb_face_destroy(face.face);
            throw std::runtime_error("the font file " + file + " cannot be used");
        }
        faces.push_back(std::move(face));
        return static_cast<FaceId>(faces.size() - 1);
    }

    LoadedFont Load(const FontSpec& request) {
        LoadedFont font;
        font.request = request;
        font.chain.push_back(LoadFace(StandInFile(request.family, request.bold)));
        for (const std::string& file : FallbackFiles(request.bold)) {
            const FaceId face = LoadFace(file);
            if (std::find(font.chain.begin(), font.chain.end(), face) == font.chain.end())
                font.chain.push_back(face);
        }
        const LoadedFace& primary = faces[font.chain[0]];
        hb_font_extents_t extents{};
        hb_font_get_h_extents(primary.font, &extents);
        const double ptPerUnit = request.sizePt / primary.upem;
        font.ascent = extents.ascender * ptPerUnit;
        font.lineHeight = (extents.ascender - extents.descender) * ptPerUnit;
        return font;
    }

    double PtPerUnit(const LoadedFont& font, FaceId face) const {
        return font.request.sizePt / faces[face].upem;
    }

    // Shapes text[byteBegin, byteEnd) in one face and direction, appending the glyphs from the
    // pen position `pen` (pt); gives the pen after them.
    double ShapeItem(const LoadedFont& font, std::string_view text, uint32_t byteBegin,
                     uint32_t byteEnd, FaceId face, bool rtl, hb_script_t script, double pen,
                     GlyphRun& run) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), byteBegin,
                           static_cast<int>(byteEnd - byteBegin));
        hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, script);
        hb_buffer_set_language(buffer, language);
        hb_shape(faces[face].font, buffer, features, 2);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        const double ppu = PtPerUnit(font, face);
        const auto first = static_cast<uint32_t>(run.glyphs.size());
        // PlacePlainAscii repeats this arithmetic, so that both place a glyph alike.
        for (unsigned i = 0; i < count; ++i) {
            const float advance = static_cast<float>(pos[i].x_advance * ppu);
            run.glyphs.push_back(
                {info[i].codepoint, static_cast<float>(pen + pos[i].x_offset * ppu),
                 static_cast<float>(pos[i].y_offset * ppu), advance, info[i].cluster, face});
            pen += advance;
        }
        bool simple = !rtl && count == byteEnd - byteBegin;
        for (unsigned i = 0; simple && i < count; ++i) {
            const auto c = static_cast<unsigned char>(text[byteBegin + i]);
            simple = info[i].cluster == byteBegin + i && c >= 0x20 && c <= 0x7E;
        }
        run.runs.push_back({first, static_cast<uint32_t>(run.glyphs.size()), byteBegin, byteEnd,
                            face, rtl, simple});
        return pen;
    }

    // A visible stand-in for characters no installed face has: one square per character,
    // drawn from the first face that has one.
    double ShapeMissing(const LoadedFont& font, uint32_t from, uint32_t to, double pen,
                        GlyphRun& run) {
        FaceId face = font.chain[0];
        for (FaceId candidate : font.chain) {
            if (faces[candidate].Has(kReplacement)) {
                face = candidate;
                break;
            }
        }
        hb_codepoint_t glyph = 0;
        hb_font_get_nominal_glyph(faces[face].font, kReplacement, &glyph);
        const float advance = static_cast<float>(
            hb_font_get_glyph_h_advance(faces[face].font, glyph) * PtPerUnit(font, face));
        const auto first = static_cast<uint32_t>(run.glyphs.size());
        run.missing += to - from;
        for (uint32_t c = from; c < to; ++c) {
            run.glyphs.push_back({glyph, static_cast<float>(pen), 0, advance, chars[c].byte, face});
            pen += advance;
        }
        const uint32_t byteEnd = to < chars.size() ? chars[to].byte : textSize;
        run.runs.push_back({first, static_cast<uint32_t>(run.glyphs.size()), chars[from].byte,
                            byteEnd, face, false, false});
        return pen;
    }

    // The run of a plain ASCII text in a face whose shaping is glyph by glyph, placed from
    // the face's tables as ShapeItem places HarfBuzz's output; null for any other text.
    const GlyphRun* PlacePlainAscii(const LoadedFont& font, std::string_view text) {
        if (!placeAsciiDirectly) return nullptr;
        const FaceId face = font.chain[0];
        LoadedFace& loaded = faces[face];
        if (!loaded.plain) loaded.plain = std::make_unique<PlainAsciiShaper>(loaded.font);
        if (plainRunsUsed == plainRuns.size()) plainRuns.push_back(std::make_unique<GlyphRun>());
        GlyphRun& run = *plainRuns[plainRunsUsed];
        const auto size = static_cast<uint32_t>(text.size());
        run.glyphs.resize(size);
        ShapedGlyph* out = run.glyphs.data();
        const double ppu = PtPerUnit(font, face);
        double pen = 0;
        const bool placedAll = loaded.plain->Place(
            text,
            [&](uint32_t i, uint32_t glyph, int32_t advance, int32_t xOffset, int32_t yOffset) {
                const float width = static_cast<float>(advance * ppu);
                out[i] = {glyph,
                          static_cast<float>(pen + xOffset * ppu),
                          static_cast<float>(yOffset * ppu),
                          width,
                          i,
                          face};
                pen += width;
            });
        if (!placedAll) return nullptr;
        ++plainRunsUsed;
        run.runs.clear();
        run.missing = 0;
        run.runs.push_back({0, size, 0, size, face, false, true});
        run.width = static_cast<float>(pen);
        return &run;
    }

    void ShapeInto(const LoadedFont& font, std::string_view text, GlyphRun& run) {
        run.glyphs.clear();
        run.runs.clear();
        run.missing = 0;
        textSize = static_cast<uint32_t>(text.size());
        if (IsPlainAscii(text)) {
            // Most texts of a report: one run in the stand-in face, which has every ASCII letter.
            const double width =
                ShapeItem(font, text, 0, textSize, font.chain[0], false, HB_SCRIPT_LATIN, 0, run);
            const bool covered = std::none_of(run.glyphs.begin(), run.glyphs.end(),
                                              [](const ShapedGlyph& g) { return g.index == 0; });
            if (covered) {
                run.width = static_cast<float>(width);
                return;
            }
            run.glyphs.clear();
            run.runs.clear();
        }
        ShapeItemised(font, text, run);
    }

    // Splits the text into items of one embedding level, script and face, shapes each and
    // places them in visual order, as a bidirectional paragraph whose direction its first
    // strong character decides.
    void ShapeItemised(const LoadedFont& font, std::string_view text, GlyphRun& run) {
        chars.clear();
        for (size_t at = 0; at < text.size();) {
            const auto byte = static_cast<uint32_t>(at);
            chars.push_back({DecodeUtf8(text, at), byte});
        }
        const auto n = static_cast<FriBidiStrIndex>(chars.size());
        if (n == 0) {
            run.width = 0;
            return;
        }
        codepoints.resize(n);
        for (FriBidiStrIndex i = 0; i < n; ++i)
            codepoints[i] = chars[i].cp;
        types.resize(n);
        brackets.resize(n);
        levels.resize(n);
        fribidi_get_bidi_types(codepoints.data(), n, types.data());
        fribidi_get_bracket_types(codepoints.data(), n, types.data(), brackets.data());
        FriBidiParType direction = FRIBIDI_PAR_ON;
        if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                                 levels.data())) {
            std::fill(levels.begin(), levels.end(), 0);
        }

        // Script of each character; common characters (digits, blanks, punctuation) take the
        // script of the text around them.
        hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
        std::vector<hb_script_t> scripts(n);
        hb_script_t last = HB_SCRIPT_INVALID;
        for (FriBidiStrIndex i = 0; i < n; ++i) {
            hb_script_t script = hb_unicode_script(unicode, chars[i].cp);
            if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
                script == HB_SCRIPT_UNKNOWN) {
                script = last;
            } else {
                last = script;
            }
            scripts[i] = script;
        }
        hb_script_t next = HB_SCRIPT_LATIN;
        for (FriBidiStrIndex i = n; i-- > 0;) {
            if (scripts[i] == HB_SCRIPT_INVALID) {
                scripts[i] = next;
            } else {
                next = scripts[i];
            }
        }

        // Face of each character: the first in the chain that has it.
        std::vector<FaceId> charFaces(n);
        for (FriBidiStrIndex i = 0; i < n; ++i) {
            const uint32_t cp = chars[i].cp;
            if (i > 0 && JoinsPrevious(cp)) {
                charFaces[i] = charFaces[i - 1];
                continue;
            }
            FaceId chosen = kNoFace;
            if (cp == ' ' || cp == 0xA0) {
                chosen = font.chain[0];
            } else {
                for (FaceId face : font.chain) {
                    if (faces[face].Has(cp)) {
                        chosen = face;
                        break;
                    }
                }
            }
            charFaces[i] = chosen;
        }
        // Blanks between two runs of one fallback face stay with it, so that a Japanese or
        // Arabic name shapes as one piece.
        for (FriBidiStrIndex i = 1; i + 1 < n; ++i) {
            if (chars[i].cp == ' ' && charFaces[i - 1] == charFaces[i + 1] &&
                charFaces[i - 1] != kNoFace && faces[charFaces[i - 1]].Has(' ')) {
                charFaces[i] = charFaces[i - 1];
            }
        }

        struct Item {
            uint32_t from, to;  // chars
            FriBidiLevel level;
        };
        std::vector<Item> items;
        for (FriBidiStrIndex i = 0; i < n;) {
            FriBidiStrIndex j = i + 1;
            while (j < n && levels[j] == levels[i] && scripts[j] == scripts[i] &&
                   charFaces[j] == charFaces[i]) {
                ++j;
            }
            items.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j), levels[i]});
            i = j;
        }
        // Reverse every sequence of items at each level or above, from the highest level down
        // to the lowest odd one: the items then stand in visual order.
        FriBidiLevel highest = 0, lowestOdd = 255;
        for (const Item& item : items) {
            highest = std::max(highest, item.level);
            if (item.level % 2 == 1) lowestOdd = std::min(lowestOdd, item.level);
        }
        for (int level = highest; level >= lowestOdd && level > 0; --level) {
            for (size_t a = 0; a < items.size();) {
                if (items[a].level < level) {
                    ++a;
                    continue;
                }
                size_t b = a;
                while (b < items.size() && items[b].level >= level)
                    ++b;
                std::reverse(items.begin() + a, items.begin() + b);
                a = b;
            }
        }

        double pen = 0;
        for (const Item& item : items) {
            const FaceId face = charFaces[item.from];
            if (face == kNoFace) {
                pen = ShapeMissing(font, item.from, item.to, pen, run);
                continue;
            }
            const uint32_t byteEnd = item.to < chars.size() ? chars[item.to].byte : textSize;
            pen = ShapeItem(font, text, chars[item.from].byte, byteEnd, face, item.level % 2 == 1,
                            scripts[item.from], pen, run);
        }
        run.width = static_cast<float>(pen);
    }
};

FontBook::FontBook(bool placeAsciiDirectly) : impl_(std::make_unique<Impl>()) {
    impl_->placeAsciiDirectly = placeAsciiDirectly;
}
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

const std::string& FontBook::FaceFile(FaceId face) const {
    return impl_->faces.at(face).file;
}

FaceId FontBook::PrimaryFace(FontId font) const {
    return impl_->fonts.at(font).chain[0];
}

double FontBook::SizePt(FontId font) const {
    return impl_->fonts.at(font).request.sizePt;
}
double FontBook::AscentPt(FontId font) const {
    return impl_->fonts.at(font).ascent;
}
double FontBook::LineHeightPt(FontId font) const {
    return impl_->fonts.at(font).lineHeight;
}

const GlyphRun& FontBook::Shape(FontId id, std::string_view text) {
    LoadedFont& font = impl_->fonts[id];
    if (const GlyphRun* run = impl_->PlacePlainAscii(font, text)) return *run;
    auto found = font.runs.find(text);
    if (found != font.runs.end()) return found->second;
    auto [it, inserted] = font.runs.try_emplace(std::string(text));
    impl_->ShapeInto(font, it->first, it->second);
    return it->second;
}

const GlyphRun& FontBook::Wrap(FontId id, std::string_view text, double widthPt,
                               std::vector<WrappedLine>& out) {
    out.clear();
    const GlyphRun& run = Shape(id, text);
    const auto n = static_cast<uint32_t>(text.size());
    if (run.width <= widthPt + 1e-3 && (n == 0 || (text[0] != ' ' && text[n - 1] != ' '))) {
        out.push_back({0, n, run.width});  // one line, as most are
        return run;
    }
    // The advance of each cluster, at the byte where it starts, in logical order.
    auto& advances = impl_->advances;
    auto& starts = impl_->clusterStarts;
    advances.assign(n + 1, 0);
    starts.assign(n + 1, 0);
    for (const ShapedGlyph& glyph : run.glyphs) {
        if (glyph.cluster >= n) continue;
        advances[glyph.cluster] += glyph.advance;
        starts[glyph.cluster] = 1;
    }
    starts[n] = 1;
    const auto nextChar = [&](uint32_t i) {
        size_t at = i;
        DecodeUtf8(text, at);
        return static_cast<uint32_t>(at);
    };
    const auto isBlank = [&](uint32_t i) { return i < n && text[i] == ' '; };
    const auto emit = [&](uint32_t begin, uint32_t end) {
        while (end > begin && isBlank(end - 1))
            --end;  // trailing blanks take no room
        float width = 0;
        for (uint32_t i = begin; i < end; ++i)
            width += advances[i];
        out.push_back({begin, end, width});
    };

    uint32_t start = 0;
    while (isBlank(start))
        ++start;
    while (start < n) {
        uint32_t breakAt = start;  // where the next line starts after the last break found
        float width = 0;
        uint32_t i = start;
        while (i < n) {
            if (starts[i]) {
                if (!isBlank(i) && i > start && width + advances[i] > widthPt + 1e-3) break;
                width += advances[i];
            }
            const uint32_t after = nextChar(i);
            size_t at = i;
            const uint32_t cp = DecodeUtf8(text, at);
            if (cp == ' ') {
                breakAt = after;
            } else if (cp == '-' && i > start && after < n && !isBlank(after) && starts[after]) {
                breakAt = after;  // after a hyphen rather than inside a word
            } else if (IsCjk(cp) && starts[after]) {
                breakAt = after;
            }
            i = after;
        }
        if (i >= n) {
            emit(start, n);
            break;
        }
        const uint32_t end = breakAt > start ? breakAt : i;
        emit(start, end);
        start = end;
        while (isBlank(start))
            ++start;
    }
    if (out.empty()) out.push_back({0, 0, 0});
    return run;
}

size_t FontBook::PrefixBeforeEllipsis(FontId id, std::string_view text, double widthPt) {
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    const double ellipsis = Shape(id, kEllipsis).width;
    const GlyphRun& run = Shape(id, text);
    // First guess from the advances in logical order, then shaped to be sure (kerning and
    // joining change widths a little).
    std::vector<std::pair<uint32_t, float>> clusters;  // start byte, advance
    for (const ShapedGlyph& glyph : run.glyphs)
        clusters.push_back({glyph.cluster, glyph.advance});
    std::sort(clusters.begin(), clusters.end());
    std::vector<uint32_t> boundaries;  // cluster starts, ascending, each a possible end
    std::vector<double> widths;        // of the text before each boundary
    double width = 0;
    for (size_t i = 0; i < clusters.size();) {
        const uint32_t cluster = clusters[i].first;
        boundaries.push_back(cluster);
        widths.push_back(width);
        for (; i < clusters.size() && clusters[i].first == cluster; ++i)
            width += clusters[i].second;
    }
    size_t k = boundaries.size();
    while (k > 0 && widths[k - 1] + ellipsis > widthPt)
        --k;
    std::string candidate;
    for (; k > 0; --k) {
        uint32_t end = boundaries[k - 1];
        while (end > 0 && text[end - 1] == ' ')
            --end;
        if (end == 0) continue;
        candidate.assign(text.substr(0, end));
        candidate += kEllipsis;
        if (Shape(id, candidate).width <= widthPt + 1e-3) return end;
    }
    return 0;
}

bool FontBook::PlacesAsciiDirectly(FontId id) {
    LoadedFace& face = impl_->faces[impl_->fonts.at(id).chain[0]];
    if (!face.plain) face.plain = std::make_unique<PlainAsciiShaper>(face.font);
    return impl_->placeAsciiDirectly && face.plain->Usable();
}

void FontBook::TrimCache() {
    impl_->plainRunsUsed = 0;
    for (auto& font : impl_->fonts) {
        if (font.runs.size() > kCacheLimit) font.runs.clear();
    }
}

}  // namespace tarnvale::report
