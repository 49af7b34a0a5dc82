/*
 * Runs the selection half of the cost update on a second thread. Run walks order_, selects each
 * shipment's Tracking rowids, plans its write, packs shipments into blocks and hands the blocks
 * through a ring of at most kMostBlocks. Next, on the run's thread, takes blocks oldest first,
 * lends out one shipment at a time and returns each used block to spare_ for reuse. mutex_ guards
 * the ring, spare_, blocks_ and the flags, and changed_ wakes whichever side waits.
 */
#include "reconcile/writeback/CostWritesAhead.h"

#include <string>

namespace tarnvale {

namespace {

// Enough shipments per block that handing one over costs nothing beside them, and few enough
// blocks that what is held stays a few megabytes whatever the file's size.
constexpr size_t kBlockShipments = 2048;

}  // namespace

CostWritesAhead::CostWritesAhead(const ShipmentTable& shipments,
                                 const std::vector<ShipmentTable::RowId>& order,
                                 const TrackingLookups& lookups, const WriteBackOptions& options)
    : shipments_(shipments), order_(order), lookups_(lookups), options_(options) {
    // spare_ never holds more than the kMostBlocks blocks that can exist, so this reserve keeps
    // Next's push_back from allocating.
    spare_.reserve(kMostBlocks);
    thread_ = std::thread([this] { Run(); });
}

CostWritesAhead::~CostWritesAhead() {
    Stop();
}

void CostWritesAhead::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<CostWritesAhead::Block> CostWritesAhead::Room() {
    std::unique_lock lock(mutex_);
    // Waits while all kMostBlocks blocks are made and none is spare, which holds the thread back
    // until Next returns one.
    changed_.wait(lock, [this] { return stopping_ || !spare_.empty() || blocks_ < kMostBlocks; });
    if (stopping_) return nullptr;
    if (spare_.empty()) {
        ++blocks_;
        lock.unlock();
        return std::make_unique<Block>();
    }
    std::unique_ptr<Block> block = std::move(spare_.back());
    spare_.pop_back();
    lock.unlock();
    // Cleared outside the lock, since the block is owned here alone; clear keeps capacity, so a
    // reused block seldom reallocates.
    block->ids.clear();
    block->rowEnds.clear();
    block->rowids.clear();
    block->writes.clear();
    return block;
}

void CostWritesAhead::Hand(std::unique_ptr<Block> block) {
    {
        const std::lock_guard lock(mutex_);
        // Slot after the newest; with at most kMostBlocks blocks in being, fullCount_ never passes
        // the array's size.
        full_[(fullFirst_ + fullCount_) % kMostBlocks] = std::move(block);
        ++fullCount_;
    }
    changed_.notify_all();
}

void CostWritesAhead::Run() {
    std::unique_ptr<Block> block;
    std::exception_ptr error;
    try {
        std::vector<int64_t> rowids;
        std::string key;
        size_t k = 0;
        bool more = true;
        while (more) {
            block = Room();
            if (!block) return;
            // k lives outside the loop so each block goes on from where the last stopped.
            for (; k < order_.size() && block->ids.size() < kBlockShipments; ++k) {
                const ShipmentTable::RowId id = order_[k];
                const ShipmentRow& shipment = shipments_.Get(id);
                if (!lookups_.SelectReadRows(shipment.OrderNbr, shipment.TrackNbr,
                                             shipment.PickupDate, rowids, key)) {
                    // This shipment stays out of the block; the run's thread selects it and those
                    // after it, starting at Given().
                    more = false;
                    break;
                }
                block->writes.push_back(rowids.empty()
                                            ? CostWrite{}
                                            : PlanCostWrite(shipment, rowids.size(), options_));
                block->rowids.insert(block->rowids.end(), rowids.begin(), rowids.end());
                // rowEnds holds running ends: shipments of 2, 0 and 3 rows give {2, 2, 5}.
                block->rowEnds.push_back(static_cast<uint32_t>(block->rowids.size()));
                block->ids.push_back(id);
            }
            if (k == order_.size()) more = false;
            // Handed over even when empty, so Next meets the end only after every block before it.
            Hand(std::move(block));
        }
    } catch (...) {
        error = std::current_exception();
        if (block) {
            // The shipments before the one that failed still go first.
            const size_t kept = block->ids.size();
            // ids is pushed last, so its size counts the shipments whose entries are whole, and
            // the other vectors are cut back to it.
            block->writes.resize(kept);
            block->rowEnds.resize(kept);
            block->rowids.resize(kept ? block->rowEnds.back() : 0);
            Hand(std::move(block));
        }
    }
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
        error_ = error;
    }
    changed_.notify_all();
}

bool CostWritesAhead::Next(Shipment& next) {
    while (!current_ || next_ == current_->ids.size()) {
        std::unique_lock lock(mutex_);
        if (current_) spare_.push_back(std::move(current_));
        changed_.notify_all();
        // Giving back the block and notifying first lets a Room waiting for a spare go on.
        changed_.wait(lock, [this] { return fullCount_ > 0 || done_; });
        // Nothing full after the wait means done_: every handed block has been taken before any
        // error is thrown.
        if (fullCount_ == 0) {
            const std::exception_ptr error = error_;
            lock.unlock();
            if (thread_.joinable()) thread_.join();
            if (error) std::rethrow_exception(error);
            return false;
        }
        current_ = std::move(full_[fullFirst_]);
        fullFirst_ = (fullFirst_ + 1) % kMostBlocks;
        --fullCount_;
        next_ = 0;
    }
    const Block& block = *current_;
    // With rowEnds {2, 2, 5}, the third shipment spans rowids 2 to 5 and the second is empty.
    const uint32_t begin = next_ == 0 ? 0 : block.rowEnds[next_ - 1];
    next.id = block.ids[next_];
    next.rowids =
        std::span<const int64_t>(block.rowids).subspan(begin, block.rowEnds[next_] - begin);
    next.write = &block.writes[next_];
    ++next_;
    ++given_;
    return true;
}

}  // namespace tarnvale
