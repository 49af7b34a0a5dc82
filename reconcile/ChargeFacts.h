#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/Conversions.h"
#include "import/Currency.h"
#include "import/RawChargeTable.h"

namespace tarnvale {

// What the findings need of the raw charge lines, gathered before the run lets them go.
struct FileChargeFacts {
    struct NameTotal {
        std::string name;  // ChargeName, Windows-1252
        int64_t lines = 0;
        Currency total;
    };
    struct RepeatedCharge {
        std::string trackNbr, chargeName;  // Windows-1252
        Currency amount;
        int64_t times = 0;
    };
    struct AdjustmentLine {
        std::string trackNbr, type, reason;  // Windows-1252; reason: ChargeName, else ChargeCode
        Currency amount;
    };
    std::vector<NameTotal> byName;  // in order of first appearance
    Currency fileTotal;
    std::vector<RepeatedCharge> repeats;      // in order of first appearance
    std::vector<AdjustmentLine> adjustments;  // in file order
};

// Gathers the facts line by line, in the row loop while each line is at hand, from the charge
// lines the loop takes: their amount is what the consolidation sums (the credit of a Billing
// Center adjustment, else the charge). Repeats are found by a hash per line over the whole file
// first; only the possible ones are kept, with their texts, and sorted.
class ChargeFactsGatherer {
  public:
    ChargeFactsGatherer(const RawChargeTable& file, const ConversionContext& context);
    ~ChargeFactsGatherer();
    ChargeFactsGatherer(const ChargeFactsGatherer&) = delete;
    ChargeFactsGatherer& operator=(const ChargeFactsGatherer&) = delete;
    // Reads the whole file once for the lines that may repeat a charge; the first Add does it
    // when not done before. After it, no row is read again but by Add, in order.
    void Prepare();
    // A row the loop consolidated: file.Row(index), rows in file order from 0.
    void Add(const RawRow& row, size_t index);
    // Once, before the file's rows are let go.
    [[nodiscard]] FileChargeFacts Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs a ChargeFactsGatherer on a thread of its own that follows the row loop, so that the
// facts cost the loop next to nothing while the second core is free. The loop says how many
// rows it has consolidated; the thread takes them while the loop goes on. The file's rows must
// stay until Finish returns or the follower is gone, except those before Taken().
class ChargeFactsFollower {
  public:
    ChargeFactsFollower(const RawChargeTable& file, const ConversionContext& context);
    ~ChargeFactsFollower();  // a follower not finished stops and its facts are dropped
    ChargeFactsFollower(const ChargeFactsFollower&) = delete;
    ChargeFactsFollower& operator=(const ChargeFactsFollower&) = delete;
    // Rows 0 to rows - 1 of the file are consolidated. Cheap enough to call for every row.
    void Consolidated(size_t rows) {
        if (rows - told_ >= kStep) Tell(rows);
    }
    // The rows before this count are never read again and may be let go (none without a
    // thread of its own).
    size_t Taken() const;
    // Waits until Taken() reaches rows (at most what was told), or the thread has ended or
    // never started.
    void WaitTaken(size_t rows);
    // The facts of rows 0 to rows - 1, once the thread has taken them; rethrows what it threw.
    [[nodiscard]] FileChargeFacts Finish(size_t rows);

  private:
    static constexpr size_t kStep = 4096;  // rows told at once
    void Tell(size_t rows);
    void Follow();
    struct Shared;
    size_t told_ = 0;
    std::unique_ptr<Shared> shared_;
};

}  // namespace tarnvale
