#pragma once

#include <string>
#include <string_view>

#include "import/CivilDate.h"
#include "import/Conversions.h"
#include "import/Currency.h"
#include "import/RawChargeTable.h"
#include "reconcile/TrackingLookups.h"

namespace tarnvale {

// What a charge line adds to, by the file's kind and the line's type code compared exactly
// (whole text, letter case included, nothing trimmed); None for a line the run passes over.
enum class LineRole { None, Shipment, Return, Adjustment };
LineRole RoleOf(FileKind kind, std::string_view type);

// What consolidating a charge line works out before it changes any table, as its conversions
// and the store's lookups give them.
struct LineValues {
    CivilDate pickup;
    TrackingLookups::LineLookup lookup;
    double weight = 0;                          // a shipment's, as its first line gives it
    Currency quote, credit, charge;             // as a row's first line takes them
    double creditNumber = 0, chargeNumber = 0;  // as a later line adds them
    Currency adjustment;          // an adjustment's amount, as its first line takes it
    double adjustmentNumber = 0;  // and as a later line adds it
};

// The values of a charge line of this role, worked out as consolidating it would, for a thread
// beside the row loop (lookups.AnswersAhead()): nothing is changed, nothing counted. False when
// any of them fails or cannot be had there (a date taken as today, which is counted; a number
// the lookups were not told of): the loop then works the line out itself.
bool WorkOutLine(LineRole role, const RawRow& raw, const ConversionContext& context,
                 const TrackingLookups& lookups, std::string& key, LineValues& values) noexcept;

}  // namespace tarnvale
