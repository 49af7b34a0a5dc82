/*
 * Draws the cost report on its own thread, held at two gates until the adjustments are final and
 * the store commits; Progress atomics carry its state to Finish's display loop and carry a stop
 * back to the drawing.
 */
#include "run/ReportAhead.h"

#include <chrono>

namespace tarnvale {

// The first of Open and Refuse wins; the wake-up comes after the lock is released.
void RunGate::Open() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Closed) return;
        state_ = State::Open;
    }
    changed_.notify_all();
}

void RunGate::Refuse() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Closed) return;
        state_ = State::Refused;
    }
    changed_.notify_all();
}

void RunGate::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Closed; });
    if (state_ == State::Refused) throw RunCancelled();
}

void ReportAhead::Progress::Begin(ReportPass, int64_t count) {
    // total is set before passes grows, so a display that sees the new pass also sees its total.
    total = count;
    done = 0;
    ++passes;
}

void ReportAhead::Progress::Advance(int64_t now) {
    done = now;
    // A stop reaches the drawing here, as RunCancelled, at its next step.
    if (stop) throw RunCancelled();
}

ReportAhead::ReportAhead(ReportInputs inputs, std::string path) {
    // This is set before inputs moves into the thread; the thread captures this, so Abandon or
    // Finish must join it before the object goes.
    inputs.adjustmentsApplied = [this] { adjustments_.Wait(); };
    report_ =
        std::async(std::launch::async, [this, inputs = std::move(inputs), path = std::move(path)] {
            return PrintAndSaveReport(inputs, path, &progress_, [this] { committed_.Wait(); });
        });
}

ReportAhead::~ReportAhead() {
    Abandon();
}

void ReportAhead::Abandon() {
    // Finish took the report's outcome already.
    if (!report_.valid()) return;
    progress_.stop = true;
    adjustments_.Refuse();
    committed_.Refuse();
    try {
        // Joins the drawing thread; a thread waiting at either gate wakes and throws RunCancelled.
        report_.get();
    } catch (...) {
        // A report dropped: its failure, or the stop, says nothing more.
    }
}

ReportNotes ReportAhead::Finish(ProgressSink& display) {
    adjustments_.Open();
    int passesShown = 0;
    const auto show = [&] {
        if (const int passes = progress_.passes; passes != passesShown) {
            passesShown = passes;
            display.SetProgressMax(progress_.total);
        }
        if (passesShown > 0) display.SetProgressPosition(progress_.done);
    };
    const auto passEvents = [&] {
        try {
            display.ProcessEvents();
        } catch (const RunCancelled&) {
            // A stop from the display is handed to the drawing, which ends at its next Advance.
            progress_.stop = true;
        }
    };
    // Where the report stands is shown before it can take its name.
    show();
    passEvents();
    committed_.Open();
    constexpr auto kFrame = std::chrono::milliseconds(16);
    while (report_.wait_for(kFrame) != std::future_status::ready) {
        show();
        passEvents();
    }
    show();
    return report_.get();
}

}  // namespace tarnvale
