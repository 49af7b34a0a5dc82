#pragma once

#include <optional>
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

// A one-dimensional array value in the server's text form, {"a","b",NULL}, to be bound as one
// value: a statement then takes thousands of rows at once. Every element is quoted, so any
// text passes whole.
class PgArrayText {
  public:
    PgArrayText() : text_("{") {}
    void Add(std::string_view element);
    void AddNull();
    // NULL for no value.
    void AddValue(const std::optional<std::string>& element) {
        element ? Add(std::string_view(*element)) : AddNull();
    }
    // The value, "{...}"; the array is empty again after it.
    std::string Take();

  private:
    std::string text_;
};

}  // namespace tarnvale
