#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "import/RawChargeTable.h"

// What every fuzz target checks besides the sanitizers: a broken promise aborts the run, so
// libFuzzer keeps the input that shows it.
namespace tarnvale::fuzz {

[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// True when view lies wholly inside owner's bytes.
inline bool Inside(std::string_view view, std::string_view owner) {
    if (view.empty()) return true;
    return view.data() >= owner.data() && view.data() + view.size() <= owner.data() + owner.size();
}

// A stored row never holds more than its columns' widths.
inline void CheckWidths(const RawRow& row) {
    for (size_t i = 0; i < kRawColumnCount; ++i) {
        Check(row[static_cast<RawColumn>(i)].size() <= kRawColumnWidths[i], "column width");
    }
}

}  // namespace tarnvale::fuzz
