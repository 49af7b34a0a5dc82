#include "reconcile/Findings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "import/Text.h"

namespace tarnvale {

namespace {
std::string Quoted(std::string_view cp1252) {
    return "\"" + Cp1252ToUtf8(cp1252) + "\"";
}

std::optional<int32_t> OrderOf(const ResultTables& tables, std::string_view trackNbr) {
    for (const ShipmentTable* table : {&tables.mdsUPS, &tables.mdsRtns}) {
        if (auto id = table->FindByTrackNbr(trackNbr)) return table->Get(*id).OrderNbr;
    }
    if (auto id = tables.mdsAdjmnts.FindByTrackNbr(trackNbr)) {
        return tables.mdsAdjmnts.Get(*id).OrdNbr();
    }
    return std::nullopt;  // a missing order: the store does not know it
}

// Appends the amount in cents, halves away from zero as the cost report rounds its money, with
// thousands separators: -1,234.57. Many findings each say a few amounts, so no text is made
// on the way.
void AppendMoney(std::string& text, Currency amount) {
    const int64_t units = amount.TenThousandths();
    int64_t cents = units / 100;
    const int64_t rest = units % 100;
    if (rest >= 50) ++cents;
    if (rest <= -50) --cents;
    const bool negative = cents < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cents) : cents;
    char buffer[40];
    char* const end = buffer + sizeof buffer;
    char* at = end;
    for (int i = 0; i < 2; ++i, magnitude /= 10)
        *--at = static_cast<char>('0' + magnitude % 10);
    *--at = '.';
    for (int digits = 0; digits == 0 || magnitude > 0; ++digits, magnitude /= 10) {
        if (digits > 0 && digits % 3 == 0) *--at = ',';
        *--at = static_cast<char>('0' + magnitude % 10);
    }
    if (negative) *--at = '-';
    text.append(at, end);
}

// Appends a weight with two decimals and " lb", rounded as printf's "%.2f" rounds.
void AppendPounds(std::string& text, double weight) {
    const double hundredths = weight * 100;
    // Most weights are whole pounds or halves: when a hundredth is an exact integer (and far
    // from a rounding half) its digits need no rounding and no floating-point printing.
    if (hundredths == std::floor(hundredths) && hundredths >= 0 && hundredths < 1e15 &&
        !std::signbit(weight)) {
        auto whole = static_cast<uint64_t>(hundredths);
        char buffer[24];
        char* const end = buffer + sizeof buffer;
        char* at = end;
        for (int i = 0; i < 2; ++i, whole /= 10)
            *--at = static_cast<char>('0' + whole % 10);
        *--at = '.';
        do {
            *--at = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        text.append(at, end);
    } else {
        char buffer[400];  // the longest fixed form of a double with two decimals fits
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, weight, std::chars_format::fixed, 2);
        text.append(buffer, result.ptr);
    }
    text += " lb";
}

std::optional<int32_t> Known(int32_t orderNbr) {
    return orderNbr == -1 ? std::nullopt : std::optional<int32_t>(orderNbr);
}

// A shipment whose billed weight is well above what the store held before this run wrote.
std::optional<Finding> WeightUpFinding(const ShipmentRow& row, double before,
                                       const FindingThresholds& thresholds) {
    // A store without a weight had nothing to correct.
    if (!(before > 0)) return std::nullopt;
    const double added = row.Weight - before;
    if (added + 1e-9 < thresholds.weightMinPounds) return std::nullopt;
    if (added + 1e-9 < before * thresholds.weightMinShare) return std::nullopt;
    const Currency over = row.Charge - row.OrderCost;
    std::string evidence;
    evidence.reserve(96);  // one allocation for the whole line
    evidence += "billed ";
    AppendPounds(evidence, row.Weight);
    evidence += ", the store held ";
    AppendPounds(evidence, before);
    evidence += " before the run (+";
    AppendPounds(evidence, added);
    evidence += ')';
    return Finding{FindingKind::WeightUp,
                   "",
                   row.TrackNbr.str(),
                   Known(row.OrderNbr),
                   over.TenThousandths() > 0 ? over : Currency(),
                   std::move(evidence)};
}

// A shipment billed far above the store's cost.
std::optional<Finding> AboveQuoteFinding(const ShipmentRow& row,
                                         const FindingThresholds& thresholds) {
    if (row.OrderCost.IsZero()) return std::nullopt;  // the store expected nothing to compare with
    const Currency over = Currency() - row.Diff;
    const Currency share =
        Currency::FromDouble(row.OrderCost.ToDouble() * thresholds.aboveQuoteShare)
            .value_or(Currency());
    const Currency limit = std::max(thresholds.aboveQuoteMin, share);
    if (over <= limit) return std::nullopt;
    std::string evidence;
    evidence.reserve(96);  // one allocation for the whole line
    evidence += "billed ";
    AppendMoney(evidence, row.Charge);
    evidence += " against a quote of ";
    AppendMoney(evidence, row.OrderCost);
    evidence += ": ";
    AppendMoney(evidence, over);
    evidence += " over, beyond ";
    AppendMoney(evidence, limit);
    return Finding{FindingKind::AboveQuote, "",   row.TrackNbr.str(),
                   Known(row.OrderNbr),     over, std::move(evidence)};
}

// Each row's place in its table's order (OrderNbr order), by row id.
std::vector<uint32_t> PlacesInOrder(const ShipmentTable& table) {
    const std::vector<ShipmentTable::RowId>& order = table.InOrder();
    std::vector<uint32_t> places(table.Count());
    for (uint32_t k = 0; k < order.size(); ++k)
        places[order[k]] = k;
    return places;
}

// Findings about shipments, gathered while the rows are read in the order they lie in memory
// (reading a large table in OrderNbr order stalls on memory at every row), handed on in the
// table's order.
class InTableOrder {
  public:
    // `places` as PlacesInOrder gives them, shared by the kinds of one table.
    explicit InTableOrder(const std::vector<uint32_t>& places) : places_(places) {}
    void Add(ShipmentTable::RowId id, Finding finding) {
        ids_.push_back(id);
        findings_.push_back(std::move(finding));
    }
    void MoveInto(std::vector<Finding>& out) {
        std::vector<std::pair<uint32_t, uint32_t>> sorted;  // (place in the table, finding)
        sorted.reserve(ids_.size());
        for (uint32_t i = 0; i < ids_.size(); ++i)
            sorted.emplace_back(places_[ids_[i]], i);
        std::sort(sorted.begin(), sorted.end());
        out.reserve(out.size() + findings_.size());
        for (const auto& entry : sorted)
            out.push_back(std::move(findings_[entry.second]));
        findings_.clear();
        ids_.clear();
    }

  private:
    const std::vector<uint32_t>& places_;
    std::vector<ShipmentTable::RowId> ids_;
    std::vector<Finding> findings_;
};

}  // namespace

std::string_view FindingKindName(FindingKind kind) {
    switch (kind) {
        case FindingKind::BilledAgain: return "billed again";
        case FindingKind::WeightUp: return "weight corrected upward";
        case FindingKind::AboveQuote: return "billed far above the quote";
        case FindingKind::Adjustment: return "adjustment";
        case FindingKind::ChargesByName: return "charges by description";
    }
    return "";
}

std::string EvidenceMoney(Currency amount) {
    std::string text;
    AppendMoney(text, amount);
    return text;
}

ShipmentFindings BuildShipmentFindings(const ShipmentTable& mdsUPS,
                                       const StoreWeights& weightsBefore,
                                       const FindingThresholds& thresholds) {
    // Both in the shipments' table order.
    const std::vector<uint32_t> places = PlacesInOrder(mdsUPS);
    InTableOrder weightUp(places), aboveQuote(places);
    for (ShipmentTable::RowId id = 0; id < mdsUPS.Count(); ++id) {
        const ShipmentRow& row = mdsUPS.Get(id);
        if (id < weightsBefore.size()) {
            if (auto finding = WeightUpFinding(row, weightsBefore[id], thresholds)) {
                weightUp.Add(id, std::move(*finding));
            }
        }
        if (auto finding = AboveQuoteFinding(row, thresholds)) {
            aboveQuote.Add(id, std::move(*finding));
        }
    }
    ShipmentFindings found;
    weightUp.MoveInto(found.weightUp);
    aboveQuote.MoveInto(found.aboveQuote);
    return found;
}

std::vector<Finding> BuildFindings(const ResultTables& tables, const FileChargeFacts& facts,
                                   const StoreWeights& weightsBefore,
                                   const std::vector<EarlierBilling>& earlier,
                                   const FindingThresholds& thresholds) {
    return BuildFindings(tables, facts,
                         BuildShipmentFindings(tables.mdsUPS, weightsBefore, thresholds), earlier);
}

std::vector<Finding> BuildFindings(const ResultTables& tables, const FileChargeFacts& facts,
                                   ShipmentFindings shipments,
                                   const std::vector<EarlierBilling>& earlier) {
    std::vector<Finding> findings;

    // Billed again across files: a shipment of this file that an earlier run of another file
    // billed too. One finding per shipment, naming the latest such run.
    std::unordered_map<std::string_view, const EarlierBilling*> latest;
    for (const EarlierBilling& billing : earlier) {
        const EarlierBilling*& slot = latest[billing.trackNbr];
        if (slot == nullptr || slot->runId < billing.runId) slot = &billing;
    }
    if (!latest.empty()) {
        std::string key;
        for (const ShipmentTable* table : {&tables.mdsUPS, &tables.mdsMiss}) {
            const std::vector<uint32_t> places = PlacesInOrder(*table);
            InTableOrder billedAgain(places);
            for (ShipmentTable::RowId id = 0; id < table->Count(); ++id) {
                const ShipmentRow& row = table->Get(id);
                key = FoldedCase(row.TrackNbr.view());
                const auto found = latest.find(key);
                if (found == latest.end()) continue;
                const EarlierBilling& before = *found->second;
                billedAgain.Add(id, {FindingKind::BilledAgain, "", row.TrackNbr.str(),
                                     Known(row.OrderNbr), row.Charge,
                                     "billed " + EvidenceMoney(row.Charge) + " here and " +
                                         EvidenceMoney(before.amount) + " in run " +
                                         std::to_string(before.runId) + " of " + before.startedAt +
                                         " (\"" + before.dataFile + "\")"});
            }
            billedAgain.MoveInto(findings);
        }
    }
    // Billed again within the file: the same charge, name and amount, twice on one shipment.
    for (const auto& repeat : facts.repeats) {
        findings.push_back(
            {FindingKind::BilledAgain, "", repeat.trackNbr, OrderOf(tables, repeat.trackNbr),
             Currency::FromTenThousandths(repeat.amount.TenThousandths() * (repeat.times - 1)),
             Quoted(repeat.chargeName) + " of " + EvidenceMoney(repeat.amount) + " billed " +
                 std::to_string(repeat.times) + " times on this tracking number in this file"});
    }

    // Weight corrected upward, then billed far above the quote.
    for (std::vector<Finding>* kind : {&shipments.weightUp, &shipments.aboveQuote}) {
        findings.insert(findings.end(), std::make_move_iterator(kind->begin()),
                        std::make_move_iterator(kind->end()));
    }

    // Adjustments, grouped by their reason, in file order within a reason.
    std::vector<const FileChargeFacts::AdjustmentLine*> adjustments;
    for (const auto& line : facts.adjustments)
        adjustments.push_back(&line);
    std::stable_sort(adjustments.begin(), adjustments.end(),
                     [](const auto* a, const auto* b) { return a->reason < b->reason; });
    for (const auto* line : adjustments) {
        std::optional<int32_t> order;
        if (auto id = tables.mdsAdjmnts.FindByTrackNbrAndType(line->trackNbr, line->type)) {
            order = tables.mdsAdjmnts.Get(*id).OrdNbr();
        }
        const std::string reason =
            line->reason.empty() ? std::string("(no reason given)") : Cp1252ToUtf8(line->reason);
        findings.push_back({FindingKind::Adjustment, reason, line->trackNbr, order, line->amount,
                            "adjustment of " + EvidenceMoney(line->amount) + ": " + reason});
    }

    // Where the file's money went, the largest description first.
    std::vector<const FileChargeFacts::NameTotal*> names;
    for (const auto& name : facts.byName)
        names.push_back(&name);
    std::stable_sort(names.begin(), names.end(),
                     [](const auto* a, const auto* b) { return a->total > b->total; });
    for (const auto* name : names) {
        const std::string label =
            name->name.empty() ? std::string("(no description)") : Cp1252ToUtf8(name->name);
        std::string share;
        if (!facts.fileTotal.IsZero()) {
            char text[48];
            std::snprintf(text, sizeof text, ", %.1f %% of the file's ",
                          100.0 * name->total.ToDouble() / facts.fileTotal.ToDouble());
            share = text + EvidenceMoney(facts.fileTotal);
        }
        findings.push_back({FindingKind::ChargesByName, label, "", std::nullopt, name->total,
                            std::to_string(name->lines) +
                                (name->lines == 1 ? " line, " : " lines, ") +
                                EvidenceMoney(name->total) + share});
    }
    return findings;
}

int64_t CountActionable(const std::vector<Finding>& findings) {
    return std::count_if(findings.begin(), findings.end(), [](const Finding& finding) {
        return finding.kind != FindingKind::ChargesByName;
    });
}

}  // namespace tarnvale
