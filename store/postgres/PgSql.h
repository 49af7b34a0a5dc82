#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One line of COPY's text form taken apart: fields split at tabs, \N for no value, backslash
// escapes undone.
class PgCopyRow {
  public:
    // false when the line does not hold exactly columns fields.
    bool Read(std::string_view line, size_t columns);
    bool IsNull(size_t field) const { return nulls_[field]; }
    std::string_view Text(size_t field) const { return fields_[field]; }  // empty for no value

  private:
    std::vector<std::string_view> fields_;
    std::vector<bool> nulls_;
    std::vector<std::string> decoded_;  // for the fields that held escapes
};

}  // namespace tarnvale
