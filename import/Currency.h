#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnvale {

// An amount in dollars held as a signed count of ten-thousandths. Only exact operations are
// offered; the one way in from floating point rounds to the nearest ten-thousandth, an exact
// half to the even neighbour.
class Currency {
  public:
    static constexpr int64_t kScale = 10000;

    constexpr Currency() = default;
    [[nodiscard]] static constexpr Currency FromTenThousandths(int64_t units) {
        return Currency(units);
    }
    [[nodiscard]] static constexpr Currency FromCents(int64_t cents) {
        return Currency(cents * 100);
    }
    // Nearest ten-thousandth, ties to even; nullopt when the value is out of range or not finite.
    [[nodiscard]] static std::optional<Currency> FromDouble(double dollars);

    [[nodiscard]] constexpr int64_t TenThousandths() const { return units_; }
    [[nodiscard]] double ToDouble() const { return static_cast<double>(units_) / kScale; }
    [[nodiscard]] constexpr bool IsZero() const { return units_ == 0; }

    // Exact sums and differences; throws std::overflow_error past the range.
    [[nodiscard]] Currency operator+(Currency other) const;
    [[nodiscard]] Currency operator-(Currency other) const;
    [[nodiscard]] Currency Abs() const;
    // This amount divided by n, rounded to the nearest ten-thousandth, ties to even.
    [[nodiscard]] Currency DividedBy(int64_t n) const;

    constexpr auto operator<=>(const Currency&) const = default;

    // Shortest decimal text with at most four decimals and "." as separator: 10, 3.3333, -1.1.
    [[nodiscard]] std::string ToShortText() const;
    // Always four decimals: 10.0000, -1.1000 (exports).
    [[nodiscard]] std::string ToFixedText() const;

  private:
    explicit constexpr Currency(int64_t units) : units_(units) {}
    int64_t units_ = 0;
};

// Throws ConversionError: the amount (a column such as "Quote") of the row of trackNbr is past the
// range of money; madeOf tells what it was worked out from.
[[noreturn]] void ThrowAmountOutOfRange(std::string_view amount, std::string_view trackNbr,
                                        const std::string& madeOf);

// compute() for one amount of a row; an amount past the range fails naming it and, through
// describe(), what it was made of, instead of a bare "out of range".
template <class Compute, class Describe>
[[nodiscard]] Currency NamedAmount(std::string_view amount, std::string_view trackNbr,
                                   Compute compute, Describe describe) {
    try {
        return compute();
    } catch (const std::overflow_error&) {
        ThrowAmountOutOfRange(amount, trackNbr, describe());
    }
}

}  // namespace tarnvale
