#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "import/Conversions.h"
#include "import/RawChargeTable.h"
#include "reconcile/LineValues.h"
#include "reconcile/TrackingLookups.h"

namespace tarnvale {

// Works out the values of the file's charge lines (WorkOutLine) on a thread of its own, a
// little ahead of the row loop, which takes a line's values when they are ready and works the
// line out itself when they are not: the outcome is the same either way. Made only while
// lookups.AnswersAhead(), and gone before the loop's thread asks the lookups for a number
// BeginRun did not name or the loop ends. A thread that falls behind the loop skips to it.
class LinesAhead {
  public:
    LinesAhead(const RawChargeTable& file, const ConversionContext& context,
               const TrackingLookups& lookups);
    ~LinesAhead();  // stops the thread
    LinesAhead(const LinesAhead&) = delete;
    LinesAhead& operator=(const LinesAhead&) = delete;

    // The values of row `row`, when they were worked out in time; else null. Rows are asked
    // for in order, each before Passed counts it.
    const LineValues* At(size_t row) const {
        if (row >= done_.load(std::memory_order_acquire)) return nullptr;
        const Slot& slot = slots_[row & (kSlots - 1)];
        return slot.row == row && slot.ready ? &slot.values : nullptr;
    }
    // The loop is through with the rows before this count. Cheap enough to call for every row.
    void Passed(size_t rows) {
        if (rows - told_ >= kStep) Tell(rows);
    }
    // The rows before this count are never read again by the thread.
    size_t Taken() const { return taken_.load(std::memory_order_acquire); }

  private:
    static constexpr size_t kSlots = 4096;  // rows worked out ahead at most
    static constexpr size_t kStep = 64;     // rows told and made ready at once
    struct Slot {
        size_t row = SIZE_MAX;
        bool ready = false;
        LineValues values;
    };
    void Tell(size_t rows);
    void Run();

    const RawChargeTable& file_;
    ConversionContext context_;
    int64_t datesTakenAsToday_ = 0;  // the thread's own count, so that it counts nothing
    const TrackingLookups& lookups_;
    std::vector<Slot> slots_;
    std::atomic<size_t> done_{0};    // the thread is through with the rows before this
    std::atomic<size_t> passed_{0};  // as told
    std::atomic<size_t> taken_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> sleeping_{false};  // the thread waits for room
    std::mutex mutex_;
    std::condition_variable room_;
    size_t told_ = 0;
    std::thread thread_;
};

}  // namespace tarnvale
