#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnvale::report {

// The font files the report draws with. The layout names Windows fonts (Verdana, Tahoma,
// Trebuchet MS, Arial) that a free system does not have; each gets a fixed stand-in chosen by
// advance widths, so that texts take the room the layout gives them. The choice never depends
// on the user's locale or on fontconfig's substitutions.
//
// Stand-ins, measured against the published advance widths of the Windows fonts:
//   Verdana      -> DejaVu Sans (a Vera descendant; digits within 0.2 %, bold within 2 %)
//   Tahoma       -> Wine's Tahoma (metric-compatible)
//   Trebuchet MS -> Wine's Tahoma (the closest free face: digits and capitals about 4 % wider)
//   Arial        -> Liberation Sans (metric-compatible)

// The file of the stand-in for a family the layout names. Throws std::runtime_error naming the
// font and its Debian package when it is not installed.
std::string StandInFile(std::string_view family, bool bold);

// Faces tried, in order, for characters the stand-in lacks (Greek, Hebrew, Arabic, CJK,
// Hangul, Thai, symbols, emoji). Only those installed are listed.
std::vector<std::string> FallbackFiles(bool bold);

}  // namespace tarnvale::report
