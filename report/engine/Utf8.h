/*
 * Converts between UTF-8 bytes and code points: DecodeUtf8 reads one code point and moves the
 * cursor past it, while AppendUtf8 writes one code point as one to four bytes.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvale::report {

// The next code point of UTF-8 text at `at`; malformed bytes read as U+FFFD, one at a time.
inline uint32_t DecodeUtf8(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // at must be below text.size(), because the lead byte is read without a check.
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // On a bad or cut-off sequence only the lead byte is skipped, so decoding picks up again at
    // the next byte.
    if (length == 0 || lead > 0xF4 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // Example: E2 82 AC gives length 3 and mask 0x0F, so cp is 0x2, then 0x82, then 0x20AC.
    uint32_t cp = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    at += length;
    return cp;
}

// Example: 0xE9 is below 0x800, so it is written as the two bytes C3 A9.
inline void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tarnvale::report
