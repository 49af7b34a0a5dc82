#pragma once

#include <cstdint>

namespace tarnvale::report {

// The layout works in millimetres; the PDF device and the fonts in points (1/72 inch).
inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double MmToPt(double mm) {
    return mm * kPointsPerMm;
}
inline constexpr double PtToMm(double pt) {
    return pt / kPointsPerMm;
}

// A component's box, in mm from the top-left corner of its band (or of the page, once placed).
struct Box {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};

inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kWhite{255, 255, 255};
inline constexpr Colour kRed{255, 0, 0};
inline constexpr Colour kGreen{0, 128, 0};
inline constexpr Colour kNavy{0, 0, 128};
inline constexpr Colour kSilver{192, 192, 192};
inline constexpr Colour kGrey{128, 128, 128};

enum class Align : uint8_t { Left, Center, Right };

}  // namespace tarnvale::report
