#pragma once

#include <array>
#include <cstdint>
#include <string>

class QLocale;

namespace tarnvale {

// The user's regional settings as the conversions, counters and report use them. Taken from
// the system locale; when none is configured (C or POSIX) they are those of en_US. Tests build
// their own.
struct RegionalSettings {
    char decimalSeparator = '.';           // one Windows-1252 byte
    std::string thousandsSeparator = ",";  // UTF-8, shown between groups of three digits
    char dateSeparator = '/';
    std::string shortDateFormat = "M/d/yyyy";  // letters d, M, y as in the system's format
    std::array<std::string, 12> shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    static RegionalSettings UnitedStates() { return {}; }
    static RegionalSettings FromLocale(const QLocale& locale);
    static RegionalSettings FromSystem();
};

// A whole number with the thousands separator between groups of three digits: 1,234,567.
std::string FormatCount(int64_t value, const RegionalSettings& regional);

}  // namespace tarnvale
