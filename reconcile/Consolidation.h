#pragma once

#include <string>
#include <string_view>

#include "import/Conversions.h"
#include "import/ProgressSink.h"
#include "import/RawChargeTable.h"
#include "reconcile/LineValues.h"
#include "reconcile/ResultTables.h"
#include "reconcile/TrackingLookups.h"

namespace tarnvale {

// Turns raw charge lines into result rows, one row per shipment (or return, or adjustment),
// matched with the store. Each operation takes one raw row; a line whose conversion or lookup
// fails leaves every table as it was and the error goes on to the caller.
class Consolidator {
  public:
    Consolidator(ResultTables& tables, TrackingLookups& lookups, const ConversionContext& context,
                 ProgressSink& progress)
        : tables_(tables), lookups_(lookups), context_(context), progress_(progress) {}

    // Consolidates a charge line of the file's kind in its role (RoleOf; None adds nothing).
    // ahead, when given, holds the line's values as WorkOutLine worked them out, which the line
    // takes instead of working them out again: the outcome is the same either way.
    void Add(LineRole role, const RawRow& raw, const LineValues* ahead = nullptr);

  private:
    enum class ShipmentKey { TrackNbr, TrackNbrAndType };
    enum class QuoteRule { AbsCreditPlusCharge, CreditPlusCharge };
    enum class Target { KnownOrMissing, Returns };
    void AddShipment(const RawRow& raw, const LineValues* ahead, ShipmentKey keyRule,
                     QuoteRule quoteRule, Target target = Target::KnownOrMissing);
    void AddMailInnovationsShipment(const RawRow& raw, const LineValues* ahead);
    enum class AdjustmentAmount { Credit, Charge };
    void AddAdjustment(const RawRow& raw, const LineValues* ahead, AdjustmentAmount amount);
    // The pickup date and the store's key of a line, from ahead when given.
    CivilDate PickupDate(const RawRow& raw, const LineValues* ahead) const;
    int64_t TrackingKey(std::string_view trackNbr, CivilDate pickup, const LineValues* ahead);
    Currency TrackingCost(int64_t key, std::string_view trackNbr, const LineValues* ahead);

    template <class Row>
    // The texts and dates a row takes from its first line, and the location made of them.
    void FillIdentity(Row& row, const RawRow& raw, std::string_view trackNbr, CivilDate pickupDate);
    // current plus a later line's amount of the column `amount` of tracking number trackNbr,
    // read as a number (number, of rawText).
    Currency AddAmount(Currency current, double number, std::string_view rawText,
                       std::string_view amount, std::string_view trackNbr) const;
    // A line's number or money in a column: value of ahead when given, else read here.
    double NumberOf(const RawRow& raw, RawColumn column, const LineValues* ahead,
                    double LineValues::*value) const;
    Currency MoneyOf(const RawRow& raw, RawColumn column, const LineValues* ahead,
                     Currency LineValues::*value) const;

    ResultTables& tables_;
    TrackingLookups& lookups_;
    const ConversionContext& context_;
    ProgressSink& progress_;
};

// cost + adjustment; past the range of money it fails naming the adjustment's AdjmntCost.
Currency AdjustedCost(Currency cost, Currency adjustment, std::string_view trackNbr);

// 0000X1234Y gives X1234Y: the text from its first capital X, unless there is none or it
// stands first.
std::string CutAccountNbr(std::string_view text);
// The text without its first two characters (invoice numbers and zones).
std::string CutFirstTwo(std::string_view text);
// "City, ST  12345" from a row's city, state and postal code.
std::string MakeLocation(std::string_view city, std::string_view state, std::string_view zip);
// Whole ounces before the first "." (or of the whole text when it has none), in pounds.
// Throws ConversionError when they are not a whole number.
double OuncesToPounds(std::string_view text);

}  // namespace tarnvale
