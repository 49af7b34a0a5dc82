#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/CivilDate.h"
#include "import/Currency.h"
#include "import/RawChargeTable.h"
#include "store/TrackingRows.h"

namespace tarnvale {

// The questions a run asks the store about a tracking number: under which order key it holds it
// within 30 days of a pickup date, what cost it holds for that key, and which rows a write stage
// writes. Tracking numbers compare with ASCII letters folded and DateAdded as a date, whatever
// the store declares; the rows come from TrackingRows, read once per run.
class TrackingLookups {
  public:
    static constexpr int64_t kNotFound = -1;
    static constexpr int32_t kWindowDays = 30;

    explicit TrackingLookups(StoreConnection& store) : store_(store), rows_(store) {}

    // Before the row loop, inside the run's transaction: names every tracking number of the
    // file, so that a store without a case-free index is read in one pass.
    void BeginRun(const RawChargeTable& mdsFile);
    // After the row loop: the closing stages write Cost, so a cost is read afresh from then on.
    void CostsMayChange() { costsMayChange_ = true; }
    // After the closing stages: forgets the rows.
    void EndRun();
    // Tracking read on the second core while the file loads (TrackingRows::ScanAhead): whether
    // it may pay, asked before the run's transaction, and its start, under the write lock.
    bool WouldScanAhead(int64_t fileBytes) { return rows_.WouldScanAhead(fileBytes); }
    void ScanAhead() { rows_.ScanAhead(); }
    bool ScannedAhead() const { return rows_.ScannedAhead(); }

    // The key of the first row (in the order the store delivers them) whose DateAdded lies in
    // the window, read whole (64 bits); -1 when none does. The window runs from midnight of
    // refDate - 30 days to midnight of refDate + 30 days, both included. Throws ConversionError
    // naming the row when that row's NumericKey is no whole number or empty.
    int64_t FindTrackingKey(std::string_view trackNbr, CivilDate refDate);
    // Tracking.Cost of the first row with this key and tracking number, date not considered;
    // 0 when none matches or the cell is empty. A cost that is no number fails naming the row.
    Currency GetTrackingCost(int64_t orderKey, std::string_view trackNbr);
    // The rowids of the rows with this key and tracking number whose DateAdded lies in the
    // window of the date, in the order the store delivers them.
    void SelectRows(int64_t orderKey, std::string_view trackNbr, CivilDate date,
                    std::vector<int64_t>& rowids);
    // FindTrackingKey and then GetTrackingCost of its key, for a thread beside the row loop once
    // AnswersAhead, while the run's thread asks only for numbers BeginRun named: false when only
    // the run's thread may answer. Throws as they do. The run's thread takes the answer by Asked.
    struct LineLookup {
        int64_t key = kNotFound;
        Currency cost;
        uint32_t entry = TrackingRows::kNoEntry;
    };
    bool AnswersAhead() const { return rows_.AllNamedRead() && !costsMayChange_; }
    bool LookUpAhead(std::string_view trackNbr, CivilDate refDate, std::string& key,
                     LineLookup& lookup) const;
    // On the run's thread, what FindTrackingKey does besides finding the key; returns the key.
    int64_t Asked(const LineLookup& lookup) {
        if (lookup.entry != TrackingRows::kNoEntry) rows_.MarkAsked(lookup.entry);
        return lookup.key;
    }
    // SelectRows for a thread other than the run's, while the run's thread asks these lookups
    // nothing: it neither asks the store nor changes anything, and is false (rowids empty) when
    // the answer needs the store, which only SelectRows may ask. key is its room for a text.
    bool SelectReadRows(int64_t orderKey, std::string_view trackNbr, CivilDate date,
                        std::vector<int64_t>& rowids, std::string& key) const;

    // Rows met whose DateAdded is no date; they never match.
    int64_t UnreadableDates() const { return rows_.UnreadableDates(); }
    uint64_t StoreQueries() const { return rows_.StoreQueries(); }
    bool ReadsWholeTable() const { return rows_.ReadsWholeTable(); }

  private:
    int64_t KeyIn(const TrackingRows::Span& span, std::string_view trackNbr,
                  CivilDate refDate) const;
    // The first row of the span with this key, or null.
    const TrackingRows::Row* RowWithKey(const TrackingRows::Span& span, int64_t orderKey) const;
    // GetTrackingCost from the cost as the rows were read.
    Currency CostAsRead(const TrackingRows::Span& span, int64_t orderKey,
                        std::string_view trackNbr) const;
    void RowsOf(const TrackingRows::Span& span, int64_t orderKey, CivilDate date,
                std::vector<int64_t>& rowids) const;
    Currency CostFromText(std::string_view text, int64_t orderKey, std::string_view trackNbr) const;
    std::string CurrentCost(int64_t rowid);

    StoreConnection& store_;
    TrackingRows rows_;
    bool costsMayChange_ = false;
};

// "3 Tracking rows ... have a DateAdded that is not a date ..." for the status text and messages.
std::string UnreadableDatesText(int64_t rows);

}  // namespace tarnvale
