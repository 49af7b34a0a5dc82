#pragma once

#include "reconcile/ResultRows.h"
#include "reconcile/ResultTable.h"

namespace tarnvale {

using ShipmentTable = ResultTable<ShipmentRow>;
using AdjustmentTable = ResultTable<AdjustmentRow>;

// The four result tables of a run.
struct ResultTables {
    ShipmentTable mdsUPS;        // shipments the store knows
    ShipmentTable mdsMiss;       // shipments it does not know: the missing orders
    ShipmentTable mdsRtns;       // returns
    AdjustmentTable mdsAdjmnts;  // adjustments

    void EmptyAll() {
        mdsUPS.Empty();
        mdsMiss.Empty();
        mdsRtns.Empty();
        mdsAdjmnts.Empty();
    }
};

}  // namespace tarnvale
