#include "reconcile/LinesAhead.h"

#include <algorithm>
#include <system_error>

namespace tarnvale {

LinesAhead::LinesAhead(const RawChargeTable& file, const ConversionContext& context,
                       const TrackingLookups& lookups)
    : file_(file), context_(context), lookups_(lookups), slots_(kSlots) {
    context_.datesTakenAsToday = &datesTakenAsToday_;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the loop works every line out itself.
        taken_.store(SIZE_MAX, std::memory_order_release);
    }
}

LinesAhead::~LinesAhead() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    {
        const std::lock_guard lock(mutex_);
        room_.notify_one();
    }
    thread_.join();
}

void LinesAhead::Tell(size_t rows) {
    told_ = rows;
    passed_.store(rows);
    // Seen after the store above, or the thread sees the new count before it sleeps.
    if (sleeping_.load()) {
        const std::lock_guard lock(mutex_);
        room_.notify_one();
    }
}

void LinesAhead::Run() {
    const size_t count = file_.Count();
    const FileKind kind = context_.kind;
    std::string key;
    size_t row = 0;
    while (row < count && !stop_.load(std::memory_order_relaxed)) {
        const size_t passed = passed_.load();
        // Behind the loop: the rows it has passed are no use any more.
        row = std::max(row, passed);
        taken_.store(row, std::memory_order_release);
        if (row >= count) break;
        if (row >= passed + kSlots) {
            std::unique_lock lock(mutex_);
            sleeping_.store(true);
            room_.wait(lock, [&] { return stop_.load() || passed_.load() != passed; });
            sleeping_.store(false);
            continue;
        }
        const size_t end = std::min({count, passed + kSlots, row + kStep});
        for (; row < end; ++row) {
            const RawRow raw = file_.Row(row);
            Slot& slot = slots_[row & (kSlots - 1)];
            slot.row = row;
            slot.ready = WorkOutLine(RoleOf(kind, raw[RawColumn::Type]), raw, context_, lookups_,
                                     key, slot.values);
        }
        done_.store(row, std::memory_order_release);
    }
    taken_.store(SIZE_MAX, std::memory_order_release);
}

}  // namespace tarnvale
