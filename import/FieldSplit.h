#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnvale {

// Hands take(field, number) the fields of text between separators, numbered from 1, up to and
// including field lastField; the text after the last separator is the last field. A charge line
// has dozens of short fields, and one memchr per field took a fifth of reading the file, so the
// separators are found sixteen bytes at a time.
template <class Take>
void SplitFields(std::string_view text, char separator, int lastField, Take&& take) {
    const char* data = text.data();
    const size_t size = text.size();
    size_t start = 0;
    int number = 1;
    // Ends the field before the separator at; true when no more fields are wanted.
    auto cutAt = [&](size_t at) {
        take(text.substr(start, at - start), number);
        if (number >= lastField) return true;
        ++number;
        start = at + 1;
        return false;
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(separator);
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
        for (; found != 0; found &= found - 1) {
            if (cutAt(i + static_cast<size_t>(__builtin_ctz(found)))) return;
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == separator && cutAt(i)) return;
    }
    take(text.substr(start), number);
}

}  // namespace tarnvale
