#include "reconcile/Consolidation.h"
#include "reconcile/writeback/WriteBack.h"

namespace tarnvale {

namespace {

// Closes the query on every way out of one adjustment. The events are passed after it by the
// caller, never from here: a stop asked for there is thrown, which a destructor must not do.
struct AdjustmentExit {
    StoreQuery& query;
    ~AdjustmentExit() { query.Close(); }
};

// This file's charge when the tracking number is among its shipments (the cost the update has
// just written), else the store's current cost.
Currency GetAdjustmentBaseCost(const ShipmentTable& mdsUPS, TrackingLookups& lookups,
                               std::string_view trackNbr, int64_t orderNbr) {
    if (auto shipment = mdsUPS.FindByTrackNbr(trackNbr)) return mdsUPS.Get(*shipment).Charge;
    return lookups.GetTrackingCost(orderNbr, trackNbr);
}

void ApplyTrackingAdjustment(const AdjustmentRow& adjustment, int64_t id, StoreQuery& tracking,
                             TrackingLookups& lookups, const WriteBackOptions& options,
                             UnwrittenRows& unwritten) {
    AdjustmentExit exit{tracking};
    std::vector<int64_t> rowids;
    lookups.SelectRows(adjustment.OrderNbr, adjustment.TrackNbr, adjustment.PickupDate, rowids);
    tracking.OpenRows(rowids);
    if (options.reportOption != ReportOption::UpdateData || !options.applyAdjustments) return;
    // An adjustment the store does not know is written nowhere, by design; one it knows is.
    if (tracking.IsEmpty()) {
        if (adjustment.OrderNbr != TrackingLookups::kNotFound) {
            // In its turn among the adjustments whose writes are still on their way.
            tracking.FinishPosts();
            unwritten.Add(adjustment.TrackNbr, adjustment.OrderNbr);
        }
        return;
    }
    // Only the first row returned takes the adjusted cost.
    tracking.First();
    tracking.Edit();
    tracking.SetField("Cost", adjustment.AdjmntCost.ToShortText());
    tracking.PostInBatch(id);
}

}  // namespace

void ApplyStoreAdjustments(AdjustmentTable& mdsAdjmnts, const ShipmentTable& mdsUPS,
                           StoreQuery& tracking, TrackingLookups& lookups,
                           const WriteBackOptions& options, ProgressSink& progress,
                           UnwrittenRows& unwritten) {
    progress.SetStatus("Applying UPS adjustments to Order Manager...");
    progress.SetProgressMax(static_cast<int64_t>(mdsAdjmnts.Count()));
    const NotTakenListening listening(tracking, [&](int64_t id) {
        const AdjustmentRow& row = mdsAdjmnts.Get(static_cast<AdjustmentTable::RowId>(id));
        unwritten.Add(row.TrackNbr, row.OrderNbr);
    });
    try {
        int64_t i = 0;
        const std::vector<AdjustmentTable::RowId> order = mdsAdjmnts.InOrder();
        // The rows of each adjustment are those of its order and tracking number added within
        // the window around its pickup date, as the lookups find them; the statement is stated
        // once for the stage.
        tracking.Close();
        tracking.ClearSql();
        tracking.AddLine({"SELECT "});
        tracking.AddLine({"Tracking.Cost "});
        tracking.AddLine({"FROM Tracking "});
        std::vector<int64_t> rowids;
        if (tracking.ReadsAhead()) {
            std::vector<int64_t> stageRows;
            for (const auto id : order) {
                const AdjustmentRow& row = mdsAdjmnts.Get(id);
                lookups.SelectRows(row.OrderNbr, row.TrackNbr, row.PickupDate, rowids);
                stageRows.insert(stageRows.end(), rowids.begin(), rowids.end());
            }
            tracking.ReadAhead(stageRows);
        }
        for (const auto id : order) {
            progress.SetProgressPosition(++i);
            const AdjustmentRow& row = mdsAdjmnts.Get(id);
            const Currency base =
                GetAdjustmentBaseCost(mdsUPS, lookups, row.TrackNbr, row.OrderNbr);
            const Currency adjusted = AdjustedCost(base, row.Adjmnt, row.TrackNbr);
            mdsAdjmnts.Change(id, [&](AdjustmentRow& changed) {
                changed.OrderCost = base;
                changed.AdjmntCost = adjusted;
            });
            ApplyTrackingAdjustment(row, id, tracking, lookups, options, unwritten);
            progress.ProcessEvents();
        }
        tracking.FinishPosts();
    } catch (...) {
        progress.ProcessEvents();
        throw;
    }
    progress.ProcessEvents();
}

}  // namespace tarnvale
