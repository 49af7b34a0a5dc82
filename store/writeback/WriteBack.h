#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reconcile/ResultTables.h"
#include "reconcile/TrackingLookups.h"
#include "run/ProgressSink.h"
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

// Writes each known shipment's billed charge (and, when asked, weight) into the store's
// Tracking rows of that order and tracking number within the date window, shared equally
// among them. Errors leave the stage at that shipment and go on to the caller. When asked, it
// keeps the weight in pounds each shipment's rows held before (by row id; negative for none).
void UpdateStoreCosts(const ShipmentTable& mdsUPS, StoreQuery& tracking,
                      const WriteBackOptions& options, ProgressSink& progress,
                      std::vector<double>* weightsBefore = nullptr);

// Gives every adjustment its base cost (this file's charge when the shipment is in it, else the
// store's current cost) and adjusted cost, and under "Update data" writes the adjusted cost into
// the first matching Tracking row.
void ApplyStoreAdjustments(AdjustmentTable& mdsAdjmnts, const ShipmentTable& mdsUPS,
                           StoreQuery& tracking, TrackingLookups& lookups,
                           const WriteBackOptions& options, ProgressSink& progress);

// The whole ounces in a fraction of a pound: 0.5 gives "8", 0.99 gives "15".
std::string WeightOunces(long double fraction);

}  // namespace tarnvale
