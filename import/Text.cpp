/*
 * Byte-level helpers for Windows-1252 text: trimming, case folding through kUpperCase, case-free
 * comparison and search, and conversion both ways to UTF-8. The bytes 0x80 to 0x9F go through
 * kHighControls, and every other byte stands for the code point of the same value.
 */
#include "import/Text.h"

#include <array>
#include <cstdint>

namespace tarnvale {

std::string_view TrimControl(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

namespace {

// Windows-1252 0x80..0x9F to Unicode; 0 marks the five unassigned bytes.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, which covers the code points below 0x10000 that Cp1252ToUtf8 passes.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string FoldedCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = FoldCase(c);
    return folded;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Mostly the same letters: the row loop asks this of every line's tracking number.
    if (a == b) return true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (kUpperCase[static_cast<unsigned char>(a[i])] !=
            kUpperCase[static_cast<unsigned char>(b[i])])
            return false;
    }
    return true;
}

bool ContainsIgnoringCase(std::string_view line, std::string_view phrase) {
    if (phrase.empty()) return true;
    if (line.size() < phrase.size()) return false;
    // A plain search at every start position; lines and phrases are short enough for its cost of
    // line size times phrase size.
    for (size_t i = 0; i + phrase.size() <= line.size(); ++i) {
        size_t k = 0;
        while (k < phrase.size() && FoldCase(line[i + k]) == FoldCase(phrase[k]))
            ++k;
        if (k == phrase.size()) return true;
    }
    return false;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else if (c < 0xA0) {
            uint16_t cp = kHighControls[c - 0x80];
            // An unassigned byte becomes the code point of its own value, which Utf8ToCp1252 later
            // turns into "?".
            AppendUtf8(out, cp != 0 ? cp : c);
        } else {
            // Bytes 0xA0 to 0xFF each become a two-byte UTF-8 sequence.
            AppendUtf8(out, c);
        }
    }
    return out;
}

size_t Utf8ToCp1252(std::string_view utf8, std::string& out) {
    out.clear();
    out.reserve(utf8.size());
    size_t replaced = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // The length comes from the lead byte; a stray continuation byte (0x80 to 0xBF) gets
        // length 1 and counts as malformed.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        uint32_t cp = length == 1 ? 0xFFFD : lead & (0x7F >> length);
        bool valid = length > 1 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // A malformed sequence skips only its lead byte, so the next byte is read again as a lead.
        i += valid ? length : 1;
        int byte = -1;
        // A code point below 0xA0 written with several bytes, and anything above 0xFF, must be
        // found in kHighControls or it is replaced.
        if (valid && cp >= 0xA0 && cp <= 0xFF) {
            byte = static_cast<int>(cp);
        } else if (valid) {
            for (int c = 0; c < 32; ++c) {
                if (kHighControls[c] != 0 && kHighControls[c] == cp) byte = 0x80 + c;
            }
        }
        if (byte < 0) {
            ++replaced;
            byte = '?';
        }
        out.push_back(static_cast<char>(byte));
    }
    return replaced;
}

}  // namespace tarnvale
