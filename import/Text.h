#pragma once

#include <array>
#include <string>
#include <string_view>

// Carrier files are single-byte Windows-1252 text; these helpers work on those bytes.
namespace tarnvale {

inline bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The text without leading and trailing characters of code 32 or less.
std::string_view TrimControl(std::string_view text);

namespace detail {
constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<unsigned char>(c - 32);
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7) table[c] = static_cast<unsigned char>(c - 32);
    }
    table[0x9A] = 0x8A;  // s caron
    table[0x9C] = 0x8C;  // oe
    table[0x9E] = 0x8E;  // z caron
    table[0xFF] = 0x9F;  // y diaeresis
    return table;
}
}  // namespace detail

inline constexpr std::array<unsigned char, 256> kUpperCase = detail::MakeUpperTable();

// Upper case of one Windows-1252 byte (ASCII and the accented letters). Inline: the hashes and
// comparisons of tracking numbers ask it of every byte.
inline char FoldCase(char c) {
    return static_cast<char>(kUpperCase[static_cast<unsigned char>(c)]);
}

// The text with every byte through FoldCase: the key of case-free maps.
std::string FoldedCase(std::string_view text);

// Whole-value comparison ignoring letter case, as the result-table lookups do.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Case-free search for an ASCII phrase anywhere in a line.
bool ContainsIgnoringCase(std::string_view line, std::string_view phrase);

// Windows-1252 bytes to UTF-8, for the store, the report, messages and exports.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 text to Windows-1252 bytes, the form carrier texts keep inside the program. A character
// Windows-1252 has no byte for (or a malformed byte) becomes "?"; the result says how many did.
size_t Utf8ToCp1252(std::string_view utf8, std::string& out);

}  // namespace tarnvale
