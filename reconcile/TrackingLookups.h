#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/CivilDate.h"
#include "import/Currency.h"
#include "store/StoreQuery.h"

namespace tarnvale {

// The two read-only questions a charge line asks the store: under which order key it holds a
// tracking number added within 30 days of the pickup date, and what cost it holds for that key.
class TrackingLookups {
  public:
    static constexpr int32_t kNotFound = -1;
    static constexpr int32_t kWindowDays = 30;

    explicit TrackingLookups(StoreQuery& query) : query_(query) {}

    // The key of the first matching row the store delivers, -1 when none matches. The window
    // runs from midnight of refDate - 30 days to midnight of refDate + 30 days, both included.
    int32_t FindTrackingKey(std::string_view trackNbr, CivilDate refDate);
    // Tracking.Cost of the first row with this key and tracking number; 0 when none matches or
    // the cell is empty.
    Currency GetTrackingCost(int32_t orderKey, std::string_view trackNbr);

    // While the row loop runs nothing is written and the transaction holds the store still.
    // Then the store is asked once per tracking number for all its rows (key, date added, cost,
    // in the order it delivers them), and both questions are answered from those rows exactly as
    // the two queries would answer them. Switched off (and forgotten) before the stages that
    // write, which always ask the store.
    void SetMemo(bool enabled);

    uint64_t StoreQueries() const { return storeQueries_; }

  private:
    // Builds the memo key into memoKey_ and returns it.
    const std::string& MemoKey(std::string_view trackNbr, int64_t number);
    struct TransparentHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    template <class Value>
    using Memo = std::unordered_map<std::string, Value, TransparentHash, std::equal_to<>>;

    // One Tracking row as the row loop needs it. Texts lie in memoTexts_.
    struct StoreRow {
        int64_t keyAsInt;  // NumericKey read as an integer, as the key query reads it
        bool keyIsNumber;  // only a numeric NumericKey can equal a key
        double keyValue;
        bool dateIsText;  // only a text DateAdded can lie between two text bounds
        uint32_t dateBegin, dateLength;
        uint32_t costBegin, costLength;
    };
    struct RowSpan {
        uint32_t begin, count;
    };
    const RowSpan& RowsOf(std::string_view trackNbr);
    std::string_view MemoText(uint32_t begin, uint32_t length) const {
        return std::string_view(memoTexts_).substr(begin, length);
    }
    Currency CostFromText(const std::string& text) const;

    StoreQuery& query_;
    bool memo_ = false;
    std::string memoKey_;
    Memo<RowSpan> rowsByTrack_;
    // The lines of one shipment follow each other, and each asks for its key and then its cost:
    // the tracking number asked last is kept at hand.
    std::string lastTrack_;
    RowSpan lastSpan_{};
    bool hasLast_ = false;
    std::vector<StoreRow> memoRows_;
    std::string memoTexts_;
    uint64_t storeQueries_ = 0;
};

}  // namespace tarnvale
