#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/CivilDate.h"
#include "import/Currency.h"
#include "store/StoreQuery.h"

namespace tarnvale {

// The two read-only questions a charge line asks the store: under which order key it holds a
// tracking number added within 30 days of the pickup date, and what cost it holds for that key.
class TrackingLookups {
  public:
    static constexpr int64_t kNotFound = -1;
    static constexpr int32_t kWindowDays = 30;

    explicit TrackingLookups(StoreQuery& query) : query_(query) {}

    // The key of the first matching row the store delivers, read whole (64 bits); -1 when none
    // matches. The window runs from midnight of refDate - 30 days to midnight of refDate + 30
    // days, both included.
    int64_t FindTrackingKey(std::string_view trackNbr, CivilDate refDate);
    // Tracking.Cost of the first row with this key and tracking number; 0 when none matches or
    // the cell is empty. A cost that is no number fails naming the row.
    Currency GetTrackingCost(int64_t orderKey, std::string_view trackNbr);

    // While the row loop runs nothing is written and the transaction holds the store still.
    // Then the store is asked once per tracking number for all its rows (key, date added, cost,
    // in the order it delivers them), and both questions are answered from those rows exactly as
    // the two queries would answer them. Switched off (and forgotten) before the stages that
    // write, which always ask the store.
    void SetMemo(bool enabled);

    uint64_t StoreQueries() const { return storeQueries_; }

  private:
    // The tracking number as the store compares it (ASCII letters folded; all-blank is Null).
    const std::string& MemoKey(std::string_view trackNbr);
    // One Tracking row as the row loop needs it. Texts lie in memoTexts_.
    struct StoreRow {
        int64_t keyAsInt;  // NumericKey read as an integer, as the key query reads it
        int keyType;       // as the store holds it: only a number can equal a key
        double keyReal;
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
    Currency CostFromText(std::string_view text, int64_t orderKey, std::string_view trackNbr) const;

    // The rows of each tracking number asked so far, found by its letter-case-free text in an
    // open-addressing table: a run asks for hundreds of thousands of them.
    struct MemoEntry {
        uint32_t hash, keyBegin, keyLength;
        RowSpan span;
    };
    const RowSpan* FindMemo(std::string_view key, uint32_t hash) const;
    void AddMemo(std::string_view key, uint32_t hash, RowSpan span);

    StoreQuery& query_;
    bool memo_ = false;
    std::string memoKey_;
    std::vector<MemoEntry> memoEntries_;
    std::string memoKeys_;
    std::vector<uint32_t> memoSlots_;  // entry index + 1; 0 for a free slot
    // The lines of one shipment follow each other, and each asks for its key and then its cost:
    // the tracking number asked last is kept at hand.
    std::string lastTrack_;
    RowSpan lastSpan_{};
    bool hasLast_ = false;
    // The store texts of the date window last asked for.
    CivilDate windowDate_;
    std::string windowStart_, windowEnd_;
    bool hasWindow_ = false;
    std::vector<StoreRow> memoRows_;
    std::string memoTexts_;
    uint64_t storeQueries_ = 0;
};

}  // namespace tarnvale
