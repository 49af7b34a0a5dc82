#pragma once

#include <string>
#include <vector>

#include "store/postgres/PgConnection.h"

struct sqlite3;

namespace tarnvale {

// One thing `tarnvale check` says about a store. A problem would make a run go wrong (fail,
// refuse, or match a shipment wrongly or not at all); a note would make it slow or is worth
// knowing, and nothing goes wrong because of it.
struct StoreFinding {
    enum class Kind { Problem, Note };
    Kind kind;
    std::string text;  // one plain sentence, UTF-8
};

// What the store's layout and values would do to a run: missing tables or columns, Tracking as
// a view, TrackingID without a case-free collation or index, DateAdded values that are no date,
// Cost values that are no number, tracking numbers held by several rows, NumericKeys that are no
// order number, and a write-ahead log. Reads the store (open read-only) in one pass of Tracking.
std::vector<StoreFinding> FindStoreProblems(sqlite3* db);

// The same for a PostgreSQL store, opened for inspection: missing tables, columns, the index
// on lower("TrackingID"), and whether this user may write Tracking.
std::vector<StoreFinding> FindServerStoreProblems(PgConnection& server);

}  // namespace tarnvale
