#include "report/engine/PlainAsciiShaper.h"

#include <hb-ot.h>

#include <algorithm>

namespace tarnvale::report {

namespace {

constexpr int kFirstChar = 0x20;

ShapingOptions MakeReportShaping() {
    ShapingOptions options{};
    hb_feature_from_string("kern=1", -1, &options.features[0]);
    hb_feature_from_string("liga=0", -1, &options.features[1]);
    options.language = hb_language_from_string("en", -1);
    return options;
}

// Big-endian reads in a font table; a read past its end marks the table broken.
class TableReader {
  public:
    TableReader(hb_face_t* face, hb_tag_t tag) : blob_(hb_face_reference_table(face, tag)) {
        unsigned length = 0;
        data_ = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob_, &length));
        size_ = length;
    }
    ~TableReader() { hb_blob_destroy(blob_); }
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    bool Empty() const { return size_ == 0; }
    bool Broken() const { return broken_; }
    uint16_t U16(size_t at) {
        if (at + 2 > size_) {
            broken_ = true;
            return 0;
        }
        return static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    uint32_t U32(size_t at) { return uint32_t{U16(at)} << 16 | U16(at + 2); }

  private:
    hb_blob_t* blob_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool broken_ = false;
};

bool HasTable(hb_face_t* face, hb_tag_t tag) {
    hb_blob_t* blob = hb_face_reference_table(face, tag);
    const bool has = hb_blob_get_length(blob) > 0;
    hb_blob_destroy(blob);
    return has;
}

bool HasFeature(hb_face_t* face, hb_tag_t table, hb_tag_t feature) {
    unsigned count = hb_ot_layout_table_get_feature_tags(face, table, 0, nullptr, nullptr);
    std::vector<hb_tag_t> tags(count);
    hb_ot_layout_table_get_feature_tags(face, table, 0, &count, tags.data());
    return std::find(tags.begin(), tags.begin() + count, feature) != tags.begin() + count;
}

// Whether the coverage table at `at` lists one of the glyphs.
bool CoversAny(TableReader& table, size_t at, const hb_set_t* glyphs) {
    const uint16_t format = table.U16(at);
    const uint16_t count = table.U16(at + 2);
    for (uint16_t i = 0; i < count && !table.Broken(); ++i) {
        if (format == 1) {
            if (hb_set_has(glyphs, table.U16(at + 4 + 2 * i))) return true;
        } else if (format == 2) {
            hb_codepoint_t glyph = table.U16(at + 4 + 6 * i) - 1;
            if (hb_set_next(glyphs, &glyph) && glyph <= table.U16(at + 6 + 6 * i)) return true;
        } else {
            return true;  // unknown: assume the worst
        }
    }
    return table.Broken();
}

bool Intersects(const hb_set_t* a, const hb_set_t* b) {
    hb_set_t* both = hb_set_copy(a);
    hb_set_intersect(both, b);
    const bool any = !hb_set_is_empty(both);
    hb_set_destroy(both);
    return any;
}

// Whether the GPOS lookups that can act on the glyphs place each of them by itself and the
// glyph after it only: single adjustments, pair adjustments that leave the second glyph alone
// (a pair that moves its second glyph makes the next pair skip it), and mark attachments whose
// marks are none of them.
bool PositionsPairwise(hb_face_t* face, const hb_set_t* lookups, const hb_set_t* glyphs) {
    TableReader gpos(face, HB_OT_TAG_GPOS);
    if (gpos.Empty()) return true;
    const size_t lookupList = gpos.U16(8);
    const uint16_t lookupCount = gpos.U16(lookupList);
    hb_set_t* input = hb_set_create();
    bool pairwise = true;
    for (hb_codepoint_t index = HB_SET_VALUE_INVALID; pairwise && hb_set_next(lookups, &index);) {
        if (index >= lookupCount) {
            pairwise = false;
            break;
        }
        hb_set_clear(input);
        hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GPOS, index, nullptr, input, nullptr,
                                           nullptr);
        if (!Intersects(input, glyphs)) continue;
        const size_t lookup = lookupList + gpos.U16(lookupList + 2 + 2 * index);
        const uint16_t type = gpos.U16(lookup);
        const uint16_t flags = gpos.U16(lookup + 2);
        const uint16_t subtables = gpos.U16(lookup + 4);
        for (uint16_t s = 0; pairwise && s < subtables; ++s) {
            size_t subtable = lookup + gpos.U16(lookup + 6 + 2 * s);
            uint16_t subType = type;
            if (type == 9) {  // extension: the real type and subtable further on
                subType = gpos.U16(subtable + 2);
                subtable += gpos.U32(subtable + 4);
            }
            switch (subType) {
                case 1: break;
                case 2:
                    // The second value format, and lookups that skip base glyphs.
                    pairwise = gpos.U16(subtable + 6) == 0 && (flags & 0x2) == 0;
                    break;
                case 4:
                case 5:
                case 6:  // mark to base, ligature or mark: acts only on its marks
                    pairwise = !CoversAny(gpos, subtable + gpos.U16(subtable + 2), glyphs);
                    break;
                default: pairwise = false;  // cursive and contextual positioning
            }
        }
    }
    hb_set_destroy(input);
    return pairwise && !gpos.Broken();
}

// The glyphs a coverage table lists, in coverage order.
std::vector<uint16_t> CoveredGlyphs(TableReader& table, size_t at) {
    std::vector<uint16_t> glyphs;
    const uint16_t format = table.U16(at);
    const uint16_t count = table.U16(at + 2);
    for (uint16_t i = 0; i < count && !table.Broken(); ++i) {
        if (format == 1) {
            glyphs.push_back(table.U16(at + 4 + 2 * i));
        } else if (format == 2) {
            const uint16_t last = table.U16(at + 6 + 6 * i);
            for (uint32_t glyph = table.U16(at + 4 + 6 * i); glyph <= last; ++glyph)
                glyphs.push_back(static_cast<uint16_t>(glyph));
        }
    }
    return glyphs;
}

// A GSUB lookup made of ligatures only (Tahoma's fractions, "1/2" drawn as one glyph) changes
// no text that lacks a character of each ligature; for each ligature of glyphs among `ascii`
// (index: character - 0x20), marks the character of its second component (its only one, for
// a ligature of one glyph) in `refused`. False when the lookup is anything else.
bool RefuseLigatures(TableReader& gsub, size_t lookup, const uint32_t* ascii, int chars,
                     std::vector<bool>& refused) {
    const auto charsOf = [&](uint32_t glyph) {
        std::vector<int> found;
        for (int c = 0; c < chars; ++c) {
            if (ascii[c] == glyph && glyph != 0) found.push_back(c);
        }
        return found;
    };
    const uint16_t type = gsub.U16(lookup);
    const uint16_t subtables = gsub.U16(lookup + 4);
    for (uint16_t s = 0; s < subtables; ++s) {
        size_t subtable = lookup + gsub.U16(lookup + 6 + 2 * s);
        uint16_t subType = type;
        if (type == 7) {  // extension
            subType = gsub.U16(subtable + 2);
            subtable += gsub.U32(subtable + 4);
        }
        if (subType != 4 || gsub.U16(subtable) != 1) return false;
        const std::vector<uint16_t> firsts = CoveredGlyphs(gsub, subtable + gsub.U16(subtable + 2));
        const uint16_t sets = gsub.U16(subtable + 4);
        for (uint16_t set = 0; set < sets && set < firsts.size(); ++set) {
            if (charsOf(firsts[set]).empty()) continue;
            const size_t ligatureSet = subtable + gsub.U16(subtable + 6 + 2 * set);
            const uint16_t ligatures = gsub.U16(ligatureSet);
            for (uint16_t l = 0; l < ligatures; ++l) {
                const size_t ligature = ligatureSet + gsub.U16(ligatureSet + 2 + 2 * l);
                const uint16_t components = gsub.U16(ligature + 2);
                bool allAscii = true;
                for (uint16_t k = 1; k < components; ++k)
                    allAscii = allAscii && !charsOf(gsub.U16(ligature + 2 + 2 * k)).empty();
                if (!allAscii) continue;  // needs a glyph no ASCII text has
                const uint32_t marked = components < 2 ? firsts[set] : gsub.U16(ligature + 4);
                for (int c : charsOf(marked))
                    refused[c] = true;
            }
        }
    }
    return !gsub.Broken();
}

// Whether no GSUB lookup can change text made of the glyphs: none reaches a glyph outside
// them (ligatures, alternates, decompositions), and none swaps one of them for another.
bool SubstitutesNothing(hb_face_t* face, const hb_set_t* lookups, const hb_set_t* glyphs) {
    hb_set_t* closure = hb_set_copy(glyphs);
    hb_ot_layout_lookups_substitute_closure(face, lookups, closure);
    bool nothing = hb_set_get_population(closure) == hb_set_get_population(glyphs);
    hb_set_destroy(closure);
    // The closure misses a swap within the glyphs; a lookup that starts at one of them and
    // gives one of them (its nested lookups' output included) may make it.
    hb_set_t* input = hb_set_create();
    hb_set_t* output = hb_set_create();
    for (hb_codepoint_t index = HB_SET_VALUE_INVALID; nothing && hb_set_next(lookups, &index);) {
        hb_set_clear(input);
        hb_set_clear(output);
        hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GSUB, index, nullptr, input, nullptr,
                                           output);
        nothing = !Intersects(input, glyphs) || !Intersects(output, glyphs);
    }
    hb_set_destroy(output);
    hb_set_destroy(input);
    return nothing;
}

}  // namespace

const ShapingOptions& ReportShaping() {
    static const ShapingOptions options = MakeReportShaping();
    return options;
}

PlainAsciiShaper::PlainAsciiShaper(hb_font_t* font)
    : font_(font), buffer_(hb_buffer_create()), refused_(kChars), pairs_(kChars * (kChars + 1)) {
    for (int c = 0; c < kChars; ++c) {
        hb_codepoint_t glyph = 0;
        if (hb_font_get_nominal_glyph(font_, kFirstChar + c, &glyph)) glyphs_[c] = glyph;
    }
    usable_ = CheckTables();
    for (int c = 0; c < kChars; ++c)
        direct_[c] = refused_[c] ? 0 : glyphs_[c];
}

PlainAsciiShaper::~PlainAsciiShaper() {
    hb_buffer_destroy(buffer_);
}

bool PlainAsciiShaper::CheckTables() {
    hb_face_t* face = hb_font_get_face(font_);
    // Apple's layout tables and tracking, which HarfBuzz prefers where present.
    for (const char* tag : {"morx", "mort", "kerx", "trak"}) {
        if (HasTable(face, hb_tag_from_string(tag, 4))) return false;
    }
    // An old kern table counts when GPOS has no kerning; it moves both glyphs of a pair.
    if (HasTable(face, HB_TAG('k', 'e', 'r', 'n')) &&
        !HasFeature(face, HB_OT_TAG_GPOS, HB_TAG('k', 'e', 'r', 'n')))
        return false;

    hb_set_t* glyphs = hb_set_create();
    bool plain = true;
    for (uint32_t glyph : glyphs_) {
        if (glyph == 0) continue;
        hb_set_add(glyphs, glyph);
        // A mark among them would be skipped by lookups that ignore marks.
        if (hb_ot_layout_get_glyph_class(face, glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK)
            plain = false;
    }
    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = HB_SCRIPT_LATIN;
    props.language = ReportShaping().language;
    hb_shape_plan_t* plan =
        hb_shape_plan_create_cached(face, &props, ReportShaping().features, 2, nullptr);
    hb_set_t* substitutions = hb_set_create();
    hb_set_t* positions = hb_set_create();
    hb_ot_shape_plan_collect_lookups(plan, HB_OT_TAG_GSUB, substitutions);
    hb_ot_shape_plan_collect_lookups(plan, HB_OT_TAG_GPOS, positions);
    // Ligature lookups: texts with a character of theirs go to HarfBuzz instead.
    {
        TableReader gsub(face, HB_OT_TAG_GSUB);
        const size_t lookupList = gsub.U16(8);
        const uint16_t lookupCount = gsub.U16(lookupList);
        hb_set_t* input = hb_set_create();
        std::vector<hb_codepoint_t> handled;
        for (hb_codepoint_t index = HB_SET_VALUE_INVALID; hb_set_next(substitutions, &index);) {
            if (index >= lookupCount) break;
            hb_set_clear(input);
            hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GSUB, index, nullptr, input, nullptr,
                                               nullptr);
            if (!Intersects(input, glyphs)) continue;
            std::vector<bool> refused = refused_;
            if (RefuseLigatures(gsub, lookupList + gsub.U16(lookupList + 2 + 2 * index), glyphs_,
                                kChars, refused)) {
                refused_ = refused;
                handled.push_back(index);
            }
        }
        for (hb_codepoint_t index : handled)
            hb_set_del(substitutions, index);
        hb_set_destroy(input);
    }
    plain = plain && SubstitutesNothing(face, substitutions, glyphs) &&
            PositionsPairwise(face, positions, glyphs);
    hb_set_destroy(positions);
    hb_set_destroy(substitutions);
    hb_shape_plan_destroy(plan);
    hb_set_destroy(glyphs);
    return plain;
}

void PlainAsciiShaper::ShapePair(int first, int next, Pair& pair) {
    pair.state = 2;
    if (direct_[first] == 0) return;  // missing, or a ligature's
    const int length = next == kEnd ? 1 : 2;
    // The second glyph must stand as it does at the end of a text: the pair moves only its
    // first. Known before the buffer is reused for the pair.
    const Pair* last = length == 2 ? &PairOf(next, kEnd) : nullptr;
    if (last && last->state != 1) return;

    const char text[2] = {static_cast<char>(kFirstChar + first),
                          static_cast<char>(kFirstChar + (next == kEnd ? 0 : next))};
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf8(buffer_, text, length, 0, length);
    hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer_, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buffer_, ReportShaping().language);
    hb_shape(font_, buffer_, ReportShaping().features, 2);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
    if (count != static_cast<unsigned>(length)) return;
    const int chars[2] = {first, next};
    for (int k = 0; k < length; ++k) {
        if (info[k].codepoint != glyphs_[chars[k]] || info[k].cluster != static_cast<unsigned>(k))
            return;
    }
    if (last && (pos[1].x_advance != last->advance || pos[1].x_offset != last->xOffset ||
                 pos[1].y_offset != last->yOffset))
        return;
    pair = {pos[0].x_advance, pos[0].x_offset, pos[0].y_offset, direct_[first], 1};
}

const PlainAsciiShaper::Pair& PlainAsciiShaper::PairOf(int first, int next) {
    Pair& pair = pairs_[first * (kChars + 1) + next];
    if (pair.state == 0) ShapePair(first, next, pair);
    return pair;
}

}  // namespace tarnvale::report
