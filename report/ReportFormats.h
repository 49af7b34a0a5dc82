#pragma once

#include <cstdint>
#include <string>

#include "import/CivilDate.h"
#include "import/Clock.h"
#include "import/Currency.h"
#include "import/RegionalSettings.h"

namespace tarnvale {

// The display formats of the cost report, with the user's separators.

// "#,0.00;(#,0.00)": 1,234.50, (3.20), 0.00. Rounded to the cent, halves away from zero; an
// amount that rounds to zero prints 0.00 without parentheses.
std::string FormatMoney(int64_t tenThousandths, const RegionalSettings& regional);
inline std::string FormatMoney(Currency amount, const RegionalSettings& regional) {
    return FormatMoney(amount.TenThousandths(), regional);
}

// "#,0.00" for weights in pounds: 2.50, 1,234.00, -0.50; any finite weight shows its true
// value (2e17 gives 200,000,000,000,000,000.00).
std::string FormatWeight(double pounds, const RegionalSettings& regional);

// "MM-DD-YYYY": 03-05-2009.
std::string FormatReportDate(CivilDate date);

// The footer's date line, "MMM, DD YYYY - HH:MM am/pm" on the 12-hour clock with the locale's
// abbreviated month names: Mar, 05 2009 - 02:07 pm.
std::string FormatDateLine(const LocalMoment& moment, const RegionalSettings& regional);

}  // namespace tarnvale
