#pragma once

#include <cstddef>
#include <vector>

namespace tarnvale::test {

// A run does work beside the store's writes (the cost report drawn ahead, the journal's
// shipments listed) only when holding it keeps under the largest the process has been so far.
// A test of those paths first makes the process that large once, and gives the memory back.
inline void RaiseMemoryPeak(size_t bytes = size_t{384} << 20) {
    std::vector<char> once(bytes, 1);  // written, so resident
    volatile char touched = once[bytes / 2];
    (void)touched;
}

}  // namespace tarnvale::test
