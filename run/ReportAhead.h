#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>

#include "import/ProgressSink.h"
#include "report/CostReport.h"

namespace tarnvale {

// A point where one thread waits until another lets it on, or says it never will.
class RunGate {
  public:
    // Lets every waiter on; does nothing once refused.
    void Open();
    // Ends every wait with RunCancelled; does nothing once open.
    void Refuse();
    void Wait();

  private:
    enum class State : uint8_t { Closed, Open, Refused };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Closed;
};

// The cost report drawn on threads of its own while the run writes the store: the result tables
// stay as they are from the row loop on, but for the adjustments' costs, which the report waits
// for before it draws its adjustments. The file takes its name only after the store's commit;
// a run that fails or is stopped before drops it.
class ReportAhead {
  public:
    // Starts the drawing; throws std::system_error when no thread can be had.
    ReportAhead(ReportInputs inputs, std::string path);
    // Drops the report unless Finish took its outcome: also when Finish was left by an error
    // of the display, so that the drawing never waits for a name it will not get.
    ~ReportAhead();
    ReportAhead(const ReportAhead&) = delete;
    ReportAhead& operator=(const ReportAhead&) = delete;

    // The adjustments' costs are final (or were never to change).
    void AdjustmentsApplied() { adjustments_.Open(); }
    // The run ends without its commit: the drawing stops and leaves no file.
    void Abandon();
    // After the commit: lets the report take its name and waits for it, showing on the display
    // how far it has come and passing its events. Gives what the report cut, or throws what
    // PrintAndSaveReport throws; a stop asked for meanwhile ends the report as it would there.
    ReportNotes Finish(ProgressSink& display);

  private:
    // How far the drawing has come, for the display to show; a stop ends the drawing.
    class Progress final : public ReportProgress {
      public:
        void Begin(ReportPass, int64_t total) override;
        void Advance(int64_t done) override;
        std::atomic<int> passes{0};
        std::atomic<int64_t> total{0}, done{0};
        std::atomic<bool> stop{false};
    };

    RunGate adjustments_, committed_;
    Progress progress_;
    std::future<ReportNotes> report_;
};

}  // namespace tarnvale
