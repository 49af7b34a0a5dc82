#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "import/ProgressSink.h"

namespace tarnvale {

// The command line's display: remembers the counters and, when stderr is a terminal, shows the
// status text and progress on one line a few times a second.
class TerminalProgress final : public ProgressSink {
  public:
    TerminalProgress();
    ~TerminalProgress() override;
    void SetStatus(const std::string& text) override;
    void SetCounter(Counter counter, int64_t value) override;
    void SetProgressMax(int64_t max) override { max_ = max; }
    void SetProgressPosition(int64_t position) override { position_ = position; }
    void ProcessEvents() override;

    int64_t Value(Counter counter) const { return counters_[static_cast<size_t>(counter)]; }
    void Finish();

  private:
    void Draw();
    bool interactive_;
    std::string status_;
    std::array<int64_t, 5> counters_{};
    int64_t max_ = 0;
    int64_t position_ = 0;
    uint32_t calls_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawn_ = false;
};

}  // namespace tarnvale
