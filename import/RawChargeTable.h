#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvale {

// Columns of the raw charge table, in their defined order.
enum class RawColumn : uint8_t {
    AcctNbr,
    InvNbr,
    InvDate,
    TrackNbr,
    PickupDate,
    Type,
    Zone,
    Weight,
    ChargeCode,
    ChargeName,
    Quote,
    Credit,
    Charge,
    Customer,
    Address1,
    Address2,
    City,
    State,
    ZipCode,
    WeightType,
};
inline constexpr size_t kRawColumnCount = 20;

// Width in characters of each column; a longer text is cut to it when stored.
inline constexpr std::array<uint16_t, kRawColumnCount> kRawColumnWidths = {
    10, 20, 20, 30, 20, 5, 5, 6, 5, 40, 15, 15, 15, 50, 70, 70, 30, 3, 10, 2};

std::string_view RawColumnName(RawColumn column);

// The fields of one line before they are stored; unset columns stay empty.
using RawFields = std::array<std::string_view, kRawColumnCount>;

// One stored row: a view of its texts.
class RawRow {
  public:
    RawRow(const char* base, const uint16_t* ends) : base_(base), ends_(ends) {}
    std::string_view operator[](RawColumn column) const {
        const auto i = static_cast<size_t>(column);
        const uint16_t begin = i == 0 ? 0 : ends_[i - 1];
        return {base_ + begin, static_cast<size_t>(ends_[i] - begin)};
    }

  private:
    const char* base_;
    const uint16_t* ends_;
};

// The raw charge table mdsFile: 20 text columns, rows in file order, no key and no index.
// The rows lie in blocks of 16,384, each block's texts side by side in one arena, so a million
// rows cost a few dozen allocations, and the rows a run has passed can be let go block by block
// while it goes on.
class RawChargeTable {
  public:
    void Empty();
    // Empties the table and gives its memory back.
    void Release();
    // Gives back the memory of the blocks wholly before row `rows`. Those rows must not be read
    // again; Count() stays. Another thread may read rows from `rows` on meanwhile. Says whether
    // any memory was given back.
    bool ReleaseBefore(size_t rows);
    void Reserve(size_t rows, size_t bytes);
    // Appends a row; each text is cut to its column's width.
    void Append(const RawFields& fields);
    size_t Count() const { return count_; }
    RawRow Row(size_t index) const {
        const Block& block = blocks_[index >> kBlockBits];
        const Record& r = block.rows[index & (kBlockRows - 1)];
        return RawRow(block.arena.data() + r.offset, r.ends.data());
    }

  private:
    static constexpr size_t kBlockBits = 14;
    static constexpr size_t kBlockRows = size_t{1} << kBlockBits;
    struct Record {
        uint32_t offset;                             // in the block's arena
        std::array<uint16_t, kRawColumnCount> ends;  // end of each text, from offset
    };
    struct Block {
        std::string arena;
        std::vector<Record> rows;
    };
    void StartBlock();
    std::vector<Block> blocks_;
    size_t count_ = 0;
    size_t released_ = 0;      // blocks given back
    size_t expected_ = 0;      // rows, as Reserve was told
    size_t bytesPerRow_ = 64;  // the arena a new block reserves, per row
};

}  // namespace tarnvale
