#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <system_error>

#include "import/Text.h"
#include "reconcile/writeback/CostWritesAhead.h"
#include "reconcile/writeback/WriteBack.h"

namespace tarnvale {

namespace {

// Fewer shipments are done sooner on the run's thread alone than a thread takes to start.
constexpr size_t kWorthASecondThread = 256;

// Closes the query on every way out of one shipment. The events are passed after it by the
// caller, never from here: a stop asked for there is thrown, which a destructor must not do.
struct ShipmentExit {
    StoreQuery& query;
    ~ShipmentExit() { query.Close(); }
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

// The weight share of a shipment beyond the store's Pounds column fails the stage (and so
// takes the run back) instead of wrapping into a wrong number.
[[noreturn]] void ThrowWeightBeyondPounds(const ShipmentRow& shipment) {
    char weight[32];
    std::snprintf(weight, sizeof weight, "%g", shipment.Weight);
    throw TarnvaleError("The weight " + std::string(weight) + " of shipment " +
                        Cp1252ToUtf8(shipment.TrackNbr) +
                        " does not fit the store's Pounds column; nothing was changed.");
}

// Posts the shipment's rows under its id; a row that does not take the change is told to the
// query's listener.
void WriteTrackingCost(StoreQuery& rows, const CostWrite& write, int64_t id,
                       const WriteBackOptions& options) {
    for (rows.First(); !rows.AtEnd(); rows.Next()) {
        rows.Edit();
        if (write.writeCost) rows.SetField("Cost", write.cost.str());
        if (options.updateWeight) {
            rows.SetField("Pounds", write.pounds.str());
            rows.SetField("Ounces", write.ounces.str());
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

// One shipment's rows read (and their weight kept), then written. write is what the rows are
// given when it was worked out ahead, else it is worked out here.
void WriteShipment(const ShipmentTable& mdsUPS, ShipmentTable::RowId id,
                   std::span<const int64_t> rowids, const CostWrite* write, StoreQuery& tracking,
                   const WriteBackOptions& options, UnwrittenRows& unwritten,
                   double* weightBefore) {
    ShipmentExit exit{tracking};
    const bool writes = options.reportOption == ReportOption::UpdateData;
    const CostWrite planned = write || !writes || rowids.empty()
                                  ? CostWrite{}
                                  : PlanCostWrite(mdsUPS.Get(id), rowids.size(), options);
    const CostWrite& chosen = write ? *write : planned;
    // When every row gets a change and nothing else can change the rows meanwhile, they are not
    // read first: each post tells what its row held before it.
    if (writes && !rowids.empty() && (options.updateWeight || chosen.writeCost) &&
        tracking.CanOpenRowsToWrite()) {
        if (options.updateWeight && !chosen.poundsFit) ThrowWeightBeyondPounds(mdsUPS.Get(id));
        tracking.OpenRowsToWrite(rowids);
        WriteTrackingCost(tracking, chosen, id, options);
        if (weightBefore) *weightBefore = StoreWeight(tracking);
        return;
    }
    tracking.OpenRows(rowids);
    if (weightBefore) *weightBefore = StoreWeight(tracking);
    if (!writes) return;
    // Every shipment here was found in the store by the row loop, so it has rows to write.
    if (tracking.IsEmpty() || tracking.RowCount() != rowids.size()) {
        // In its turn among the shipments whose writes are still on their way.
        tracking.FinishPosts();
        const ShipmentRow& shipment = mdsUPS.Get(id);
        unwritten.Add(shipment.TrackNbr, shipment.OrderNbr);
        return;
    }
    if (options.updateWeight && !chosen.poundsFit) ThrowWeightBeyondPounds(mdsUPS.Get(id));
    WriteTrackingCost(tracking, chosen, id, options);
}

// One shipment's turn, the window's events passed after it.
void UpdateTrackingCost(const ShipmentTable& mdsUPS, ShipmentTable::RowId id,
                        std::span<const int64_t> rowids, const CostWrite* write,
                        StoreQuery& tracking, const WriteBackOptions& options,
                        ProgressSink& progress, UnwrittenRows& unwritten, double* weightBefore) {
    WriteShipment(mdsUPS, id, rowids, write, tracking, options, unwritten, weightBefore);
    progress.ProcessEvents();
}

// The shipments from the first'th of the order on, each selected here on the run's thread.
void UpdateEachHere(const ShipmentTable& mdsUPS, const std::vector<ShipmentTable::RowId>& order,
                    size_t first, StoreQuery& tracking, TrackingLookups& lookups,
                    const WriteBackOptions& options, ProgressSink& progress,
                    UnwrittenRows& unwritten, std::vector<double>* weightsBefore) {
    std::vector<int64_t> rowids;
    for (size_t k = first; k < order.size(); ++k) {
        const ShipmentTable::RowId id = order[k];
        progress.SetProgressPosition(static_cast<int64_t>(k + 1));
        const ShipmentRow& shipment = mdsUPS.Get(id);
        lookups.SelectRows(shipment.OrderNbr, shipment.TrackNbr, shipment.PickupDate, rowids);
        UpdateTrackingCost(mdsUPS, id, rowids, nullptr, tracking, options, progress, unwritten,
                           weightsBefore ? &(*weightsBefore)[id] : nullptr);
    }
}

// The same, each selected and worked out ahead on a second thread while this one reads and
// writes the store. Returns how many of the order it did; the rest are left to UpdateEachHere.
size_t UpdateWorkedOutAhead(const ShipmentTable& mdsUPS,
                            const std::vector<ShipmentTable::RowId>& order, StoreQuery& tracking,
                            TrackingLookups& lookups, const WriteBackOptions& options,
                            ProgressSink& progress, UnwrittenRows& unwritten,
                            std::vector<double>* weightsBefore) {
    std::optional<CostWritesAhead> ahead;
    try {
        ahead.emplace(mdsUPS, order, lookups, options);
    } catch (const std::system_error&) {
        return 0;  // no thread to be had: all done on the run's own
    }
    CostWritesAhead::Shipment shipment;
    while (ahead->Next(shipment)) {
        progress.SetProgressPosition(static_cast<int64_t>(ahead->Given()));
        UpdateTrackingCost(mdsUPS, shipment.id, shipment.rowids, shipment.write, tracking, options,
                           progress, unwritten,
                           weightsBefore ? &(*weightsBefore)[shipment.id] : nullptr);
    }
    return ahead->Given();
}

}  // namespace

CostWrite PlanCostWrite(const ShipmentRow& shipment, size_t rows, const WriteBackOptions& options) {
    CostWrite write;
    const auto n = static_cast<int64_t>(rows);
    const long double weightShare = static_cast<long double>(shipment.Weight) / n;
    const long double pounds = std::trunc(weightShare);
    const long double fraction = weightShare - pounds;
    write.writeCost = options.dataOption == DataOption::UpdateAll ||
                      shipment.OrderCost.IsZero();  // the store held 0 or no cost
    write.cost = shipment.Charge.DividedBy(n).ToShortText();
    write.poundsFit = std::fabs(pounds) < 9.2e18L;
    if (write.poundsFit) {
        write.pounds = std::to_string(static_cast<long long>(pounds));
        write.ounces = WeightOunces(fraction);
    }
    return write;
}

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
        const std::vector<ShipmentTable::RowId>& order = mdsUPS.InOrder();
        SelectTrackingColumns(tracking);
        size_t done = 0;
        if (tracking.ReadsAhead()) {
            std::vector<int64_t> rowids;
            std::vector<int64_t> stageRows;
            for (const auto id : order) {
                const ShipmentRow& shipment = mdsUPS.Get(id);
                lookups.SelectRows(shipment.OrderNbr, shipment.TrackNbr, shipment.PickupDate,
                                   rowids);
                stageRows.insert(stageRows.end(), rowids.begin(), rowids.end());
            }
            tracking.ReadAhead(stageRows);
        } else if (order.size() >= kWorthASecondThread) {
            done = UpdateWorkedOutAhead(mdsUPS, order, tracking, lookups, options, progress,
                                        unwritten, weightsBefore);
        }
        UpdateEachHere(mdsUPS, order, done, tracking, lookups, options, progress, unwritten,
                       weightsBefore);
        // The stage's writes are all back before the next stage begins.
        tracking.FinishPosts();
    } catch (...) {
        progress.ProcessEvents();
        throw;
    }
    progress.ProcessEvents();
}

}  // namespace tarnvale
