#pragma once

#include <cstdint>
#include <string_view>

#include "import/CivilDate.h"
#include "import/Currency.h"
#include "import/FileKind.h"
#include "import/RegionalSettings.h"

namespace tarnvale {

// What the conversions depend on: the run's file kind, the regional settings and today.
struct ConversionContext {
    FileKind kind = FileKind::BillingCenter;
    RegionalSettings regional;
    CivilDate today;
    // When set, counts the dates that were written but could not be read and became today,
    // so that the run can say how often it guessed.
    int64_t* datesTakenAsToday = nullptr;
};

// Money text to ten-thousandths, read exactly and rounded half to even. The empty text is 0.
// Billing Center texts lose "$" and ")" and turn "(" into "-" first. Throws ConversionError
// "'%s' is not a valid floating point value" naming the text as read.
[[nodiscard]] Currency ParseMoney(std::string_view text, const ConversionContext& context);

// The nearest double of a number text, with the same rules and error as ParseMoney.
[[nodiscard]] double ParseNumber(std::string_view text, const ConversionContext& context);

// A date of the file: YYYY-MM-DD at fixed places when the first "-" is the fifth character
// (throws "'%s' is not a valid integer value" for a piece that is no whole number), else the
// locale's short date form. Empty, impossible or unreadable dates become today, by design of
// the carrier formats, which leave dates out on some lines.
[[nodiscard]] CivilDate ParseFileDate(std::string_view text, const ConversionContext& context);

// The locale's short date form alone, without the fixed-place rule; nullopt when unreadable.
[[nodiscard]] std::optional<CivilDate> ParseShortDate(std::string_view text,
                                                      const RegionalSettings& regional,
                                                      int currentYear);

}  // namespace tarnvale
