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
    ~ShowCountOnExit() { progress_.SetCounter(counter_, static_cast<int64_t>(table_.Count())); }

  private:
    ProgressSink& progress_;
    Counter counter_;
    const Table& table_;
};

}  // namespace

template <class Row>
void Consolidator::FillIdentity(Row& row, const RawRow& raw, std::string_view trackNbr,
                                CivilDate pickupDate) {
    row.AcctNbr = CutAccountNbr(raw[RawColumn::AcctNbr]);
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
Currency Consolidator::AddAmount(Currency current, std::string_view rawText,
                                 std::string_view amount, std::string_view trackNbr) const {
    const double sum = current.ToDouble() + ParseNumber(rawText, context_);
    auto rounded = Currency::FromDouble(sum);
    if (!rounded) {
        // The text itself is a number: it is the sum of the lines that does not fit.
        ThrowAmountOutOfRange(
            amount, trackNbr,
            "the sum of its lines, " + current.ToFixedText() + " and " + Cp1252ToUtf8(rawText));
    }
    return *rounded;
}

namespace {

std::string Of(const char* what, Currency a, const char* operation, const char* whatElse,
               Currency b) {
    return std::string(what) + " " + a.ToFixedText() + operation + whatElse + " " + b.ToFixedText();
}

}  // namespace

void Consolidator::AddShipment(const RawRow& raw, ShipmentKey keyRule, QuoteRule quoteRule,
                               Target targetRule) {
    const std::string_view trackNbr = raw[RawColumn::TrackNbr];
    const std::string_view type = raw[RawColumn::Type];
    const CivilDate refDate = ParseFileDate(raw[RawColumn::PickupDate], context_);
    const int64_t key = lookups_.FindTrackingKey(trackNbr, refDate);
    const bool isReturn = targetRule == Target::Returns;
    ShipmentTable& target = isReturn                            ? tables_.mdsRtns
                            : key == TrackingLookups::kNotFound ? tables_.mdsMiss
                                                                : tables_.mdsUPS;
    std::optional<ShowCountOnExit<ShipmentTable>> show;
    if (isReturn) show.emplace(progress_, Counter::Returns, target);
    const auto existing = keyRule == ShipmentKey::TrackNbr
                              ? target.FindByTrackNbr(trackNbr)
                              : target.FindByTrackNbrAndType(trackNbr, type);
    auto quoteOf = [quoteRule, trackNbr](Currency credit, Currency charge) {
        return NamedAmount(
            "Quote", trackNbr,
            [&] {
                return (quoteRule == QuoteRule::AbsCreditPlusCharge ? credit.Abs() : credit) +
                       charge;
            },
            [&] { return Of("the credit", credit, " plus ", "the charge", charge); });
    };
    auto diffOf = [trackNbr](Currency cost, Currency charge) {
        return NamedAmount(
            "Diff", trackNbr, [&] { return cost - charge; },
            [&] { return Of("the store's cost", cost, " minus ", "the charge", charge); });
    };
    if (existing) {
        // Everything that can fail is worked out before the row is touched.
        const ShipmentRow& current = target.Get(*existing);
        const double weight =
            isReturn ? 0 : current.Weight + ParseNumber(raw[RawColumn::Weight], context_);
        const Currency credit =
            AddAmount(current.Credit, raw[RawColumn::Credit], "Credit", trackNbr);
        const Currency charge =
            AddAmount(current.Charge, raw[RawColumn::Charge], "Charge", trackNbr);
        const Currency quote = quoteOf(credit, charge);
        const Currency cost = lookups_.GetTrackingCost(key, trackNbr);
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
    if (!isReturn) row.Weight = ParseNumber(raw[RawColumn::Weight], context_);
    row.Credit = ParseMoney(raw[RawColumn::Credit], context_);
    row.Charge = ParseMoney(raw[RawColumn::Charge], context_);
    row.Quote = quoteOf(row.Credit, row.Charge);
    row.OrderNbr = key;
    row.OrderCost = lookups_.GetTrackingCost(key, trackNbr);
    row.Diff = diffOf(row.OrderCost, row.Charge);
    target.Add(std::move(row));
}

void Consolidator::AddBillingCenterShipment(const RawRow& raw) {
    // "O" and "I" lines of one tracking number share a row: the type is no part of the key.
    AddShipment(raw, ShipmentKey::TrackNbr, QuoteRule::AbsCreditPlusCharge);
}

void Consolidator::AddAnalysisToolShipment(const RawRow& raw) {
    AddShipment(raw, ShipmentKey::TrackNbrAndType, QuoteRule::CreditPlusCharge);
}

void Consolidator::AddMailInnovationsShipment(const RawRow& raw) {
    const std::string_view trackNbr = TrimControl(raw[RawColumn::TrackNbr]);
    if (trackNbr.empty()) return;  // blank and summary lines of the report
    const std::string_view type = raw[RawColumn::Type];
    const CivilDate refDate = ParseFileDate(raw[RawColumn::PickupDate], context_);
    const int64_t key = lookups_.FindTrackingKey(trackNbr, refDate);
    ShipmentTable& target = key == TrackingLookups::kNotFound ? tables_.mdsMiss : tables_.mdsUPS;
    if (target.FindByTrackNbrAndType(trackNbr, type)) return;  // a repeated line changes nothing

    ShipmentRow row;
    FillIdentity(row, raw, trackNbr, refDate);
    const std::string_view unit = raw[RawColumn::WeightType];
    if (unit == "Lb") {
        row.Weight = ParseNumber(raw[RawColumn::Weight], context_);
    } else if (unit == "Oz") {
        row.Weight = OuncesToPounds(raw[RawColumn::Weight]);
    } else {
        row.Weight = 0;
    }
    row.Quote = ParseMoney(raw[RawColumn::Quote], context_);
    row.Credit = ParseMoney(raw[RawColumn::Credit], context_);
    row.Charge = ParseMoney(raw[RawColumn::Charge], context_);
    row.OrderNbr = key;
    row.OrderCost = lookups_.GetTrackingCost(key, trackNbr);
    row.Diff = NamedAmount(
        "Diff", trackNbr, [&] { return row.OrderCost - row.Charge; },
        [&] { return Of("the store's cost", row.OrderCost, " minus ", "the charge", row.Charge); });
    target.Add(std::move(row));
}

void Consolidator::AddAnalysisToolReturn(const RawRow& raw) {
    // A return adds up like a shipment, but keeps its table whether the store knows it or not,
    // and has no weight.
    AddShipment(raw, ShipmentKey::TrackNbrAndType, QuoteRule::CreditPlusCharge, Target::Returns);
}

void Consolidator::AddAdjustment(const RawRow& raw, AdjustmentAmount amount) {
    const std::string_view trackNbr = raw[RawColumn::TrackNbr];
    const std::string_view type = raw[RawColumn::Type];
    const std::string_view amountText =
        raw[amount == AdjustmentAmount::Credit ? RawColumn::Credit : RawColumn::Charge];
    const CivilDate refDate = ParseFileDate(raw[RawColumn::PickupDate], context_);
    const int64_t key = lookups_.FindTrackingKey(trackNbr, refDate);
    AdjustmentTable& target = tables_.mdsAdjmnts;
    ShowCountOnExit<AdjustmentTable> show(progress_, Counter::Adjmnts, target);
    if (const auto existing = target.FindByTrackNbrAndType(trackNbr, type)) {
        const Currency adjustment =
            AddAmount(target.Get(*existing).Adjmnt, amountText, "Adjmnt", trackNbr);
        const Currency cost = lookups_.GetTrackingCost(key, trackNbr);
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
    row.Adjmnt = ParseMoney(amountText, context_);
    row.OrderNbr = key;
    row.OrderCost = lookups_.GetTrackingCost(key, trackNbr);
    row.AdjmntCost = AdjustedCost(row.OrderCost, row.Adjmnt, trackNbr);
    target.Add(std::move(row));
}

Currency AdjustedCost(Currency cost, Currency adjustment, std::string_view trackNbr) {
    return NamedAmount(
        "AdjmntCost", trackNbr, [&] { return cost + adjustment; },
        [&] { return Of("the cost", cost, " plus ", "the adjustment", adjustment); });
}

void Consolidator::AddBillingCenterAdjustment(const RawRow& raw) {
    AddAdjustment(raw, AdjustmentAmount::Credit);
}

void Consolidator::AddAnalysisToolAdjustment(const RawRow& raw) {
    AddAdjustment(raw, AdjustmentAmount::Charge);
}

}  // namespace tarnvale
