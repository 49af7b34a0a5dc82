#include "run/CsvExport.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

class CsvWriter {
  public:
    explicit CsvWriter(const std::filesystem::path& path)
        : path_(path), out_(path, std::ios::binary) {
        if (!out_) Fail();
    }
    void Field(std::string_view utf8) {
        if (!first_) line_.push_back(',');
        first_ = false;
        if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
            line_.append(utf8);
            return;
        }
        line_.push_back('"');
        for (char c : utf8) {
            if (c == '"') line_.push_back('"');
            line_.push_back(c);
        }
        line_.push_back('"');
    }
    void Text(std::string_view cp1252) { Field(Cp1252ToUtf8(cp1252)); }
    void Int(int64_t value) { Field(std::to_string(value)); }
    void Money(Currency value) { Field(value.ToFixedText()); }
    void Date(CivilDate value) { Field(value.ToIsoText()); }
    void Weight(double value) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest round trip
        Field(std::string_view(buffer, result.ptr - buffer));
    }
    void EndRow() {
        line_ += "\r\n";
        out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
        line_.clear();
        first_ = true;
    }
    void Finish() {
        out_.flush();
        out_.close();
        if (!out_) Fail();
    }

  private:
    [[noreturn]] void Fail() {
        throw TarnvaleError("Cannot write the export file \"" + path_.string() +
                            "\": " + std::strerror(errno));
    }
    std::filesystem::path path_;
    std::ofstream out_;
    std::string line_;
    bool first_ = true;
};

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

void ExportResultTables(const ResultTables& tables, const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw TarnvaleError("Cannot create the export folder \"" + dir + "\": " + error.message());
    }
    const std::filesystem::path base(dir);
    WriteShipments(tables.mdsUPS, base / "shipments.csv");
    WriteShipmentList(tables.mdsMiss, base / "missing.csv", true);
    WriteShipmentList(tables.mdsRtns, base / "returns.csv", false);
    WriteAdjustments(tables.mdsAdjmnts, base / "adjustments.csv");
}

}  // namespace tarnvale
