#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnvale {

// One thing `tarnvale check` says about a store. A problem would make a run go wrong (fail,
// refuse, or match a shipment wrongly or not at all); a note would make it slow or is worth
// knowing, and nothing goes wrong because of it.
struct StoreFinding {
    enum class Kind { Problem, Note };
    Kind kind;
    std::string text;  // one plain sentence, UTF-8
};

// What `tarnvale check` learns of a store's layout and values, without writing anything.
struct StoreInspection {
    std::string name;  // the store as the report names it; empty when it could not be named
    // Why it could not be looked at, as a sentence; the findings are then empty.
    std::optional<std::string> failure;
    std::vector<StoreFinding> findings;
    // Whether a run could open it: the journal and a data file are checked against it then.
    bool usable = false;
};

// Looks at the store named by its text (a file, or a "postgresql://" URI): missing tables or
// columns, the indexes and collations the lookups rely on, values a run cannot read, whether
// this user may write Tracking. Reads Tracking at most once.
StoreInspection InspectStore(const std::string& storeText);

// Each engine's half (store/sqlite/, store/postgres/).
StoreInspection InspectStoreFile(const std::string& path);
StoreInspection InspectServerStore(const std::string& uri);

}  // namespace tarnvale
