/*
 * Sorts each charge line into a role by its file's kind and type code, then works out its pickup
 * date, store lookup, weight and money without changing any table. WorkOutLine returns false
 * whenever a line cannot be worked out without side effects. The caller then works that line out
 * itself.
 */
#include "reconcile/LineValues.h"

#include "import/Text.h"
#include "reconcile/Consolidation.h"

namespace tarnvale {

// Any type code not listed for the kind gives None, so Mail Innovations lines are only ever
// shipments.
LineRole RoleOf(FileKind kind, std::string_view type) {
    switch (kind) {
        case FileKind::BillingCenter:
            if (type == "O" || type == "I") return LineRole::Shipment;
            if (type == "A") return LineRole::Adjustment;
            break;
        case FileKind::AnalysisTool:
            if (type == "SHP") return LineRole::Shipment;
            if (type == "RTN") return LineRole::Return;
            if (type == "ADJ") return LineRole::Adjustment;
            break;
        case FileKind::MailInnovations:
            if (type == "SHP") return LineRole::Shipment;
            break;
    }
    return LineRole::None;
}

bool WorkOutLine(LineRole role, const RawRow& raw, const ConversionContext& context,
                 const TrackingLookups& lookups, std::string& key, LineValues& values) noexcept {
    // A date taken as today is counted: only a count of the caller's own tells it here.
    if (role == LineRole::None || context.datesTakenAsToday == nullptr) return false;
    try {
        const bool mail = context.kind == FileKind::MailInnovations;
        const std::string_view trackNbr =
            mail ? TrimControl(raw[RawColumn::TrackNbr]) : raw[RawColumn::TrackNbr];
        if (mail && trackNbr.empty()) return false;
        // Read before parsing so that a change in the count reveals a date taken as today; such a
        // line is left to the loop, which must count it.
        const int64_t takenAsToday = *context.datesTakenAsToday;
        values.pickup = ParseFileDate(raw[RawColumn::PickupDate], context);
        if (*context.datesTakenAsToday != takenAsToday) return false;
        if (!lookups.LookUpAhead(trackNbr, values.pickup, key, values.lookup)) return false;
        if (mail) {
            const std::string_view unit = raw[RawColumn::WeightType];
            // Pounds parse as they stand, ounces become pounds, and any other unit leaves the
            // weight at 0.
            values.weight = unit == "Lb"   ? ParseNumber(raw[RawColumn::Weight], context)
                            : unit == "Oz" ? OuncesToPounds(raw[RawColumn::Weight])
                                           : 0;
            values.quote = ParseMoney(raw[RawColumn::Quote], context);
            values.credit = ParseMoney(raw[RawColumn::Credit], context);
            values.charge = ParseMoney(raw[RawColumn::Charge], context);
            return true;
        }
        if (role == LineRole::Adjustment) {
            // Billing Center files carry an adjustment's amount in the credit column, the other
            // kinds in the charge column.
            const std::string_view amount =
                raw[context.kind == FileKind::BillingCenter ? RawColumn::Credit
                                                            : RawColumn::Charge];
            values.adjustment = ParseMoney(amount, context);
            values.adjustmentNumber = ParseNumber(amount, context);
            return true;
        }
        // A return line keeps weight 0 and still gets its credit and charge, both as money and as
        // numbers.
        if (role == LineRole::Shipment)
            values.weight = ParseNumber(raw[RawColumn::Weight], context);
        values.credit = ParseMoney(raw[RawColumn::Credit], context);
        values.charge = ParseMoney(raw[RawColumn::Charge], context);
        values.creditNumber = ParseNumber(raw[RawColumn::Credit], context);
        values.chargeNumber = ParseNumber(raw[RawColumn::Charge], context);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tarnvale
