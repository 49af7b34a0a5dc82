#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/StoreConnection.h"

namespace tarnvale {

// An undo that would overwrite changes made since the run; nothing was changed.
class UndoRefused : public TarnvaleError {
  public:
    UndoRefused(const std::string& text, std::vector<std::string> rows)
        : TarnvaleError(text), rows_(std::move(rows)) {}
    // One line per row that stands in the way.
    const std::vector<std::string>& Rows() const { return rows_; }

  private:
    std::vector<std::string> rows_;
};

struct UndoOutcome {
    int64_t undoRunId = 0;                      // the journal's entry of the undo itself
    int64_t rowsRestored = 0;                   // row changes put back
    std::vector<std::string> rowsChangedSince;  // restored anyway (force)
    std::vector<std::string> rowsSkipped;       // gone or now another shipment: never touched
};

// Puts back, in one store transaction, the values that journaled run runId found in every
// Tracking row it wrote, and journals the undo. A row whose current values are not the ones
// the run left, or that was deleted or now holds another shipment, refuses the whole undo
// (UndoRefused) unless force is given; even then a row that is gone or holds another shipment
// is never written. Throws JournalError for an unknown run, a run of another store, an undo or
// a run already undone. The store must be open and outside a transaction.
UndoOutcome UndoRun(StoreConnection& store, const std::string& journalPath, int64_t runId,
                    bool force, const std::string& startedAt);

}  // namespace tarnvale
