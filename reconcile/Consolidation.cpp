/*
 * Turns each raw charge line into a row of the result tables, or into a change to an existing row.
 * Add picks the handler from the line's role and the file's kind: AddShipment,
 * AddMailInnovationsShipment or AddAdjustment. Each handler looks the line up in the store, picks
 * its target table from that lookup, and looks for an existing row by tracking number (and type
 * where the rule asks). A repeated line is summed into that row, and a first line builds a new
 * row. Every value comes from `ahead` when it is given and is read from the raw row otherwise,
 * through the small accessor methods.
 */
#include "reconcile/Consolidation.h"

#include <optional>

#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

// Shows a table's row count on its counter when the operation ends, whether it succeeded or
// not, as the returns and adjustments counters do.
template <class Table>
class ShowCountOnExit {
  public:
    ShowCountOnExit(ProgressSink& progress, Counter counter, const Table& table)
        : progress_(progress), counter_(counter), table_(table) {}
    // Runs on the way out of an exception too, so the counter matches the table even when the line
    // failed and left it unchanged.
    ~ShowCountOnExit() { progress_.SetCounter(counter_, static_cast<int64_t>(table_.Count())); }

  private:
    ProgressSink& progress_;
    Counter counter_;
    // Held by reference, so Count is read when the guard is destroyed, after any Add or Change.
    const Table& table_;
};

}  // namespace

template <class Row>
void Consolidator::FillIdentity(Row& row, const RawRow& raw, std::string_view trackNbr,
                                CivilDate pickupDate) {
    row.AcctNbr = CutAccountNbr(raw[RawColumn::AcctNbr]);
    // Invoice number and zone drop their first two characters; the account number starts at its
    // first capital X.
    row.InvNbr = CutFirstTwo(raw[RawColumn::InvNbr]);
    row.InvDate = ParseFileDate(raw[RawColumn::InvDate], context_);
    row.TrackNbr = trackNbr;
    row.PickupDate = pickupDate;
    row.Type = raw[RawColumn::Type];
    row.Zone = CutFirstTwo(raw[RawColumn::Zone]);
    row.Customer = raw[RawColumn::Customer];
    row.Address1 = raw[RawColumn::Address1];
    row.Address2 = raw[RawColumn::Address2];
    row.City = raw[RawColumn::City];
    row.State = raw[RawColumn::State];
    row.ZipCode = raw[RawColumn::ZipCode];
    // Made from the first line's texts, which later lines keep.
    row.Location = MakeLocation(row.City, row.State, row.ZipCode);
}

// A later line's amount is read as a number, added in floating point, and the sum rounded to
// the nearest ten-thousandth.
Currency Consolidator::AddAmount(Currency current, double number, std::string_view rawText,
                                 std::string_view amount, std::string_view trackNbr) const {
    // Adding in double means a later line keeps at most the precision FromDouble can round to. An
    // empty result from FromDouble means the sum is outside Currency's range.
    const double sum = current.ToDouble() + number;
    auto rounded = Currency::FromDouble(sum);
    if (!rounded) {
        // The text itself is a number: it is the sum of the lines that does not fit.
        ThrowAmountOutOfRange(
            amount, trackNbr,
            "the sum of its lines, " + current.ToFixedText() + " and " + Cp1252ToUtf8(rawText));
    }
    // Only a result that fits reaches here; the throw above leaves the row untouched.
    return *rounded;
}

namespace {

// Builds the failure text of a derived amount, such as "the credit <a> plus the charge <b>". The
// operation text carries its own spaces, and the two names get one space each before their amount.
std::string Of(const char* what, Currency a, const char* operation, const char* whatElse,
               Currency b) {
    return std::string(what) + " " + a.ToFixedText() + operation + whatElse + " " + b.ToFixedText();
}

}  // namespace

double Consolidator::NumberOf(const RawRow& raw, RawColumn column, const LineValues* ahead,
                              double LineValues::*value) const {
    // The member pointer chooses which field of ahead stands in for the parsed column, so one
    // helper serves weight, credit, charge and adjustment.
    return ahead ? ahead->*value : ParseNumber(raw[column], context_);
}

Currency Consolidator::MoneyOf(const RawRow& raw, RawColumn column, const LineValues* ahead,
                               Currency LineValues::*value) const {
    return ahead ? ahead->*value : ParseMoney(raw[column], context_);
}

CivilDate Consolidator::PickupDate(const RawRow& raw, const LineValues* ahead) const {
    return ahead ? ahead->pickup : ParseFileDate(raw[RawColumn::PickupDate], context_);
}

int64_t Consolidator::TrackingKey(std::string_view trackNbr, CivilDate pickup,
                                  const LineValues* ahead) {
    return ahead ? lookups_.Asked(ahead->lookup) : lookups_.FindTrackingKey(trackNbr, pickup);
}

Currency Consolidator::TrackingCost(int64_t key, std::string_view trackNbr,
                                    const LineValues* ahead) {
    // With ahead, the cost its lookup already holds is used and the store is not asked again.
    return ahead ? ahead->lookup.cost : lookups_.GetTrackingCost(key, trackNbr);
}

void Consolidator::Add(LineRole role, const RawRow& raw, const LineValues* ahead) {
    switch (role) {
        // A line without a role returns before any column is read or any lookup is made.
        case LineRole::None: return;
        case LineRole::Shipment:
            switch (context_.kind) {
                case FileKind::BillingCenter:
                    // "O" and "I" lines of one tracking number share a row: the type is no
                    // part of the key.
                    AddShipment(raw, ahead, ShipmentKey::TrackNbr, QuoteRule::AbsCreditPlusCharge);
                    return;
                case FileKind::AnalysisTool:
                    AddShipment(raw, ahead, ShipmentKey::TrackNbrAndType,
                                QuoteRule::CreditPlusCharge);
                    return;
                case FileKind::MailInnovations: AddMailInnovationsShipment(raw, ahead); return;
            }
            // A file kind outside the three above adds nothing.
            return;
        case LineRole::Return:
            // A return adds up like a shipment, but keeps its table whether the store knows it
            // or not, and has no weight.
            AddShipment(raw, ahead, ShipmentKey::TrackNbrAndType, QuoteRule::CreditPlusCharge,
                        Target::Returns);
            return;
        case LineRole::Adjustment:
            // Billing Center adjustments are summed from their Credit column, and the other kinds
            // from their Charge column.
            AddAdjustment(raw, ahead,
                          context_.kind == FileKind::BillingCenter ? AdjustmentAmount::Credit
                                                                   : AdjustmentAmount::Charge);
            return;
    }
}

void Consolidator::AddShipment(const RawRow& raw, const LineValues* ahead, ShipmentKey keyRule,
                               QuoteRule quoteRule, Target targetRule) {
    const std::string_view trackNbr = raw[RawColumn::TrackNbr];
    const std::string_view type = raw[RawColumn::Type];
    const CivilDate refDate = PickupDate(raw, ahead);
    const int64_t key = TrackingKey(trackNbr, refDate, ahead);
    const bool isReturn = targetRule == Target::Returns;
    // Returns go to mdsRtns whatever the lookup gave. Other lines go to mdsMiss when the store has
    // no key and to mdsUPS when it has one.
    ShipmentTable& target = isReturn                            ? tables_.mdsRtns
                            : key == TrackingLookups::kNotFound ? tables_.mdsMiss
                                                                : tables_.mdsUPS;
    // Kept optional so that only returns update a counter; the guard outlives the Add or Change
    // below.
    std::optional<ShowCountOnExit<ShipmentTable>> show;
    if (isReturn) show.emplace(progress_, Counter::Returns, target);
    const auto existing = keyRule == ShipmentKey::TrackNbr
                              ? target.FindByTrackNbr(trackNbr)
                              : target.FindByTrackNbrAndType(trackNbr, type);
    // Quote is credit plus charge, with the credit made positive under AbsCreditPlusCharge. For
    // example, a credit of -5.00 and a charge of 20.00 give 25.00 for Billing Center but 15.00
    // otherwise.
    auto quoteOf = [quoteRule, trackNbr](Currency credit, Currency charge) {
        return NamedAmount(
            "Quote", trackNbr,
            [&] {
                return (quoteRule == QuoteRule::AbsCreditPlusCharge ? credit.Abs() : credit) +
                       charge;
            },
            [&] { return Of("the credit", credit, " plus ", "the charge", charge); });
    };
    // Diff is negative when the charge passes the store's cost. For example, a cost of 10.00 and a
    // charge of 12.50 give -2.50.
    auto diffOf = [trackNbr](Currency cost, Currency charge) {
        return NamedAmount(
            "Diff", trackNbr, [&] { return cost - charge; },
            [&] { return Of("the store's cost", cost, " minus ", "the charge", charge); });
    };
    if (existing) {
        // Everything that can fail is worked out before the row is touched.
        const ShipmentRow& current = target.Get(*existing);
        // Weights add up over the lines of one shipment; a return's weight stays 0.
        const double weight = isReturn ? 0
                                       : current.Weight + NumberOf(raw, RawColumn::Weight, ahead,
                                                                   &LineValues::weight);
        const Currency credit = AddAmount(
            current.Credit, NumberOf(raw, RawColumn::Credit, ahead, &LineValues::creditNumber),
            raw[RawColumn::Credit], "Credit", trackNbr);
        const Currency charge = AddAmount(
            current.Charge, NumberOf(raw, RawColumn::Charge, ahead, &LineValues::chargeNumber),
            raw[RawColumn::Charge], "Charge", trackNbr);
        const Currency quote = quoteOf(credit, charge);
        // Looked up again for every line, so OrderNbr and the cost hold the latest line's lookup.
        const Currency cost = TrackingCost(key, trackNbr, ahead);
        const Currency diff = diffOf(cost, charge);
        // City, state and postal code are those of the first line, so the location stays.
        target.Change(*existing, [&](ShipmentRow& row) {
            row.Weight = weight;
            row.Credit = credit;
            row.Charge = charge;
            row.Quote = quote;
            row.OrderNbr = key;
            row.OrderCost = cost;
            row.Diff = diff;
        });
        return;
    }
    ShipmentRow row;
    FillIdentity(row, raw, trackNbr, refDate);
    if (!isReturn) row.Weight = NumberOf(raw, RawColumn::Weight, ahead, &LineValues::weight);
    // A first line is read as money directly; only later lines go through AddAmount and its double
    // sum.
    row.Credit = MoneyOf(raw, RawColumn::Credit, ahead, &LineValues::credit);
    row.Charge = MoneyOf(raw, RawColumn::Charge, ahead, &LineValues::charge);
    row.Quote = quoteOf(row.Credit, row.Charge);
    row.OrderNbr = key;
    row.OrderCost = TrackingCost(key, trackNbr, ahead);
    row.Diff = diffOf(row.OrderCost, row.Charge);
    target.Add(std::move(row));
}

void Consolidator::AddMailInnovationsShipment(const RawRow& raw, const LineValues* ahead) {
    // Control characters are trimmed first, so a line that only looks blank is skipped too.
    const std::string_view trackNbr = TrimControl(raw[RawColumn::TrackNbr]);
    if (trackNbr.empty()) return;  // blank and summary lines of the report
    const std::string_view type = raw[RawColumn::Type];
    const CivilDate refDate = PickupDate(raw, ahead);
    const int64_t key = TrackingKey(trackNbr, refDate, ahead);
    ShipmentTable& target = key == TrackingLookups::kNotFound ? tables_.mdsMiss : tables_.mdsUPS;
    // Unlike other shipments, nothing is summed: the first line of a tracking number and type
    // wins.
    if (target.FindByTrackNbrAndType(trackNbr, type)) return;  // a repeated line changes nothing

    ShipmentRow row;
    FillIdentity(row, raw, trackNbr, refDate);
    if (ahead) {
        row.Weight = ahead->weight;
    } else {
        // The weight unit decides the reading: pounds are taken as given, ounces are converted and
        // any other unit gives 0. For example, "24.7" Oz counts 24 whole ounces, that is 1.5 lb.
        const std::string_view unit = raw[RawColumn::WeightType];
        if (unit == "Lb") {
            row.Weight = ParseNumber(raw[RawColumn::Weight], context_);
        } else if (unit == "Oz") {
            row.Weight = OuncesToPounds(raw[RawColumn::Weight]);
        } else {
            row.Weight = 0;
        }
    }
    // The quote is read from the file instead of being worked out from credit and charge.
    row.Quote = MoneyOf(raw, RawColumn::Quote, ahead, &LineValues::quote);
    row.Credit = MoneyOf(raw, RawColumn::Credit, ahead, &LineValues::credit);
    row.Charge = MoneyOf(raw, RawColumn::Charge, ahead, &LineValues::charge);
    row.OrderNbr = key;
    row.OrderCost = TrackingCost(key, trackNbr, ahead);
    // The lambdas read row by reference, so Diff uses the cost and charge set just above, before
    // the row is moved.
    row.Diff = NamedAmount(
        "Diff", trackNbr, [&] { return row.OrderCost - row.Charge; },
        [&] { return Of("the store's cost", row.OrderCost, " minus ", "the charge", row.Charge); });
    target.Add(std::move(row));
}

void Consolidator::AddAdjustment(const RawRow& raw, const LineValues* ahead,
                                 AdjustmentAmount amount) {
    const std::string_view trackNbr = raw[RawColumn::TrackNbr];
    const std::string_view type = raw[RawColumn::Type];
    // The same column is read for a first line and for a repeated one, so their amounts add up
    // consistently.
    const std::string_view amountText =
        raw[amount == AdjustmentAmount::Credit ? RawColumn::Credit : RawColumn::Charge];
    const CivilDate refDate = PickupDate(raw, ahead);
    const int64_t key = TrackingKey(trackNbr, refDate, ahead);
    AdjustmentTable& target = tables_.mdsAdjmnts;
    // Unlike shipments, every adjustment line updates its counter, whether it adds a row or
    // changes one.
    ShowCountOnExit<AdjustmentTable> show(progress_, Counter::Adjmnts, target);
    if (const auto existing = target.FindByTrackNbrAndType(trackNbr, type)) {
        const Currency adjustment =
            AddAmount(target.Get(*existing).Adjmnt,
                      ahead ? ahead->adjustmentNumber : ParseNumber(amountText, context_),
                      amountText, "Adjmnt", trackNbr);
        const Currency cost = TrackingCost(key, trackNbr, ahead);
        // Worked out before Change, so a sum outside the range of money leaves the existing row as
        // it was.
        const Currency adjusted = AdjustedCost(cost, adjustment, trackNbr);
        target.Change(*existing, [&](AdjustmentRow& row) {
            row.Adjmnt = adjustment;
            row.OrderNbr = key;
            row.OrderCost = cost;
            row.AdjmntCost = adjusted;
        });
        return;
    }
    AdjustmentRow row;
    FillIdentity(row, raw, trackNbr, refDate);
    // A first adjustment is read as money; repeats of the same tracking number and type are summed
    // into it.
    row.Adjmnt = ahead ? ahead->adjustment : ParseMoney(amountText, context_);
    row.OrderNbr = key;
    row.OrderCost = TrackingCost(key, trackNbr, ahead);
    row.AdjmntCost = AdjustedCost(row.OrderCost, row.Adjmnt, trackNbr);
    target.Add(std::move(row));
}

// For example, a cost of 40.00 and an adjustment of -7.50 give an AdjmntCost of 32.50.
Currency AdjustedCost(Currency cost, Currency adjustment, std::string_view trackNbr) {
    return NamedAmount(
        "AdjmntCost", trackNbr, [&] { return cost + adjustment; },
        [&] { return Of("the cost", cost, " plus ", "the adjustment", adjustment); });
}

}  // namespace tarnvale
