/*
 * Rewrites SQL text into PostgreSQL's form and handles two of the server's text formats for
 * values. PgQuotedNames scans the text once. It passes literals and already quoted names through
 * whole, and quotes every other bare word unless it is a listed keyword or is followed by "(",
 * using QuoteIdentifier. PgFoldLastComparedColumn then works on such quoted text, walking back
 * over the quoted names before a trailing "=". PgArrayText builds an array literal one element at
 * a time. PgCopyRow splits one COPY text line into fields that are views, either into the line or
 * into its own decoded buffers.
 */
#include "store/postgres/PgSql.h"

#include <array>

#include "store/postgres/PgUri.h"

namespace tarnvale {

namespace {

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// Letters are compared without regard to case by folding ASCII lowercase to uppercase. Only these
// 14 words stay bare; any other word is quoted as a name.
bool IsKeyword(std::string_view word) {
    static constexpr std::array<std::string_view, 14> kKeywords = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "NULL",
        "IS",     "AS",   "ORDER", "BY",  "IN", "ASC", "DESC"};
    for (std::string_view keyword : kKeywords) {
        if (word.size() != keyword.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < word.size(); ++i) {
            char c = word[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            same = c == keyword[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

std::string PgQuotedNames(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        // A literal or name with no closing mark runs to the end of the text. A doubled quote
        // inside a literal ends one piece and starts the next, so 'it''s' still passes unchanged.
        if (c == '\'' || c == '"') {
            // A literal or an already quoted name passes whole.
            size_t end = sql.find(c, i + 1);
            end = end == std::string_view::npos ? sql.size() : end + 1;
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (IsNameStart(c)) {
            size_t end = i;
            while (end < sql.size() && IsNameChar(sql[end]))
                ++end;
            const std::string_view word = sql.substr(i, end - i);
            // A word directly followed by "(" is a call such as lower and keeps its form. Dots are
            // punctuation, so Tracking.Cost becomes "Tracking"."Cost".
            const bool call = end < sql.size() && sql[end] == '(';
            out += IsKeyword(word) || call ? std::string(word) : QuoteIdentifier(word);
            i = end;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// Example: `WHERE ("T"."C" = ` has its trailing spaces and "=" skipped, then the walk goes back
// over "C", the dot and "T", giving `WHERE (lower("T"."C") = `. Text that does not end in "=" is
// left unchanged, and so is text with no quoted name before the "=".
void PgFoldLastComparedColumn(std::string& sql) {
    size_t end = sql.size();
    while (end > 0 && sql[end - 1] == ' ')
        --end;
    if (end == 0 || sql[end - 1] != '=') return;
    size_t columnEnd = end - 1;
    while (columnEnd > 0 && sql[columnEnd - 1] == ' ')
        --columnEnd;
    // The column: quoted names joined by dots.
    size_t begin = columnEnd;
    while (begin > 0 && sql[begin - 1] == '"') {
        // The name's closing quote sits at begin - 1, so its opening quote is searched for before
        // it.
        const size_t open = sql.rfind('"', begin - 2);
        if (open == std::string::npos) return;
        begin = open;
        // A dot before the opening quote means a qualifier precedes the name; otherwise the column
        // starts here.
        if (begin > 0 && sql[begin - 1] == '.')
            --begin;
        else
            break;
    }
    if (begin == columnEnd) return;
    // The ")" goes in first, so begin, which lies before columnEnd, still marks where "lower("
    // belongs.
    sql.insert(columnEnd, ")");
    sql.insert(begin, "lower(");
}

void PgArrayText::Add(std::string_view element) {
    // text_ starts as "{", so a size above 1 means an element is already there and needs a comma
    // before the next.
    if (text_.size() > 1) text_ += ',';
    text_ += '"';
    for (char c : element) {
        // Quote and backslash are escaped inside the quoted element, so a"b becomes "a\"b".
        if (c == '"' || c == '\\') text_ += '\\';
        text_ += c;
    }
    text_ += '"';
}

void PgArrayText::AddNull() {
    if (text_.size() > 1) text_ += ',';
    text_ += "NULL";
}

// Example: Add("a") then AddNull() gives {"a",NULL}. The text is reset to "{" so the same object
// can build the next array.
std::string PgArrayText::Take() {
    std::string value = std::move(text_);
    value += '}';
    text_ = "{";
    return value;
}

bool PgCopyRow::Read(std::string_view line, size_t columns) {
    // Each field's view points into line, or into decoded_ when it held escapes. Views from Text
    // are therefore valid only while line lives and until the next Read.
    fields_.assign(columns, std::string_view());
    nulls_.assign(columns, false);
    decoded_.resize(columns);
    size_t field = 0;
    for (size_t begin = 0;; ++field) {
        size_t end = line.find('\t', begin);
        if (end == std::string_view::npos) end = line.size();
        // A tab after the last expected field means too many fields, and the result is false.
        if (field >= columns) return false;
        const std::string_view raw = line.substr(begin, end - begin);
        // Only a field that is exactly \N is null; a \N inside longer text is decoded like any
        // other escape.
        if (raw == "\\N") {
            nulls_[field] = true;
        } else if (raw.find('\\') == std::string_view::npos) {
            fields_[field] = raw;
        } else {
            std::string& out = decoded_[field];
            out.clear();
            for (size_t i = 0; i < raw.size(); ++i) {
                // A backslash at the very end of a field is kept as it is.
                if (raw[i] != '\\' || i + 1 == raw.size()) {
                    out += raw[i];
                    continue;
                }
                const char c = raw[++i];
                auto digit = [](char d, int base) {
                    if (d >= '0' && d <= '9' && d - '0' < base) return d - '0';
                    if (base == 16 && d >= 'a' && d <= 'f') return d - 'a' + 10;
                    if (base == 16 && d >= 'A' && d <= 'F') return d - 'A' + 10;
                    return -1;
                };
                switch (c) {
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'v': out += '\v'; break;
                    // \x takes one or two hex digits, so \x7 gives the byte 7. With no hex digit
                    // after it, the x alone is kept.
                    case 'x': {
                        int value = 0, digits = 0;
                        for (int d;
                             digits < 2 && i + 1 < raw.size() && (d = digit(raw[i + 1], 16)) >= 0;
                             ++digits, ++i)
                            value = value * 16 + d;
                        out += digits ? static_cast<char>(value) : 'x';
                        break;
                    }
                    default:
                        // An octal escape takes up to three digits, so \011 gives 9, a tab.
                        if (digit(c, 8) >= 0) {
                            int value = digit(c, 8);
                            for (int digits = 1, d; digits < 3 && i + 1 < raw.size() &&
                                                    (d = digit(raw[i + 1], 8)) >= 0;
                                 ++digits, ++i)
                                value = value * 8 + d;
                            out += static_cast<char>(value);
                        } else {
                            out += c;  // \\ and any other character stand for themselves
                        }
                }
            }
            fields_[field] = out;
        }
        if (end == line.size()) break;
        begin = end + 1;
    }
    // The result is true only when the line ended exactly at the last field. Fewer tabs leave
    // field + 1 below columns, and the result is false.
    return field + 1 == columns;
}

}  // namespace tarnvale
