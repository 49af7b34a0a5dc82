/*
 * Shows a run's progress on the command line. The setters only store the status, counters, maximum
 * and position. Just SetStatus and the throttled ProcessEvents redraw, and each redraw overwrites
 * the same stderr line. Finish erases that line if one was drawn, and the destructor calls it so
 * the line does not stay behind.
 */
#include "app/TerminalProgress.h"

#include <unistd.h>

#include <cstdio>

namespace tarnvale {

TerminalProgress::TerminalProgress() : interactive_(isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
    Finish();
}

void TerminalProgress::SetStatus(const std::string& text) {
    status_ = text;
    if (interactive_) Draw();
}

void TerminalProgress::SetCounter(Counter counter, int64_t value) {
    counters_[static_cast<size_t>(counter)] = value;
}

void TerminalProgress::ProcessEvents() {
    // Looking at the clock on every row would cost more than the row; every 4,096th is enough.
    if (!interactive_ || (++calls_ & 4095u) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    // Even after 4,096 calls, the line is redrawn at most every 200 ms.
    if (now - lastDraw_ < std::chrono::milliseconds(200)) return;
    lastDraw_ = now;
    Draw();
}

void TerminalProgress::Draw() {
    if (max_ > 0) {
        // The carriage return goes back to the start of the line, and ESC [K erases to its end. A
        // shorter status therefore leaves no tail of the previous one.
        std::fprintf(stderr, "\r\033[K%s %lld/%lld", status_.c_str(),
                     static_cast<long long>(position_), static_cast<long long>(max_));
    } else {
        std::fprintf(stderr, "\r\033[K%s", status_.c_str());
    }
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::Finish() {
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace tarnvale
