#include <algorithm>
#include <cmath>
#include <cstdio>

#include "import/Text.h"
#include "reconcile/writeback/WriteBack.h"

namespace tarnvale {

namespace {

// Processes events and closes the query on every way out of one shipment.
struct ShipmentExit {
    StoreQuery& query;
    ProgressSink& progress;
    ~ShipmentExit() {
        progress.ProcessEvents();
        query.Close();
    }
};

// The columns the stage reads and writes. The rows of each shipment are those of its order and
// tracking number added within the window around its pickup date, as the lookups find them; the
// statement is stated once for the whole stage, not once per shipment.
void SelectTrackingColumns(StoreQuery& tracking) {
    tracking.Close();
    tracking.ClearSql();
    tracking.AddLine({"SELECT "});
    tracking.AddLine({"Tracking.Cost, "});
    tracking.AddLine({"Tracking.Pounds, "});
    tracking.AddLine({"Tracking.Ounces "});
    tracking.AddLine({"FROM Tracking "});
}

// Posts the shipment's rows under its id; a row that does not take the change is told to the
// query's listener.
void WriteTrackingCost(StoreQuery& rows, const ShipmentRow& shipment, int64_t id,
                       const WriteBackOptions& options) {
    const auto n = static_cast<int64_t>(rows.RowCount());
    const Currency costShare = shipment.Charge.DividedBy(n);
    const long double weightShare = static_cast<long double>(shipment.Weight) / n;
    const long double pounds = std::trunc(weightShare);
    const long double fraction = weightShare - pounds;
    const bool writeCost = options.dataOption == DataOption::UpdateAll ||
                           shipment.OrderCost.IsZero();  // the store held 0 or no cost
    const std::string costText = costShare.ToShortText();
    // Pounds is a whole number in the store: a weight beyond it fails the stage (and so takes
    // the run back) instead of wrapping into a wrong number.
    const bool poundsFit = std::fabs(pounds) < 9.2e18L;
    if (options.updateWeight && !poundsFit) {
        char weight[32];
        std::snprintf(weight, sizeof weight, "%g", shipment.Weight);
        throw TarnvaleError("The weight " + std::string(weight) + " of shipment " +
                            Cp1252ToUtf8(shipment.TrackNbr) +
                            " does not fit the store's Pounds column; nothing was changed.");
    }
    const std::string poundsText = poundsFit ? std::to_string(static_cast<long long>(pounds)) : "";
    const std::string ouncesText = poundsFit ? WeightOunces(fraction) : "";
    for (rows.First(); !rows.AtEnd(); rows.Next()) {
        rows.Edit();
        if (writeCost) rows.SetField("Cost", costText);
        if (options.updateWeight) {
            rows.SetField("Pounds", poundsText);
            rows.SetField("Ounces", ouncesText);
        }
        rows.PostInBatch(id);
    }
}

// The weight the store held for a shipment before this run wrote, summed over its rows as
// the billed weight is shared among them; negative when no row held one.
double StoreWeight(StoreQuery& rows) {
    double pounds = -1;
    for (rows.First(); !rows.AtEnd(); rows.Next()) {
        if (rows.FieldIsNull(1) && rows.FieldIsNull(2)) continue;
        pounds = std::max(pounds, 0.0) + static_cast<double>(rows.FieldInt(1)) +
                 static_cast<double>(rows.FieldInt(2)) / 16.0;
    }
    return pounds;
}

void UpdateTrackingCost(const ShipmentRow& shipment, int64_t id, StoreQuery& tracking,
                        TrackingLookups& lookups, const WriteBackOptions& options,
                        ProgressSink& progress, std::vector<int64_t>& rowids,
                        UnwrittenRows& unwritten, double* weightBefore) {
    ShipmentExit exit{tracking, progress};
    lookups.SelectRows(shipment.OrderNbr, shipment.TrackNbr, shipment.PickupDate, rowids);
    tracking.OpenRows(rowids);
    if (weightBefore) *weightBefore = StoreWeight(tracking);
    if (options.reportOption != ReportOption::UpdateData) return;
    // Every shipment here was found in the store by the row loop, so it has rows to write.
    if (tracking.IsEmpty() || tracking.RowCount() != rowids.size()) {
        // In its turn among the shipments whose writes are still on their way.
        tracking.FinishPosts();
        unwritten.Add(shipment.TrackNbr, shipment.OrderNbr);
        return;
    }
    WriteTrackingCost(tracking, shipment, id, options);
}

}  // namespace

void UnwrittenRows::Add(std::string_view trackNbr, int64_t orderNbr) {
    ++count;
    if (examples.size() < kExamples) {
        examples.push_back(Cp1252ToUtf8(trackNbr) + " (order " + std::to_string(orderNbr) + ")");
    }
}

std::string UnwrittenRows::Describe(const std::string& storePath) const {
    std::string text = std::to_string(count) +
                       (count == 1 ? " shipment or adjustment" : " shipments or adjustments") +
                       " found in the store \"" + storePath +
                       "\" could not be written into it: its Tracking rows could not be selected "
                       "again by order, tracking number and date, or did not take the change: ";
    for (size_t i = 0; i < examples.size(); ++i)
        text += (i ? ", " : "") + examples[i];
    if (count > static_cast<int64_t>(examples.size())) {
        text += " and " + std::to_string(count - static_cast<int64_t>(examples.size())) + " more";
    }
    return text + ". Everything else of the run was written.";
}

std::string WeightOunces(long double fraction) {
    return std::to_string(static_cast<long long>(std::trunc(fraction * 16)));
}

void UpdateStoreCosts(const ShipmentTable& mdsUPS, StoreQuery& tracking, TrackingLookups& lookups,
                      const WriteBackOptions& options, ProgressSink& progress,
                      UnwrittenRows& unwritten, std::vector<double>* weightsBefore) {
    progress.SetStatus("Updating UPS charge amounts to Order Manager...");
    progress.SetProgressMax(static_cast<int64_t>(mdsUPS.Count()));
    if (weightsBefore) weightsBefore->assign(mdsUPS.Count(), -1.0);
    // A shipment's rows that did not take the change count it once; its rows come back together.
    int64_t lastUnwritten = -1;
    const NotTakenListening listening(tracking, [&](int64_t id) {
        if (id == lastUnwritten) return;
        lastUnwritten = id;
        const ShipmentRow& shipment = mdsUPS.Get(static_cast<ShipmentTable::RowId>(id));
        unwritten.Add(shipment.TrackNbr, shipment.OrderNbr);
    });
    try {
        int64_t i = 0;
        std::vector<int64_t> rowids;
        SelectTrackingColumns(tracking);
        if (tracking.ReadsAhead()) {
            std::vector<int64_t> stageRows;
            for (const auto id : mdsUPS.InOrder()) {
                const ShipmentRow& shipment = mdsUPS.Get(id);
                lookups.SelectRows(shipment.OrderNbr, shipment.TrackNbr, shipment.PickupDate,
                                   rowids);
                stageRows.insert(stageRows.end(), rowids.begin(), rowids.end());
            }
            tracking.ReadAhead(stageRows);
        }
        for (const auto id : mdsUPS.InOrder()) {
            progress.SetProgressPosition(++i);
            UpdateTrackingCost(mdsUPS.Get(id), id, tracking, lookups, options, progress, rowids,
                               unwritten, weightsBefore ? &(*weightsBefore)[id] : nullptr);
        }
        // The stage's writes are all back before the next stage begins.
        tracking.FinishPosts();
    } catch (...) {
        progress.ProcessEvents();
        throw;
    }
    progress.ProcessEvents();
}

}  // namespace tarnvale
