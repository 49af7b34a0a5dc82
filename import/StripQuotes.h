#pragma once

#include <string>
#include <string_view>

namespace tarnvale {

// Trims characters of code 32 or less from both ends, then removes every quoted stretch with
// its content, so a quoted field becomes empty and later fields keep their numbers. A quote
// mark without a partner is removed and the text after it kept.
// With keepTabs the trimming stops at a tab, so a tab-separated line keeps its empty first
// and last fields.
// Returns a view into text when nothing needed removing, else into scratch.
std::string_view StripQuotes(std::string_view text, std::string& scratch, bool keepTabs = false);

inline std::string StripQuotes(std::string_view text) {
    std::string scratch;
    return std::string(StripQuotes(text, scratch));
}

}  // namespace tarnvale
