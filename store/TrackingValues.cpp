/*
 * Turns stored Tracking values into the forms the rest of the program compares and shows: numbers
 * into the text SQLite itself would give, NumericKey cells into whole-number keys, and DateAdded
 * cells into millisecond moments since 1970. Dates take the cheapest path that works. The two
 * usual text forms are parsed here; other texts go to SQLite's julianday() through a statement
 * DateAddedReader prepares once and reuses; M/D/YYYY texts that SQLite rejects are read last.
 * MomentText turns a moment back into text for messages, counting days the same way DayStart does.
 */
#include "store/TrackingValues.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "import/Text.h"

namespace tarnvale {

std::string_view RealAsStoreText(double value, NumberTextRoom& room) {
    // SQLite's printf took a tenth of the row loop writing the costs of a large store. An amount
    // whose shortest exact form has at most 15 digits is its "%.15g" digits, which are written
    // here; SQLite's "!" keeps a decimal point with a digit after it.
    const double magnitude = std::fabs(value);
    // This is the range where "%.15g" writes plain decimals rather than an exponent, so fixed
    // digits can match it; zero, tiny and huge values go to SQLite.
    if (magnitude >= 1e-4 && magnitude < 1e15) {
        const auto [end, error] =
            std::to_chars(room, room + sizeof room - 2, value, std::chars_format::fixed);
        if (error == std::errc()) {
            // Counts significant digits, skipping the sign, the point and leading zeros: "0.0012"
            // has 2 and "100" has 3. Trailing zeros count, as "%.15g" would print them.
            int digits = 0;
            bool point = false, leading = true;
            for (const char* at = room; at < end; ++at) {
                if (*at == '.') point = true;
                if (*at < '0' || *at > '9' || (leading && *at == '0')) continue;
                leading = false;
                ++digits;
            }
            // More than 15 digits means "%.15g" would round, so this text would not match it and
            // SQLite writes the text instead.
            if (digits <= 15) {
                char* past = end;
                // SQLite's "!" prints 100 as "100.0", so a whole fixed text gets the same ".0".
                if (!point) {
                    *past++ = '.';
                    *past++ = '0';
                }
                return {room, static_cast<size_t>(past - room)};
            }
        }
    }
    // This leaves a NUL-terminated text, so the view returned below takes its length from strlen.
    sqlite3_snprintf(sizeof room, room, "%!.15g", value);
    return room;
}

std::string_view IntegerAsStoreText(int64_t value, NumberTextRoom& room) {
    // Twenty characters at most: always room.
    return {room, static_cast<size_t>(std::to_chars(room, room + sizeof room, value).ptr - room)};
}

namespace {

// SQLite counts moments as milliseconds of Julian days; this is 1970-01-01 00:00:00.
constexpr int64_t kUnixEpochJd = 210866760000000;
// The last moment SQLite's date functions hold: 9999-12-31 23:59:59.999.
constexpr int64_t kLastJd = 464269060799999;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of the digits text[from, from + count), or -1 when one is no digit.
int Digits(std::string_view text, size_t from, size_t count) {
    // Callers check the text's length first, because no bounds are checked here.
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The Julian day in milliseconds of a date and time of day, by SQLite's own arithmetic (a day
// past the end of its month runs on into the next, as SQLite reads 2026-02-31).
int64_t JulianMs(int year, int month, int day, int hour, int minute, int second) {
    // January and February count as months 13 and 14 of the year before, so the leap day falls at
    // the end of the counted year.
    if (month <= 2) {
        --year;
        month += 12;
    }
    const int a = year / 100;
    const int b = 2 - a + a / 4;
    const int x1 = 36525 * (year + 4716) / 100;
    const int x2 = 306001 * (month + 1) / 10000;
    // For example, 1970-01-01 becomes year 1969 and month 13, giving a 19, b -13, x1 2441696 and
    // x2 428. That is 2440587.5 days, and times 86400000 it is exactly kUnixEpochJd. The largest
    // product, 36525 * 14715 for year 9999, fits an int.
    const auto jd = static_cast<int64_t>((x1 + x2 + day + b - 1524.5) * 86400000);
    return jd + hour * 3600000LL + minute * 60000LL + second * 1000LL;
}

// "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS", the forms nearly every store holds, read without a
// round trip through the engine; nullopt for anything else.
std::optional<StoreMoment> ReadUsualForm(std::string_view text) {
    // Length and separators are checked before any digit is read, so Digits stays within the text.
    if (text.size() != 10 && text.size() != 19) return std::nullopt;
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    // Year 0000 passes, and day 31 is accepted in any month and runs on into the next.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (text.size() == 19) {
        if (text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
        hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
        if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59) {
            return std::nullopt;
        }
    }
    return JulianMs(year, month, day, hour, minute, second) - kUnixEpochJd;
}

// OR-ing 0x20 lowers an ASCII capital, so "NOW", "Now" and "now" all match.
bool EqualsNow(std::string_view text) {
    return text.size() == 3 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'o' &&
           (text[2] | 0x20) == 'w';
}

}  // namespace

StoreKey ReadStoreKeyText(std::string_view cell) {
    const std::string_view text = TrimControl(cell);
    if (text.empty()) return {};
    size_t i = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') ++i;
    // A lone sign is text but no number.
    if (i == text.size()) return {StoreKey::Kind::NotWhole, 0};
    int64_t value = 0;
    // The value is built with its sign already applied, so "-9223372036854775808" fits while its
    // positive twin overflows and is NotWhole. A blank or any other non-digit inside the text also
    // gives NotWhole.
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]) || __builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, negative ? -(text[i] - '0') : text[i] - '0', &value)) {
            return {StoreKey::Kind::NotWhole, 0};
        }
    }
    return {StoreKey::Kind::Whole, value};
}

StoreKey ReadStoreKey(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return {StoreKey::Kind::Whole, sqlite3_column_int64(statement, column)};
        case SQLITE_NULL: return {};
        case SQLITE_FLOAT: {
            const double real = sqlite3_column_double(statement, column);
            // Both bounds are powers of two held exactly as doubles, so the cast below is defined.
            // NaN and the infinities fail the comparisons and become NotWhole. For example, 42.0
            // gives Whole 42 and 42.5 gives NotWhole.
            if (real >= -9223372036854775808.0 && real < 9223372036854775808.0 &&
                real == std::trunc(real)) {
                return {StoreKey::Kind::Whole, static_cast<int64_t>(real)};
            }
            return {StoreKey::Kind::NotWhole, 0};
        }
        case SQLITE_TEXT: {
            const auto* bytes =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return ReadStoreKeyText(
                std::string_view(bytes, sqlite3_column_bytes(statement, column)));
        }
        default: return {StoreKey::Kind::NotWhole, 0};
    }
}

DateAddedReader::~DateAddedReader() {
    // julianDay_ is prepared only on first need, and finalizing a null statement does nothing.
    sqlite3_finalize(julianDay_);
}

std::optional<StoreMoment> DateAddedReader::Read(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        // An INTEGER is read as Unix seconds and a REAL as a Julian day; NULL and BLOB give
        // nullopt.
        case SQLITE_INTEGER: return FromUnixSeconds(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT: return FromJulianDay(sqlite3_column_double(statement, column));
        case SQLITE_TEXT:
            return ReadText(std::string_view(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                sqlite3_column_bytes(statement, column)));
        default: return std::nullopt;
    }
}

std::optional<StoreMoment> DateAddedReader::ReadText(std::string_view text) {
    if (auto usual = ReadUsualForm(text)) return usual;
    // SQLite reads "now" as the moment of asking, which no stored date means.
    if (EqualsNow(text)) return std::nullopt;
    // The statement is prepared on first use and kept. If preparing fails, julianDay_ stays null,
    // so the next call tries again and this text gets only the slash reading.
    if (julianDay_ == nullptr &&
        sqlite3_prepare_v2(db_, "SELECT julianday(?1)", -1, &julianDay_, nullptr) != SQLITE_OK) {
        julianDay_ = nullptr;
        return ReadSlashDate(text);
    }
    // SQLITE_STATIC is enough because the text outlives the step and the bindings are cleared
    // before returning.
    sqlite3_bind_text(julianDay_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    std::optional<StoreMoment> moment;
    // julianday() yields NULL for a text it cannot read, which falls through to ReadSlashDate.
    if (sqlite3_step(julianDay_) == SQLITE_ROW &&
        sqlite3_column_type(julianDay_, 0) != SQLITE_NULL) {
        moment = FromJulianDay(sqlite3_column_double(julianDay_, 0));
    }
    // The statement is reset and its bindings cleared so it can run again and keeps no pointer
    // into this text.
    sqlite3_reset(julianDay_);
    sqlite3_clear_bindings(julianDay_);
    return moment ? moment : ReadSlashDate(text);
}

std::optional<StoreMoment> DateAddedReader::FromJulianDay(double day) {
    // The range and the rounding of SQLite's own reading of a number as a Julian day.
    if (!(day >= 0.0 && day < 5373484.5)) return std::nullopt;
    // Rounds to the nearest millisecond: 2440587.5 gives 0, the Unix epoch.
    return static_cast<int64_t>(day * 86400000.0 + 0.5) - kUnixEpochJd;
}

std::optional<StoreMoment> DateAddedReader::FromUnixSeconds(int64_t seconds) {
    // Accepts Julian day 0 up to kLastJd, which is -210866760000 to 253402300799 seconds; the
    // upper bound is cut to whole seconds.
    if (seconds < -kUnixEpochJd / 1000 || seconds > (kLastJd - kUnixEpochJd) / 1000) {
        return std::nullopt;
    }
    return seconds * 1000;
}

std::optional<StoreMoment> ReadSlashDate(std::string_view text) {
    text = TrimControl(text);
    size_t i = 0;
    // A number of at least one and at most `most` digits.
    auto number = [&](size_t most, int& value) {
        const size_t first = i;
        value = 0;
        while (i < text.size() && IsDigit(text[i]) && i - first < most)
            value = value * 10 + (text[i++] - '0');
        return i > first && (i == text.size() || !IsDigit(text[i]));
    };
    auto expect = [&](char c) {
        if (i < text.size() && text[i] == c) return ++i, true;
        return false;
    };
    int month, day, year;
    // Zero marks failure: a matched "M/D/" prefix is at least four characters long, so yearAt is
    // never 0 on success.
    const size_t yearAt =
        (number(2, month) && expect('/') && number(2, day) && expect('/')) ? i : 0;
    if (yearAt == 0 || !number(4, year) || i - yearAt != 4) return std::nullopt;
    const std::optional<CivilDate> date = CivilDate::FromYmd(year, month, day);
    if (!date) return std::nullopt;
    if (i == text.size()) return DayStart(*date);

    size_t blanks = i;
    while (i < text.size() && text[i] == ' ')
        ++i;
    int hour, minute, second = 0;
    // The time needs at least one blank before it. The hour has one or two digits, and minutes and
    // seconds exactly two.
    if (i == blanks || !number(2, hour) || !expect(':')) return std::nullopt;
    const size_t minuteAt = i;
    if (!number(2, minute) || i - minuteAt != 2 || minute > 59) return std::nullopt;
    if (expect(':')) {
        const size_t secondAt = i;
        if (!number(2, second) || i - secondAt != 2 || second > 59) return std::nullopt;
    }
    blanks = i;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size()) {
        // AM or PM, in either case, after at least one blank.
        if (i == blanks || text.size() - i != 2 || (text[i + 1] | 0x20) != 'm') return std::nullopt;
        const char half = static_cast<char>(text[i] | 0x20);
        if ((half != 'a' && half != 'p') || hour < 1 || hour > 12) return std::nullopt;
        // 12 AM becomes 0 and 12 PM stays 12, so "3/7/2024 12:30 AM" is 00:30 and "1:05 PM" is
        // 13:05.
        hour = hour % 12 + (half == 'p' ? 12 : 0);
    } else if (hour > 23) {
        return std::nullopt;
    }
    return DayStart(*date) + hour * 3600000LL + minute * 60000LL + second * 1000LL;
}

std::string MomentText(StoreMoment moment) {
    const int64_t dayMs = 86400000;
    // Division truncates toward zero, so a negative remainder is moved up by a day. For example,
    // -1 gives day -1 at 86399999 ms, which is 1969-12-31 23:59:59.999.
    int64_t days = moment / dayMs;
    int64_t ms = moment % dayMs;
    if (ms < 0) {
        ms += dayMs;
        --days;
    }
    int year, month, day;
    CivilDate::FromDays(static_cast<int32_t>(days)).ToYmd(year, month, day);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02lld:%02lld:%02lld", year, month, day,
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60));
    std::string result = text;
    if (ms % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms % 1000));
        result += text;
    }
    return result;
}

}  // namespace tarnvale
