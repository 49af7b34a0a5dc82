#pragma once

#include <string>
#include <string_view>

namespace tarnvale {

// A piece of the store's SQL text (written as Access and SQLite take it) in PostgreSQL's form:
// every table and column name quoted, so that "Tracking" keeps its capital letter instead of
// being folded to tracking. Keywords and punctuation stay as they are.
[[nodiscard]] std::string PgQuotedNames(std::string_view sql);

// Wraps the column compared at the end of a piece of SQL ("... WHERE ("T"."C" = ") in
// lower(...), so that the value after it compares ignoring letter case.
void PgFoldLastComparedColumn(std::string& sql);

}  // namespace tarnvale
