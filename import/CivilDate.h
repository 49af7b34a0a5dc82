#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnvale {

// A calendar date (time of day zero), as a count of days since 1970-01-01.
class CivilDate {
  public:
    constexpr CivilDate() = default;
    [[nodiscard]] static constexpr CivilDate FromDays(int32_t days) { return CivilDate(days); }
    // Gregorian year 1..9999; nullopt for a date that does not exist.
    [[nodiscard]] static std::optional<CivilDate> FromYmd(int year, int month, int day);

    [[nodiscard]] constexpr int32_t Days() const { return days_; }
    [[nodiscard]] CivilDate AddDays(int32_t n) const { return CivilDate(days_ + n); }
    void ToYmd(int& year, int& month, int& day) const;
    [[nodiscard]] int Year() const;

    // YYYY-MM-DD (exports, store bounds).
    [[nodiscard]] std::string ToIsoText() const;

    constexpr auto operator<=>(const CivilDate&) const = default;

  private:
    explicit constexpr CivilDate(int32_t days) : days_(days) {}
    int32_t days_ = 0;
};

[[nodiscard]] bool IsLeapYear(int year);
[[nodiscard]] int DaysInMonth(int year, int month);

}  // namespace tarnvale
