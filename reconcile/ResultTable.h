#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/Text.h"
#include "reconcile/CaseFreeIndex.h"

namespace tarnvale {

// A result table's rows, in blocks of 4,096 that never move: no doubling, no copies of a million
// rows, and, unlike a deque's nodes of two rows, next to no memory beside the rows themselves.
template <class Row>
class RowBlocks {
  public:
    size_t size() const { return size_; }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }
    void push_back(Row&& row) {
        if ((size_ & (kBlockRows - 1)) == 0) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockRows);  // a row once added never moves
        }
        blocks_.back().push_back(std::move(row));
        ++size_;
    }
    Row& back() { return blocks_.back().back(); }
    Row& operator[](size_t i) { return blocks_[i >> kBlockBits][i & (kBlockRows - 1)]; }
    const Row& operator[](size_t i) const { return blocks_[i >> kBlockBits][i & (kBlockRows - 1)]; }

  private:
    static constexpr size_t kBlockBits = 12;
    static constexpr size_t kBlockRows = size_t{1} << kBlockBits;
    std::vector<std::vector<Row>> blocks_;
    size_t size_ = 0;
};

// One in-memory result table. Rows are kept in ascending OrderNbr; a row that takes its place
// (when added, or when a change alters its OrderNbr) goes before rows of the same OrderNbr,
// so among equals the row placed last comes first. Lookups by TrackNbr, or TrackNbr and Type,
// ignore letter case and cost O(1) on average; walking in order sorts once after changes.
template <class Row>
class ResultTable {
  public:
    using RowId = uint32_t;  // 0-based; RecId is RowId + 1

    void Empty() {
        rows_.clear();
        places_.clear();
        byTrack_.Clear();
        byTrackAndType_.Clear();
        nextSameTrack_.clear();
        nextSameKey_.clear();
        order_.clear();
        orderValid_ = true;
        placements_ = 0;
    }

    size_t Count() const { return rows_.size(); }
    const Row& Get(RowId id) const { return rows_[id]; }
    static int32_t RecId(RowId id) { return static_cast<int32_t>(id) + 1; }

    RowId Add(Row row) {
        row.FitWidths();
        const auto id = static_cast<RowId>(rows_.size());
        rows_.push_back(std::move(row));
        places_.push_back({rows_.back().OrderNbr, ++placements_});
        nextSameTrack_.push_back(kNone);
        nextSameKey_.push_back(kNone);
        const Row& stored = rows_.back();
        nextSameTrack_[id] =
            byTrack_.Insert(CaseFreeHash(stored.TrackNbr), id, TrackMatches(stored.TrackNbr));
        nextSameKey_[id] = byTrackAndType_.Insert(KeyHash(stored.TrackNbr, stored.Type), id,
                                                  KeyMatches(stored.TrackNbr, stored.Type));
        orderValid_ = false;
        return id;
    }

    // Changes a row in place; edit must leave TrackNbr and Type alone and must not throw.
    template <class Edit>
    void Change(RowId id, Edit edit) {
        Row& row = rows_[id];
        const int64_t before = row.OrderNbr;
        edit(row);
        if (row.OrderNbr != before) {
            places_[id] = {row.OrderNbr, ++placements_};
            orderValid_ = false;
        }
    }

    // The first row in table order whose TrackNbr equals the text, letter case ignored.
    std::optional<RowId> FindByTrackNbr(std::string_view trackNbr) const {
        const RowId head = byTrack_.Find(CaseFreeHash(trackNbr), TrackMatches(trackNbr));
        if (head == kNone) return std::nullopt;
        return FirstInOrder(head, nextSameTrack_);
    }
    std::optional<RowId> FindByTrackNbrAndType(std::string_view trackNbr,
                                               std::string_view type) const {
        const RowId head =
            byTrackAndType_.Find(KeyHash(trackNbr, type), KeyMatches(trackNbr, type));
        if (head == kNone) return std::nullopt;
        return FirstInOrder(head, nextSameKey_);
    }

    // Row ids in table order.
    const std::vector<RowId>& InOrder() const {
        if (!orderValid_) {
            order_.resize(rows_.size());
            for (RowId i = 0; i < order_.size(); ++i)
                order_[i] = i;
            std::sort(order_.begin(), order_.end(),
                      [this](RowId a, RowId b) { return Before(a, b); });
            orderValid_ = true;
        }
        return order_;
    }

  private:
    static constexpr RowId kNone = CaseFreeIndex::kNone;
    struct Place {
        int64_t orderNbr;
        uint64_t placement;  // later placements come first among equal OrderNbr
    };
    // A row's TrackNbr and Type never change once added, so the index can compare with them.
    static uint32_t KeyHash(std::string_view track, std::string_view type) {
        return CaseFreeHash(type, CaseFreeHash(track) * 31u + 7u);
    }
    auto TrackMatches(std::string_view track) const {
        return [this, track](RowId id) { return EqualsIgnoringCase(rows_[id].TrackNbr, track); };
    }
    auto KeyMatches(std::string_view track, std::string_view type) const {
        return [this, track, type](RowId id) {
            return EqualsIgnoringCase(rows_[id].TrackNbr, track) &&
                   EqualsIgnoringCase(rows_[id].Type, type);
        };
    }

    bool Before(RowId a, RowId b) const {
        const Place& pa = places_[a];
        const Place& pb = places_[b];
        if (pa.orderNbr != pb.orderNbr) return pa.orderNbr < pb.orderNbr;
        return pa.placement > pb.placement;
    }

    std::optional<RowId> FirstInOrder(RowId head, const std::vector<RowId>& next) const {
        RowId best = head;
        for (RowId id = next[head]; id != kNone; id = next[id]) {
            if (Before(id, best)) best = id;
        }
        return best;
    }

    RowBlocks<Row> rows_;
    std::vector<Place> places_;
    CaseFreeIndex byTrack_;
    CaseFreeIndex byTrackAndType_;
    std::vector<RowId> nextSameTrack_;
    std::vector<RowId> nextSameKey_;
    mutable std::vector<RowId> order_;
    mutable bool orderValid_ = true;
    uint64_t placements_ = 0;
};

}  // namespace tarnvale
