#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "import/ProgressSink.h"
#include "import/RegionalSettings.h"

class QLabel;
class QProgressBar;

namespace tarnvale {

// The window's displays as a run sees them: the five counter labels, the status text and the
// progress bar. A run reports every line, so counters and the bar's position are kept as numbers
// and painted at most once a frame; Flush paints what is pending, so the displays always end
// with the run's last values. A new status text is drawn at once, since the stage it announces
// may pass no events for a while. The events pass is where a run the user stopped ends.
class WindowProgress final : public ProgressSink {
  public:
    static constexpr std::chrono::milliseconds kFrame{16};

    WindowProgress(const RegionalSettings& regional, std::array<QLabel*, 5> counters,
                   QLabel* status, QProgressBar* bar);

    void SetStatus(const std::string& text) override;
    void SetCounter(Counter counter, int64_t value) override;
    void SetProgressMax(int64_t max) override;
    void SetProgressPosition(int64_t position) override;
    // Paints the pending values and lets the window take input, once a frame at most; throws
    // RunCancelled once Stop was asked for.
    void ProcessEvents() override;

    // Before each run: nothing reported yet, no stop asked for.
    void StartRun();
    // Whether the run has reported anything since StartRun (so it is under way).
    bool RunReported() const { return runReported_; }
    // Ends the run at its next events pass.
    void Stop() { stopAsked_ = true; }

    // Puts every pending value on the displays now.
    void Flush();
    // How many passes really reached the event loop (for measurements).
    long PassesRun() const { return passesRun_; }

  private:
    const RegionalSettings& regional_;
    std::array<QLabel*, 5> counters_;
    QLabel* status_;
    QProgressBar* bar_;
    std::array<int64_t, 5> values_{};
    uint8_t dirtyCounters_ = 0;  // one bit per Counter
    int64_t position_ = 0;
    bool positionDirty_ = false;
    std::chrono::steady_clock::time_point lastPass_{};
    long passesRun_ = 0;
    bool runReported_ = false;
    bool stopAsked_ = false;

    void PassEvents();
};

}  // namespace tarnvale
