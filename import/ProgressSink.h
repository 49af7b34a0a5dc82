#pragma once

#include <cstdint>
#include <string>

#include "import/Errors.h"

namespace tarnvale {

// Thrown by a display's events pass when the user stopped the run there; a run stopped before
// its commit rolls back, so the store is as it was.
class RunCancelled : public TarnvaleError {
  public:
    RunCancelled() : TarnvaleError("The run was stopped; nothing was changed in the store.") {}
};

// The five counters of a run, in the order the window shows them.
enum class Counter : uint8_t { Trans, Shipments, Missing, Returns, Adjmnts };

// Where the stages report to: the window's displays, a line on the terminal, or a test recorder.
// Counters are handed over as numbers; the display formats them (thousands separator) when it
// paints, so a stage can report every line without paying for text it may never show.
class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void SetStatus(const std::string& text) = 0;  // UTF-8
    virtual void SetCounter(Counter counter, int64_t value) = 0;
    virtual void SetProgressMax(int64_t max) = 0;
    virtual void SetProgressPosition(int64_t position) = 0;
    // The pass that lets the window repaint and take input while a run goes on. It may throw
    // RunCancelled.
    virtual void ProcessEvents() = 0;
};

// Reports nowhere; for callers that have no display.
class NullProgressSink final : public ProgressSink {
  public:
    void SetStatus(const std::string&) override {}
    void SetCounter(Counter, int64_t) override {}
    void SetProgressMax(int64_t) override {}
    void SetProgressPosition(int64_t) override {}
    void ProcessEvents() override {}
};

}  // namespace tarnvale
