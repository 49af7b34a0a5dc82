/*
 * Makes a cell's text drawable. HasControls first scans for C0 controls, DEL and C1 code points,
 * and text without them is copied as is. Otherwise the text is rebuilt byte by byte, turning tabs,
 * line breaks and form feeds into blanks and dropping the other controls.
 */
#include "report/engine/DisplayText.h"

namespace tarnvale::report {

namespace {

bool HasControls(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

void ToDisplayText(std::string_view utf8, std::string& out) {
    if (!HasControls(utf8)) {  // nearly every text of a report
        out.assign(utf8);
        return;
    }
    out.clear();
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != 0x7F) {
            // U+0080..U+009F are C2 80..C2 9F in UTF-8.
            if (c == 0xC2 && i + 1 < utf8.size()) {
                const auto next = static_cast<unsigned char>(utf8[i + 1]);
                if (next >= 0x80 && next <= 0x9F) {
                    // Skips both bytes of the C1 character, so no part of it reaches the output.
                    ++i;
                    continue;
                }
            }
            out.push_back(static_cast<char>(c));
        } else if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            out.push_back(' ');
        }
    }
}

}  // namespace tarnvale::report
