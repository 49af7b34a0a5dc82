#include "app/WindowProgress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <climits>

namespace tarnvale {

namespace {

// QProgressBar counts in int; a file never has that many rows, but clamp rather than wrap.
int ToBarValue(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, 0, INT_MAX));
}

}  // namespace

WindowProgress::WindowProgress(const RegionalSettings& regional, std::array<QLabel*, 5> counters,
                               QLabel* status, QProgressBar* bar)
    : regional_(regional), counters_(counters), status_(status), bar_(bar) {}

void WindowProgress::StartRun() {
    runReported_ = false;
    stopAsked_ = false;
}

void WindowProgress::SetStatus(const std::string& text) {
    runReported_ = true;
    Flush();  // what the stage before reported, under its own status
    status_->setText(QString::fromStdString(text));
    PassEvents();
}

void WindowProgress::SetCounter(Counter counter, int64_t value) {
    const auto index = static_cast<size_t>(counter);
    values_[index] = value;
    dirtyCounters_ |= static_cast<uint8_t>(1u << index);
}

void WindowProgress::SetProgressMax(int64_t max) {
    // A new maximum starts a new stage: the bar starts again from the left.
    positionDirty_ = false;
    position_ = 0;
    bar_->setRange(0, ToBarValue(max));
    bar_->setValue(0);
}

void WindowProgress::SetProgressPosition(int64_t position) {
    position_ = position;
    positionDirty_ = true;
}

void WindowProgress::ProcessEvents() {
    runReported_ = true;
    if (stopAsked_) throw RunCancelled();
    if (std::chrono::steady_clock::now() - lastPass_ < kFrame) return;
    PassEvents();
    // The user may have stopped the run in this pass.
    if (stopAsked_) throw RunCancelled();
}

void WindowProgress::PassEvents() {
    lastPass_ = std::chrono::steady_clock::now();
    Flush();
    ++passesRun_;
    QCoreApplication::processEvents();
}

void WindowProgress::Flush() {
    for (size_t i = 0; i < counters_.size(); ++i) {
        if ((dirtyCounters_ & (1u << i)) == 0) continue;
        counters_[i]->setText(QString::fromStdString(FormatCount(values_[i], regional_)));
    }
    dirtyCounters_ = 0;
    if (positionDirty_) bar_->setValue(ToBarValue(position_));
    positionDirty_ = false;
}

}  // namespace tarnvale
