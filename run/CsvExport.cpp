/*
 * Writes the reconciled result tables and the run's row changes out as CSV files through
 * CsvWriter. Each table writer opens its own file and writes RecId and the column names. It then
 * writes one line per row in the table's InOrder order, passing stored text through Text for
 * conversion from cp1252. WriteChangesCsv first folds repeated changes to one rowid into a single
 * line, then writes it. Both public functions create the target folder first and report a failure
 * as TarnvaleError.
 */
#include "run/CsvExport.h"

#include <filesystem>
#include <unordered_map>

#include "import/Errors.h"
#include "run/CsvWriter.h"

namespace tarnvale {

namespace {

// RecId always leads. The row loops must give their values in the same order as the names passed
// here, since CsvWriter counts no fields and a slip only shifts values under the wrong heading.
void Header(CsvWriter& csv, std::initializer_list<const char*> columns) {
    csv.Field("RecId");
    for (const char* column : columns)
        csv.Field(column);
    csv.EndRow();
}

void WriteShipments(const ShipmentTable& table, const std::filesystem::path& path) {
    CsvWriter csv(path);
    Header(csv,
           {"OrderNbr", "AcctNbr",  "InvNbr",   "InvDate", "TrackNbr", "PickupDate", "Type",
            "Zone",     "Weight",   "Quote",    "Credit",  "Charge",   "OrderCost",  "Diff",
            "Customer", "Address1", "Address2", "City",    "State",    "ZipCode",    "Location"});
    for (auto id : table.InOrder()) {
        const ShipmentRow& r = table.Get(id);
        csv.Int(ShipmentTable::RecId(id));
        csv.Int(r.OrderNbr), csv.Text(r.AcctNbr), csv.Text(r.InvNbr), csv.Date(r.InvDate);
        csv.Text(r.TrackNbr), csv.Date(r.PickupDate), csv.Text(r.Type), csv.Text(r.Zone);
        csv.Weight(r.Weight), csv.Money(r.Quote), csv.Money(r.Credit), csv.Money(r.Charge);
        csv.Money(r.OrderCost), csv.Money(r.Diff), csv.Text(r.Customer), csv.Text(r.Address1);
        csv.Text(r.Address2), csv.Text(r.City), csv.Text(r.State), csv.Text(r.ZipCode);
        csv.Text(r.Location);
        csv.EndRow();
    }
    csv.Finish();
}

// Missing orders and returns share their columns; the missing orders add Weight last.
void WriteShipmentList(const ShipmentTable& table, const std::filesystem::path& path,
                       bool withWeight) {
    // Header is not used here because Weight may follow the fixed names. The header and every row
    // must take the same withWeight branch so that they stay the same width.
    CsvWriter csv(path);
    csv.Field("RecId");
    for (const char* column :
         {"AcctNbr",  "InvNbr", "InvDate", "TrackNbr",  "PickupDate", "Type",     "Zone",
          "Quote",    "Credit", "Charge",  "OrderCost", "Diff",       "Customer", "Address1",
          "Address2", "City",   "State",   "ZipCode",   "OrderNbr",   "Location"}) {
        csv.Field(column);
    }
    if (withWeight) csv.Field("Weight");
    csv.EndRow();
    for (auto id : table.InOrder()) {
        const ShipmentRow& r = table.Get(id);
        csv.Int(ShipmentTable::RecId(id));
        csv.Text(r.AcctNbr), csv.Text(r.InvNbr), csv.Date(r.InvDate), csv.Text(r.TrackNbr);
        csv.Date(r.PickupDate), csv.Text(r.Type), csv.Text(r.Zone), csv.Money(r.Quote);
        csv.Money(r.Credit), csv.Money(r.Charge), csv.Money(r.OrderCost), csv.Money(r.Diff);
        csv.Text(r.Customer), csv.Text(r.Address1), csv.Text(r.Address2), csv.Text(r.City);
        csv.Text(r.State), csv.Text(r.ZipCode), csv.Int(r.OrderNbr), csv.Text(r.Location);
        if (withWeight) csv.Weight(r.Weight);
        csv.EndRow();
    }
    csv.Finish();
}

void WriteAdjustments(const AdjustmentTable& table, const std::filesystem::path& path) {
    CsvWriter csv(path);
    Header(csv, {"AcctNbr", "InvNbr", "InvDate", "TrackNbr", "PickupDate", "Type", "Zone", "Adjmnt",
                 "OrderCost", "AdjmntCost", "Customer", "Address1", "Address2", "City", "State",
                 "ZipCode", "OrderNbr", "Location", "OrdNbr"});
    for (auto id : table.InOrder()) {
        const AdjustmentRow& r = table.Get(id);
        csv.Int(AdjustmentTable::RecId(id));
        csv.Text(r.AcctNbr), csv.Text(r.InvNbr), csv.Date(r.InvDate), csv.Text(r.TrackNbr);
        csv.Date(r.PickupDate), csv.Text(r.Type), csv.Text(r.Zone), csv.Money(r.Adjmnt);
        csv.Money(r.OrderCost), csv.Money(r.AdjmntCost), csv.Text(r.Customer);
        csv.Text(r.Address1), csv.Text(r.Address2), csv.Text(r.City), csv.Text(r.State);
        csv.Text(r.ZipCode), csv.Int(r.OrderNbr), csv.Text(r.Location);
        // An absent OrdNbr still writes an empty field, which keeps each line at the header's
        // twenty columns.
        if (auto ordNbr = r.OrdNbr()) {
            csv.Int(*ordNbr);
        } else {
            csv.Field("");
        }
        csv.EndRow();
    }
    csv.Finish();
}

}  // namespace

void WriteChangesCsv(const std::vector<RowChange>& changes, const std::string& dir) {
    // A row posted by both stages is one line: its value before the run and after it.
    std::vector<RowChange> rows;
    std::unordered_map<int64_t, size_t> byRowid;
    for (const RowChange& change : changes) {
        // try_emplace stores the index only the first time a rowid is seen, so lines keep the
        // order in which each row was first written.
        auto [found, inserted] = byRowid.try_emplace(change.rowid, rows.size());
        if (inserted) {
            rows.push_back(change);
            continue;
        }
        RowChange& row = rows[found->second];
        row.after = change.after;
        // A stage whose text is already present is not added again.
        if (row.stage.find(change.stage) == std::string::npos) row.stage += "; " + change.stage;
    }
    std::error_code error;
    // The error_code overload turns a failure into a TarnvaleError that names the folder; a folder
    // that already exists is not an error.
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw TarnvaleError("Cannot create the export folder \"" + dir + "\": " + error.message());
    }
    CsvWriter csv(std::filesystem::path(dir) / "changes.csv");
    for (const char* column : {"RowId", "NumericKey", "TrackingID", "Stage", "OldCost", "NewCost",
                               "OldPounds", "NewPounds", "OldOunces", "NewOunces"}) {
        csv.Field(column);
    }
    csv.EndRow();
    for (const RowChange& row : rows) {
        // A row that has no rowid of its own is named by NumericKey and TrackingID alone.
        if (row.rowidNamesRow) {
            csv.Int(row.rowid);
        } else {
            csv.Field("");
        }
        csv.Field(row.numericKey.ToText());
        csv.Field(row.trackingId.ToText());
        csv.Field(row.stage);
        // Each journaled column gives one old/new pair. The header names three pairs, so
        // kJournaledColumns must hold three entries in Cost, Pounds, Ounces order for the values
        // to sit under their names.
        for (size_t c = 0; c < kJournaledColumns.size(); ++c) {
            csv.Field(row.before[c].ToText());
            csv.Field(row.after[c].ToText());
        }
        csv.EndRow();
    }
    csv.Finish();
}

void ExportResultTables(const ResultTables& tables, const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw TarnvaleError("Cannot create the export folder \"" + dir + "\": " + error.message());
    }
    const std::filesystem::path base(dir);
    // The files are written one after another, so a throw from one leaves the files written before
    // it in place.
    WriteShipments(tables.mdsUPS, base / "shipments.csv");
    WriteShipmentList(tables.mdsMiss, base / "missing.csv", true);
    WriteShipmentList(tables.mdsRtns, base / "returns.csv", false);
    WriteAdjustments(tables.mdsAdjmnts, base / "adjustments.csv");
}

}  // namespace tarnvale
