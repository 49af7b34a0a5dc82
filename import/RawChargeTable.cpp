/*
 * Keeps rows of raw charge fields in blocks of 16,384 rows; each block holds its texts back to
 * back in one arena string, and each row is a Record with its arena offset and the running end of
 * each column. Reserve records the expected row count and a byte estimate, which StartBlock uses
 * to size each new block. Append starts a block whenever the row count is a multiple of the block
 * size. ReleaseBefore frees whole blocks that lie behind a position while Count stays, and Empty
 * and Release reset every counter.
 */
#include "import/RawChargeTable.h"

#include <algorithm>

namespace tarnvale {

std::string_view RawColumnName(RawColumn column) {
    static constexpr std::array<std::string_view, kRawColumnCount> kNames = {
        "AcctNbr",  "InvNbr",     "InvDate",    "TrackNbr", "PickupDate", "Type",      "Zone",
        "Weight",   "ChargeCode", "ChargeName", "Quote",    "Credit",     "Charge",    "Customer",
        "Address1", "Address2",   "City",       "State",    "ZipCode",    "WeightType"};
    // The names are in the enum's order, so the column's value is its index.
    return kNames[static_cast<size_t>(column)];
}

void RawChargeTable::Empty() {
    blocks_.clear();
    count_ = 0;
    released_ = 0;
    expected_ = 0;
}

void RawChargeTable::Release() {
    // Swapping with an empty vector gives the capacity back, where clear in Empty keeps it.
    std::vector<Block>().swap(blocks_);
    count_ = 0;
    released_ = 0;
    expected_ = 0;
}

bool RawChargeTable::ReleaseBefore(size_t rows) {
    // The count of complete blocks before the row, capped at the rows stored: rows 40,000 gives 2,
    // covering rows 0 to 32,767.
    const size_t whole = std::min(rows, count_) >> kBlockBits;
    if (released_ >= whole) return false;
    for (; released_ < whole; ++released_) {
        // The Block entry itself stays, so later blocks keep their indices and Row still finds
        // them.
        std::string().swap(blocks_[released_].arena);
        std::vector<Record>().swap(blocks_[released_].rows);
    }
    return true;
}

void RawChargeTable::Reserve(size_t rows, size_t bytes) {
    // Blocks are never moved once filled: another thread reads them while rows are let go.
    blocks_.reserve(blocks_.size() + (rows + kBlockRows - 1) / kBlockRows);
    expected_ = count_ + rows;
    // The +1 keeps the estimate above zero: 1,000 rows and 50,000 bytes give 51.
    if (rows > 0) bytesPerRow_ = bytes / rows + 1;
}

void RawChargeTable::StartBlock() {
    if (!blocks_.empty()) {
        // The next block takes what the rows so far took, which is less than their lines.
        const Block& last = blocks_.back();
        // The last block always holds at least one row, because Append pushes a row after every
        // StartBlock. An arena of 64,000 bytes for 1,000 rows gives 64 + 4 + 1 = 69.
        bytesPerRow_ =
            last.arena.size() / last.rows.size() + last.arena.size() / last.rows.size() / 16 + 1;
    }
    blocks_.emplace_back();
    // The rows still expected, held between 16 and one full block.
    const size_t rows =
        std::clamp<size_t>(expected_ > count_ ? expected_ - count_ : 0, 16, kBlockRows);
    blocks_.back().rows.reserve(rows);
    blocks_.back().arena.reserve(bytesPerRow_ * rows);
}

void RawChargeTable::Append(const RawFields& fields) {
    // A count of zero, or any multiple of the block size, opens a new block.
    if ((count_ & (kBlockRows - 1)) == 0) StartBlock();
    Block& block = blocks_.back();
    Record record;
    record.offset = static_cast<uint32_t>(block.arena.size());
    uint16_t end = 0;
    for (size_t i = 0; i < kRawColumnCount; ++i) {
        // The widths add up to 441, so the running end always fits in uint16_t.
        const size_t length = std::min<size_t>(fields[i].size(), kRawColumnWidths[i]);
        block.arena.append(fields[i].data(), length);
        end = static_cast<uint16_t>(end + length);
        record.ends[i] = end;
    }
    block.rows.push_back(record);
    ++count_;
}

}  // namespace tarnvale
