/*
 * Trims the text, then copies it into scratch without its quoted stretches, but only when a quote
 * mark is present.
 */
#include "import/StripQuotes.h"

#include <cstring>

#include "import/Text.h"

namespace tarnvale {

namespace {

bool IsTrimmed(char c, bool keepTabs) {
    // With keepTabs a tab counts as content, so trimming stops at it.
    return IsBlankOrControl(c) && !(keepTabs && c == '\t');
}

}  // namespace

std::string_view StripQuotes(std::string_view text, std::string& scratch, bool keepTabs) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin], keepTabs))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1], keepTabs))
        --end;
    std::string_view trimmed = text.substr(begin, end - begin);

    const char* first = static_cast<const char*>(std::memchr(trimmed.data(), '"', trimmed.size()));
    // Without any quote mark the trimmed view into text is returned, and scratch is left
    // untouched.
    if (first == nullptr) return trimmed;

    scratch.clear();
    size_t pos = 0;
    while (pos < trimmed.size()) {
        size_t open = trimmed.find('"', pos);
        if (open == std::string_view::npos) {
            scratch.append(trimmed.substr(pos));
            break;
        }
        scratch.append(trimmed.substr(pos, open - pos));
        size_t close = trimmed.find('"', open + 1);
        if (close == std::string_view::npos) {
            // A lone mark: drop it, keep what follows.
            scratch.append(trimmed.substr(open + 1));
            break;
        }
        // Everything from the opening mark through the closing one is skipped: a"b"c becomes ac.
        pos = close + 1;
    }
    return scratch;
}

}  // namespace tarnvale
