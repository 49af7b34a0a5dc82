#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/ProgressSink.h"
#include "reconcile/ResultTables.h"
#include "reconcile/TrackingLookups.h"
#include "store/StoreQuery.h"

namespace tarnvale {

// "Update data" writes into the store; "Report only" runs every query and writes nothing.
enum class ReportOption : uint8_t { UpdateData = 0, ReportOnly = 1 };
// "Update all" writes every cost; "0 or missing only" only costs the store held as 0 or none.
enum class DataOption : uint8_t { UpdateAll = 0, ZeroOrMissingOnly = 1 };

struct WriteBackOptions {
    ReportOption reportOption = ReportOption::UpdateData;
    DataOption dataOption = DataOption::UpdateAll;
    bool updateWeight = false;
    bool applyAdjustments = true;
};

// The shipments and adjustments the write stages meant to write and could not: the row loop
// found their order in the store, but the stage selected no Tracking row for them or a row did
// not take the change (a trigger that ignores it, a view). A run must never pass over them in
// silence.
struct UnwrittenRows {
    static constexpr size_t kExamples = 10;
    int64_t count = 0;
    std::vector<std::string> examples;  // "1ZA (order 7)", the first kExamples of them

    void Add(std::string_view trackNbr, int64_t orderNbr);
    // "2 shipments or adjustments ... : 1ZA (order 7), 1ZB (order 8)."
    std::string Describe(const std::string& storePath) const;
};

// Writes each known shipment's billed charge (and, when asked, weight) into the store's
// Tracking rows of that order and tracking number within the date window, shared equally
// among them. The rows are chosen by the lookups (case-free, dates read as dates) and written
// by rowid. Errors leave the stage at that shipment and go on to the caller. When asked, it
// keeps the weight in pounds each shipment's rows held before (by row id; negative for none).
void UpdateStoreCosts(const ShipmentTable& mdsUPS, StoreQuery& tracking, TrackingLookups& lookups,
                      const WriteBackOptions& options, ProgressSink& progress,
                      UnwrittenRows& unwritten, std::vector<double>* weightsBefore = nullptr);

// Gives every adjustment its base cost (this file's charge when the shipment is in it, else the
// store's current cost) and adjusted cost, and under "Update data" writes the adjusted cost into
// the first matching Tracking row.
void ApplyStoreAdjustments(AdjustmentTable& mdsAdjmnts, const ShipmentTable& mdsUPS,
                           StoreQuery& tracking, TrackingLookups& lookups,
                           const WriteBackOptions& options, ProgressSink& progress,
                           UnwrittenRows& unwritten);

// The whole ounces in a fraction of a pound: 0.5 gives "8", 0.99 gives "15".
std::string WeightOunces(long double fraction);

}  // namespace tarnvale
