#pragma once

#include <array>
#include <string>
#include <vector>

#include "import/ProgressSink.h"
#include "import/RegionalSettings.h"

namespace tarnvale::test {

// Records what a run reports, as the window would show it.
class RecordingProgress final : public ProgressSink {
  public:
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetCounter(Counter counter, int64_t value) override;
    void SetProgressMax(int64_t max) override { progressMaxima.push_back(max); }
    void SetProgressPosition(int64_t position) override { lastPosition = position; }
    void ProcessEvents() override { ++eventPasses; }

    // The counter's text with the thousands separator, "0" when never set.
    std::string Text(Counter counter) const;
    int64_t Value(Counter counter) const { return values[static_cast<size_t>(counter)]; }

    RegionalSettings regional;
    std::array<int64_t, 5> values{};
    std::vector<std::pair<Counter, int64_t>> counterHistory;
    std::vector<std::string> statuses;
    std::vector<int64_t> progressMaxima;
    int64_t lastPosition = 0;
    long eventPasses = 0;
};

}  // namespace tarnvale::test
