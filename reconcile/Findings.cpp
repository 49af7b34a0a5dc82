#include "reconcile/Findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>

#include "import/Text.h"

namespace tarnvale {

namespace {

// The row loop's own choice of charge lines: the type codes it hands to a consolidation.
bool IsChargeLine(FileKind kind, std::string_view type) {
    switch (kind) {
        case FileKind::BillingCenter: return type == "O" || type == "I" || type == "A";
        case FileKind::AnalysisTool: return type == "SHP" || type == "RTN" || type == "ADJ";
        case FileKind::MailInnovations: return type == "SHP";
    }
    return false;
}

bool IsAdjustment(FileKind kind, std::string_view type) {
    return (kind == FileKind::BillingCenter && type == "A") ||
           (kind == FileKind::AnalysisTool && type == "ADJ");
}

std::optional<Currency> LineAmount(FileKind kind, const RawRow& row,
                                   const ConversionContext& context) {
    const bool fromCredit = kind == FileKind::BillingCenter && row[RawColumn::Type] == "A";
    try {
        return ParseMoney(row[fromCredit ? RawColumn::Credit : RawColumn::Charge], context);
    } catch (const std::exception&) {
        return std::nullopt;  // the row loop stopped at such a line; it is not counted
    }
}

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = FoldCase(c);
    return folded;
}

uint64_t Fnv(uint64_t hash, std::string_view bytes) {
    for (char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return (hash ^ 0xFFu) * 1099511628211ull;  // ends the field, so "ab"+"c" is not "a"+"bc"
}

std::string Quoted(std::string_view cp1252) {
    return "\"" + Cp1252ToUtf8(cp1252) + "\"";
}

std::string Pounds(double weight) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f lb", weight);
    return text;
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

std::optional<int32_t> Known(int32_t orderNbr) {
    return orderNbr == -1 ? std::nullopt : std::optional<int32_t>(orderNbr);
}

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
    // Ten-thousandths to cents, halves away from zero, as the cost report rounds its money.
    const int64_t units = amount.TenThousandths();
    int64_t cents = units / 100;
    const int64_t rest = units % 100;
    if (rest >= 50) ++cents;
    if (rest <= -50) --cents;
    const bool negative = cents < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cents) : cents;
    std::string whole = std::to_string(magnitude / 100);
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
        whole.insert(static_cast<size_t>(at), ",");
    char fraction[4];
    std::snprintf(fraction, sizeof fraction, "%02u", static_cast<unsigned>(magnitude % 100));
    return (negative ? "-" : "") + whole + "." + fraction;
}

FileChargeFacts GatherChargeFacts(const RawChargeTable& file, size_t rowsTaken,
                                  const ConversionContext& context) {
    FileChargeFacts facts;
    std::unordered_map<std::string, size_t> nameIndex;
    // Each charge line as a hash of (tracking number, charge name, amount) and its row; equal
    // hashes are compared in full after one sort.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    keys.reserve(std::min(rowsTaken, file.Count()));
    std::vector<Currency> amounts(std::min(rowsTaken, file.Count()));
    std::string name;
    for (size_t i = 0; i < rowsTaken && i < file.Count(); ++i) {
        const RawRow row = file.Row(i);
        const std::string_view type = row[RawColumn::Type];
        if (!IsChargeLine(context.kind, type)) continue;
        const std::optional<Currency> amount = LineAmount(context.kind, row, context);
        if (!amount) continue;
        amounts[i] = *amount;
        facts.fileTotal = facts.fileTotal + *amount;
        const std::string_view chargeName = row[RawColumn::ChargeName];
        name.assign(chargeName);
        auto [at, added] = nameIndex.try_emplace(name, facts.byName.size());
        if (added) facts.byName.push_back({name, 0, Currency()});
        facts.byName[at->second].lines += 1;
        facts.byName[at->second].total = facts.byName[at->second].total + *amount;

        if (IsAdjustment(context.kind, type)) {
            std::string_view reason = chargeName;
            if (reason.empty()) reason = row[RawColumn::ChargeCode];
            facts.adjustments.push_back({std::string(row[RawColumn::TrackNbr]), std::string(type),
                                         std::string(reason), *amount});
        }
        if (amount->IsZero() || row[RawColumn::TrackNbr].empty()) continue;
        uint64_t hash = 14695981039346656037ull;
        for (char c : row[RawColumn::TrackNbr])
            hash = (hash ^ static_cast<unsigned char>(FoldCase(c))) * 1099511628211ull;
        hash = Fnv((hash ^ 0xFFu) * 1099511628211ull, chargeName);
        const int64_t units = amount->TenThousandths();
        hash = Fnv(hash, std::string_view(reinterpret_cast<const char*>(&units), sizeof units));
        keys.emplace_back(hash, static_cast<uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
    // Repeated charges, then put in the order of their first line.
    std::vector<std::pair<uint32_t, FileChargeFacts::RepeatedCharge>> repeats;
    for (size_t begin = 0; begin < keys.size();) {
        size_t end = begin + 1;
        while (end < keys.size() && keys[end].first == keys[begin].first)
            ++end;
        if (end - begin > 1) {
            std::map<std::tuple<std::string, std::string, int64_t>, std::pair<uint32_t, int64_t>>
                same;
            for (size_t k = begin; k < end; ++k) {
                const uint32_t i = keys[k].second;
                const RawRow row = file.Row(i);
                auto& entry =
                    same[{Folded(row[RawColumn::TrackNbr]), std::string(row[RawColumn::ChargeName]),
                          amounts[i].TenThousandths()}];
                if (entry.second == 0) entry.first = i;
                entry.first = std::min(entry.first, i);
                entry.second += 1;
            }
            for (const auto& [key, entry] : same) {
                if (entry.second < 2) continue;
                const RawRow first = file.Row(entry.first);
                repeats.push_back({entry.first,
                                   {std::string(first[RawColumn::TrackNbr]), std::get<1>(key),
                                    Currency::FromTenThousandths(std::get<2>(key)), entry.second}});
            }
        }
        begin = end;
    }
    std::sort(repeats.begin(), repeats.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [row, repeat] : repeats)
        facts.repeats.push_back(std::move(repeat));
    return facts;
}

std::vector<Finding> BuildFindings(const ResultTables& tables, const FileChargeFacts& facts,
                                   const StoreWeights& weightsBefore,
                                   const std::vector<EarlierBilling>& earlier,
                                   const FindingThresholds& thresholds) {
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
            for (auto id : table->InOrder()) {
                const ShipmentRow& row = table->Get(id);
                key = Folded(row.TrackNbr);
                const auto found = latest.find(key);
                if (found == latest.end()) continue;
                const EarlierBilling& before = *found->second;
                findings.push_back({FindingKind::BilledAgain, "", row.TrackNbr.str(),
                                    Known(row.OrderNbr), row.Charge,
                                    "billed " + EvidenceMoney(row.Charge) + " here and " +
                                        EvidenceMoney(before.amount) + " in run " +
                                        std::to_string(before.runId) + " of " + before.startedAt +
                                        " (\"" + before.dataFile + "\")"});
            }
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

    // Weight corrected upward, against what the store held before this run wrote.
    for (auto id : tables.mdsUPS.InOrder()) {
        if (id >= weightsBefore.size()) continue;
        const double before = weightsBefore[id];
        const ShipmentRow& row = tables.mdsUPS.Get(id);
        // A store without a weight had nothing to correct.
        if (!(before > 0)) continue;
        const double added = row.Weight - before;
        if (added + 1e-9 < thresholds.weightMinPounds) continue;
        if (added + 1e-9 < before * thresholds.weightMinShare) continue;
        const Currency over = row.Charge - row.OrderCost;
        findings.push_back({FindingKind::WeightUp, "", row.TrackNbr.str(), Known(row.OrderNbr),
                            over.TenThousandths() > 0 ? over : Currency(),
                            "billed " + Pounds(row.Weight) + ", the store held " + Pounds(before) +
                                " before the run (+" + Pounds(added) + ")"});
    }

    // Billed far above the store's cost (what the shop was quoted when it shipped).
    for (auto id : tables.mdsUPS.InOrder()) {
        const ShipmentRow& row = tables.mdsUPS.Get(id);
        if (row.OrderCost.IsZero()) continue;  // the store expected nothing to compare with
        const Currency over = Currency() - row.Diff;
        const Currency share =
            Currency::FromDouble(row.OrderCost.ToDouble() * thresholds.aboveQuoteShare)
                .value_or(Currency());
        const Currency limit = std::max(thresholds.aboveQuoteMin, share);
        if (over <= limit) continue;
        findings.push_back({FindingKind::AboveQuote, "", row.TrackNbr.str(), Known(row.OrderNbr),
                            over,
                            "billed " + EvidenceMoney(row.Charge) + " against a quote of " +
                                EvidenceMoney(row.OrderCost) + ": " + EvidenceMoney(over) +
                                " over, beyond " + EvidenceMoney(limit)});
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
