#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/Text.h"

namespace tarnvale {

namespace detail {

// Hash and equality of texts ignoring letter case, for the whole-value lookups.
struct FoldedHash {
    size_t operator()(std::string_view text) const {
        uint64_t hash = 1469598103934665603ull;
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(FoldCase(c))) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        return EqualsIgnoringCase(a, b);
    }
};

}  // namespace detail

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
        keyTexts_.clear();
        places_.clear();
        byTrack_.clear();
        byTrackAndType_.clear();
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
        // The lookups view texts of their own, so a row's values can be replaced freely.
        const std::string& track = keyTexts_.emplace_back(rows_.back().TrackNbr);
        const std::string& type = keyTexts_.emplace_back(rows_.back().Type);
        Link(byTrack_, std::string_view(track), id, nextSameTrack_);
        Link(byTrackAndType_, Key{track, type}, id, nextSameKey_);
        orderValid_ = false;
        return id;
    }

    // Stores changed values of a row. Its TrackNbr and Type are kept as first written.
    void Store(RowId id, Row row) {
        row.FitWidths();
        Row& target = rows_[id];
        row.TrackNbr = target.TrackNbr;
        row.Type = target.Type;
        const bool moved = row.OrderNbr != target.OrderNbr;
        target = std::move(row);
        if (moved) {
            places_[id] = {target.OrderNbr, ++placements_};
            orderValid_ = false;
        }
    }

    // Changes a row in place; edit must leave TrackNbr and Type alone and must not throw.
    template <class Edit>
    void Change(RowId id, Edit edit) {
        Row& row = rows_[id];
        const int32_t before = row.OrderNbr;
        edit(row);
        if (row.OrderNbr != before) {
            places_[id] = {row.OrderNbr, ++placements_};
            orderValid_ = false;
        }
    }

    // The first row in table order whose TrackNbr equals the text, letter case ignored.
    std::optional<RowId> FindByTrackNbr(std::string_view trackNbr) const {
        auto found = byTrack_.find(trackNbr);
        if (found == byTrack_.end()) return std::nullopt;
        return FirstInOrder(found->second, nextSameTrack_);
    }
    std::optional<RowId> FindByTrackNbrAndType(std::string_view trackNbr,
                                               std::string_view type) const {
        auto found = byTrackAndType_.find(Key{trackNbr, type});
        if (found == byTrackAndType_.end()) return std::nullopt;
        return FirstInOrder(found->second, nextSameKey_);
    }

    // Row ids in table order.
    const std::vector<RowId>& InOrder() const {
        if (!orderValid_) {
            order_.resize(rows_.size());
            for (RowId i = 0; i < order_.size(); ++i) order_[i] = i;
            std::sort(order_.begin(), order_.end(),
                      [this](RowId a, RowId b) { return Before(a, b); });
            orderValid_ = true;
        }
        return order_;
    }

private:
    static constexpr RowId kNone = UINT32_MAX;
    struct Place {
        int32_t orderNbr;
        uint64_t placement;  // later placements come first among equal OrderNbr
    };
    struct Key {
        std::string_view track;
        std::string_view type;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return detail::FoldedHash{}(key.track) * 31 + detail::FoldedHash{}(key.type);
        }
    };
    struct KeyEqual {
        bool operator()(const Key& a, const Key& b) const {
            return EqualsIgnoringCase(a.track, b.track) && EqualsIgnoringCase(a.type, b.type);
        }
    };

    bool Before(RowId a, RowId b) const {
        const Place& pa = places_[a];
        const Place& pb = places_[b];
        if (pa.orderNbr != pb.orderNbr) return pa.orderNbr < pb.orderNbr;
        return pa.placement > pb.placement;
    }

    template <class Map, class K>
    void Link(Map& map, K key, RowId id, std::vector<RowId>& next) {
        auto [it, inserted] = map.try_emplace(key, id);
        if (!inserted) {
            next[id] = it->second;
            it->second = id;
        }
    }

    std::optional<RowId> FirstInOrder(RowId head, const std::vector<RowId>& next) const {
        RowId best = head;
        for (RowId id = next[head]; id != kNone; id = next[id]) {
            if (Before(id, best)) best = id;
        }
        return best;
    }

    std::vector<Row> rows_;
    std::deque<std::string> keyTexts_;  // a deque keeps the texts the lookups view in place
    std::vector<Place> places_;
    std::unordered_map<std::string_view, RowId, detail::FoldedHash, detail::FoldedEqual> byTrack_;
    std::unordered_map<Key, RowId, KeyHash, KeyEqual> byTrackAndType_;
    std::vector<RowId> nextSameTrack_;
    std::vector<RowId> nextSameKey_;
    mutable std::vector<RowId> order_;
    mutable bool orderValid_ = true;
    uint64_t placements_ = 0;
};

}  // namespace tarnvale
