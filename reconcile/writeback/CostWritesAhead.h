#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "reconcile/FixedText.h"
#include "reconcile/ResultTables.h"
#include "reconcile/TrackingLookups.h"
#include "reconcile/writeback/WriteBack.h"

namespace tarnvale {

// What each Tracking row of a shipment is given: its equal share of the billed charge and of
// the billed weight, as the texts the store converts.
struct CostWrite {
    bool writeCost = false;
    // False when the weight share is beyond the store's Pounds column (then no texts of it).
    bool poundsFit = true;
    // Wide enough for any amount of money, any whole number of pounds the column holds, and
    // whole ounces of a fraction of a pound ("-15").
    FixedText<24> cost;
    FixedText<24> pounds;
    FixedText<4> ounces;
};

CostWrite PlanCostWrite(const ShipmentRow& shipment, size_t rows, const WriteBackOptions& options);

// Selects the rows of each shipment of the cost update, in the stage's order, and works out
// what they are written, on a thread of its own while the run's thread reads and writes the
// store: the run's thread takes them one after another, in blocks of a few thousand, and only
// as many blocks are held as keep both threads busy. The thread never asks the store (the run's
// connection is the run's thread's alone): it stops at the first shipment whose rows only the
// store could give, and the run's thread selects that one and those after it itself.
class CostWritesAhead {
  public:
    struct Shipment {
        ShipmentTable::RowId id = 0;
        std::span<const int64_t> rowids;
        const CostWrite* write = nullptr;  // when there are rows
    };

    // Starts the thread; throws std::system_error when no thread can be had. The lookups and
    // the shipments must not change, nor the lookups be asked, until it has ended.
    CostWritesAhead(const ShipmentTable& shipments, const std::vector<ShipmentTable::RowId>& order,
                    const TrackingLookups& lookups, const WriteBackOptions& options);
    // Stops the thread and waits for it, however the stage ends.
    ~CostWritesAhead();
    CostWritesAhead(const CostWritesAhead&) = delete;
    CostWritesAhead& operator=(const CostWritesAhead&) = delete;

    // The next shipment in order, valid until the next call; false when there is none the
    // thread could select, and the thread has then ended. An error the thread met is thrown
    // here, in the turn of the shipment it met it at.
    bool Next(Shipment& next);
    // How many shipments of the order Next has given: the run's thread goes on from there.
    size_t Given() const { return given_; }

  private:
    static constexpr size_t kMostBlocks = 4;
    struct Block {
        std::vector<ShipmentTable::RowId> ids;
        std::vector<uint32_t> rowEnds;  // of each shipment's rowids
        std::vector<int64_t> rowids;
        std::vector<CostWrite> writes;
    };

    void Run();
    std::unique_ptr<Block> Room();  // an emptied block; null once asked to stop
    void Hand(std::unique_ptr<Block> block);
    void Stop();

    const ShipmentTable& shipments_;
    const std::vector<ShipmentTable::RowId>& order_;
    const TrackingLookups& lookups_;
    const WriteBackOptions options_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // The blocks handed over and not yet taken, oldest first; never more than are made, so
    // handing one over cannot fail.
    std::array<std::unique_ptr<Block>, kMostBlocks> full_;
    size_t fullFirst_ = 0, fullCount_ = 0;
    std::vector<std::unique_ptr<Block>> spare_;
    size_t blocks_ = 0;  // made so far
    bool stopping_ = false;
    bool done_ = false;         // the thread hands nothing more
    std::exception_ptr error_;  // what ended it, met at the shipment after the last handed

    // The run's thread's side.
    std::unique_ptr<Block> current_;
    size_t next_ = 0;  // in current_
    size_t given_ = 0;

    std::thread thread_;
};

}  // namespace tarnvale
