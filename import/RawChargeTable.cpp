#include "import/RawChargeTable.h"

#include <algorithm>

namespace tarnvale {

std::string_view RawColumnName(RawColumn column) {
    static constexpr std::array<std::string_view, kRawColumnCount> kNames = {
        "AcctNbr",  "InvNbr",     "InvDate",    "TrackNbr", "PickupDate", "Type",      "Zone",
        "Weight",   "ChargeCode", "ChargeName", "Quote",    "Credit",     "Charge",    "Customer",
        "Address1", "Address2",   "City",       "State",    "ZipCode",    "WeightType"};
    return kNames[static_cast<size_t>(column)];
}

void RawChargeTable::Empty() {
    arena_.clear();
    rows_.clear();
}

void RawChargeTable::Release() {
    std::string().swap(arena_);
    std::vector<Record>().swap(rows_);
}

void RawChargeTable::Reserve(size_t rows, size_t bytes) {
    rows_.reserve(rows);
    arena_.reserve(bytes);
}

void RawChargeTable::Append(const RawFields& fields) {
    Record record;
    record.offset = arena_.size();
    uint16_t end = 0;
    for (size_t i = 0; i < kRawColumnCount; ++i) {
        const size_t length = std::min<size_t>(fields[i].size(), kRawColumnWidths[i]);
        arena_.append(fields[i].data(), length);
        end = static_cast<uint16_t>(end + length);
        record.ends[i] = end;
    }
    rows_.push_back(record);
}

}  // namespace tarnvale
