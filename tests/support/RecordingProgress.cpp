/*
 * Each counter's latest value is kept in values, indexed by its enum value, and every set is also
 * appended, in order, to counterHistory.
 */
#include "tests/support/RecordingProgress.h"

namespace tarnvale::test {

void RecordingProgress::SetCounter(Counter counter, int64_t value) {
    values[static_cast<size_t>(counter)] = value;
    counterHistory.emplace_back(counter, value);
}

std::string RecordingProgress::Text(Counter counter) const {
    return FormatCount(Value(counter), regional);
}

}  // namespace tarnvale::test
