#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "import/CivilDate.h"

struct sqlite3;
struct sqlite3_stmt;

// How a Tracking row's NumericKey and DateAdded are read, whatever form a store keeps them in:
// stores made by other tools or restored from a dump hold them as other types and texts than
// the demo's.
namespace tarnvale {

// A NumericKey as an order key: a whole number (an INTEGER, a REAL without fraction, or a text
// of digits with blanks around them), or no key at all (NULL, blank), or a value that is no
// whole number within 64 bits.
struct StoreKey {
    enum class Kind : uint8_t { Whole, Missing, NotWhole };
    Kind kind = Kind::Missing;
    int64_t value = 0;
};
[[nodiscard]] StoreKey ReadStoreKey(sqlite3_stmt* statement, int column);  // 0-based column
// The same of a key given as text (digits with blanks around them, or none).
[[nodiscard]] StoreKey ReadStoreKeyText(std::string_view text);

// The text SQLite gives a number of a column read as text ("%!.15g" for a REAL), written into
// `room`; the text is a view of it.
using NumberTextRoom = char[64];
[[nodiscard]] std::string_view RealAsStoreText(double value, NumberTextRoom& room);
[[nodiscard]] std::string_view IntegerAsStoreText(int64_t value, NumberTextRoom& room);

// A moment of DateAdded: milliseconds since 1970-01-01 00:00:00 on the clock SQLite's date
// functions show (a text with a zone suffix is moved to UTC, as they do).
using StoreMoment = int64_t;

// Midnight at the start of a day.
[[nodiscard]] constexpr StoreMoment DayStart(CivilDate day) {
    return static_cast<StoreMoment>(day.Days()) * 86400000;
}

// Reads DateAdded as a date: every text SQLite's date functions accept (a blank or "T" before
// the time, fractions of a second, a zone suffix), a REAL Julian day, INTEGER Unix seconds, and
// M/D/YYYY [h:mm[:ss] [AM|PM]] text. nullopt for a value that is none of these (NULL too).
class DateAddedReader {
  public:
    // Texts in forms other than the two usual ones are given to SQLite's own date parser on
    // this connection.
    explicit DateAddedReader(sqlite3* db) : db_(db) {}
    ~DateAddedReader();
    DateAddedReader(const DateAddedReader&) = delete;
    DateAddedReader& operator=(const DateAddedReader&) = delete;

    [[nodiscard]] std::optional<StoreMoment> Read(sqlite3_stmt* statement, int column);
    [[nodiscard]] std::optional<StoreMoment> ReadText(std::string_view text);
    [[nodiscard]] static std::optional<StoreMoment> FromJulianDay(double day);
    [[nodiscard]] static std::optional<StoreMoment> FromUnixSeconds(int64_t seconds);

  private:
    sqlite3* db_;
    sqlite3_stmt* julianDay_ = nullptr;
};

// M/D/YYYY [h:mm[:ss] [AM|PM]], as spreadsheets and desktop databases export dates; nullopt
// for any other text or for a day that does not exist.
[[nodiscard]] std::optional<StoreMoment> ReadSlashDate(std::string_view text);

// A moment as "YYYY-MM-DD HH:MM:SS" (".mmm" when it has milliseconds), for messages.
[[nodiscard]] std::string MomentText(StoreMoment moment);

}  // namespace tarnvale
