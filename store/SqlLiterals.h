#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/CivilDate.h"
#include "import/RegionalSettings.h"

// The literal forms of the store's SQL text. The text is kept so that a statement can be shown
// and checked; what the engine executes binds each literal as a value instead.
namespace tarnvale {

// Decimal digits, "-" before negatives.
std::string SqlIntLiteral(int64_t value);
// "Null" for a text that is empty once blanks and control characters are trimmed; otherwise
// the untrimmed text in double quotes, each quote mark inside doubled.
std::string SqlTextLiteral(std::string_view text);
// "#", the date in the short date form, "#": #3/15/2009# for a U.S. form.
std::string SqlDateLiteral(CivilDate date, const RegionalSettings& regional);

// The two ends of a date window as the store's "YYYY-MM-DD HH:MM:SS" texts compare with them:
// the start sorts before every time of its day (a bare date equals it), the end is midnight
// exactly, so a later moment of that day is out.
std::string StoreWindowStart(CivilDate day);
std::string StoreWindowEnd(CivilDate day);

// A date in the regional short date form with a four-digit year.
std::string FormatShortDate(CivilDate date, const RegionalSettings& regional);

}  // namespace tarnvale
