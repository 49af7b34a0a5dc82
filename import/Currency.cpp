/*
 * Implements Currency's exact arithmetic on a count of ten-thousandths: FromDouble is the one
 * rounding step, sums, differences and Abs throw std::overflow_error past int64_t, which
 * NamedAmount turns into a named ConversionError, and the texts are built from integers alone.
 */
#include "import/Currency.h"

#include <cmath>
#include <stdexcept>

#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

std::optional<Currency> Currency::FromDouble(double dollars) {
    if (!std::isfinite(dollars)) return std::nullopt;
    // long double keeps the product exact enough that a true half is seen as one.
    const long double scaled = static_cast<long double>(dollars) * kScale;
    // The bound sits just under INT64_MAX (about 9.223e18), so the rounded value always fits the
    // cast below.
    if (std::fabs(scaled) >= 9.2e18L) return std::nullopt;
    // rintl rounds like nearbyintl in the default mode (ties to even) without saving the
    // floating-point environment, which costs more than the rounding.
    const long double rounded = std::rintl(scaled);
    return Currency(static_cast<int64_t>(rounded));
}

Currency Currency::operator+(Currency other) const {
    int64_t sum;
    if (__builtin_add_overflow(units_, other.units_, &sum)) {
        throw std::overflow_error("currency amount out of range");
    }
    return Currency(sum);
}

Currency Currency::operator-(Currency other) const {
    int64_t difference;
    if (__builtin_sub_overflow(units_, other.units_, &difference)) {
        throw std::overflow_error("currency amount out of range");
    }
    return Currency(difference);
}

Currency Currency::Abs() const {
    // -INT64_MIN has no int64_t value, so it is refused rather than negated.
    if (units_ == INT64_MIN) throw std::overflow_error("currency amount out of range");
    return Currency(units_ < 0 ? -units_ : units_);
}

Currency Currency::DividedBy(int64_t n) const {
    if (n <= 0) throw std::invalid_argument("currency divided by a count below one");
    int64_t quotient = units_ / n;
    int64_t remainder = units_ % n;
    // Compare twice the remainder with the divisor to round half to even, without overflow.
    const uint64_t twice = 2 * static_cast<uint64_t>(remainder < 0 ? -remainder : remainder);
    const uint64_t divisor = static_cast<uint64_t>(n);
    // Division truncates toward zero, so the quotient moves away from zero only past half or on an
    // odd tie: 7 / 2 gives 3 with twice the remainder equal to 2 and 3 odd, so 4, while 5 / 2
    // stays 2.
    if (twice > divisor || (twice == divisor && (quotient % 2) != 0)) {
        quotient += units_ < 0 ? -1 : 1;
    }
    return Currency(quotient);
}

std::string Currency::ToFixedText() const {
    const bool negative = units_ < 0;
    const uint64_t magnitude =
        negative ? static_cast<uint64_t>(-(units_ + 1)) + 1 : static_cast<uint64_t>(units_);
    std::string fraction = std::to_string(magnitude % kScale);
    // Pads the fraction to four digits: 5 ten-thousandths gives "0005".
    fraction.insert(0, 4 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / kScale) + "." + fraction;
}

std::string Currency::ToShortText() const {
    std::string text = ToFixedText();
    // The fixed text always holds a ".", so trimming zeros stops there; 10.0000 becomes 10.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

void ThrowAmountOutOfRange(std::string_view amount, std::string_view trackNbr,
                           const std::string& madeOf) {
    throw ConversionError(
        "The " + std::string(amount) + " of tracking number " + Cp1252ToUtf8(trackNbr) +
        " is beyond the largest amount of money (922337203685477.5807): it is " + madeOf + ".");
}

}  // namespace tarnvale
