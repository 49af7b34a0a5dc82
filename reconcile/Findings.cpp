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

// Spreads a 64-bit value's bits over all of it (the finalizer of MurmurHash3).
uint64_t Mixed(uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ull;
    return value ^ (value >> 33);
}

// A charge line's amount, read as the row loop read it. A file's amount texts repeat a great
// deal ($1.88 on many a fuel surcharge), so a small cache by text spares most of reading them
// again, in memory that does not grow with the file.
class LineAmounts {
  public:
    explicit LineAmounts(const ConversionContext& context) : context_(context), slots_(kSlots) {}

    std::optional<Currency> Of(const RawRow& row) {
        const bool fromCredit =
            context_.kind == FileKind::BillingCenter && row[RawColumn::Type] == "A";
        const std::string_view text = row[fromCredit ? RawColumn::Credit : RawColumn::Charge];
        Slot& slot = slots_[TextHash(text) & (kSlots - 1)];
        if (slot.filled && slot.text == text) return slot.amount;
        Currency amount;
        try {
            amount = ParseMoney(text, context_);
        } catch (const std::exception&) {
            return std::nullopt;  // the row loop stopped at such a line; it is not counted
        }
        slot = {text, amount, true};
        return amount;
    }

  private:
    // Amount texts are short: up to eight bytes are mixed as one number.
    static uint64_t TextHash(std::string_view text) {
        if (text.size() > 8) return std::hash<std::string_view>{}(text);
        uint64_t bytes = 0;
        std::memcpy(&bytes, text.data(), text.size());
        return Mixed(bytes ^ text.size() << 59);
    }
    static constexpr size_t kSlots = 16384;  // twice and more the distinct amounts of a large file
    struct Slot {
        std::string_view text;  // in the raw charge table
        Currency amount;
        bool filled = false;
    };
    const ConversionContext& context_;
    std::vector<Slot> slots_;
};

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = FoldCase(c);
    return folded;
}

// A charge line's (tracking number without letter case, charge name, amount) as one hash.
uint64_t ChargeKeyHash(std::string_view trackNbr, std::string_view chargeName, int64_t units) {
    const std::hash<std::string_view> hash;
    char folded[64];
    uint64_t track;
    if (trackNbr.size() <= sizeof folded) {
        for (size_t i = 0; i < trackNbr.size(); ++i)
            folded[i] = FoldCase(trackNbr[i]);
        track = hash(std::string_view(folded, trackNbr.size()));
    } else {
        track = hash(Folded(trackNbr));
    }
    return Mixed(Mixed(track ^ Mixed(hash(chargeName))) ^ static_cast<uint64_t>(units));
}

// Keeps the keys whose hash may occur more than once: in two linear passes over two bitmaps, far
// cheaper than sorting a million keys when few repeat. A key kept may still be alone (two
// hashes can share a bit); the caller compares what is kept.
void KeepPossibleRepeats(std::vector<std::pair<uint64_t, uint32_t>>& keys) {
    size_t bits = 64;
    while (bits < keys.size() * 8)
        bits <<= 1;
    std::vector<uint64_t> seen(bits / 64), twice(bits / 64);
    const uint64_t slots = bits - 1;
    for (const auto& key : keys) {
        const uint64_t slot = key.first & slots;
        const uint64_t bit = uint64_t{1} << (slot & 63);
        uint64_t& word = seen[slot >> 6];
        if (word & bit) twice[slot >> 6] |= bit;
        word |= bit;
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const auto& key) {
                                  const uint64_t slot = key.first & slots;
                                  return (twice[slot >> 6] & (uint64_t{1} << (slot & 63))) == 0;
                              }),
               keys.end());
}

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

// Findings about shipments, gathered while the rows are read in the order they lie in memory
// (reading a large table in OrderNbr order stalls on memory at every row), handed on in the
// table's order.
class InTableOrder {
  public:
    explicit InTableOrder(const ShipmentTable& table) : table_(table) {}
    void Add(ShipmentTable::RowId id, Finding finding) {
        ids_.push_back(id);
        findings_.push_back(std::move(finding));
    }
    void MoveInto(std::vector<Finding>& out) {
        if (findings_.empty()) return;
        const std::vector<ShipmentTable::RowId>& order = table_.InOrder();
        std::vector<uint32_t> place(table_.Count());
        for (uint32_t k = 0; k < order.size(); ++k)
            place[order[k]] = k;
        std::vector<std::pair<uint32_t, uint32_t>> sorted;  // (place in the table, finding)
        sorted.reserve(ids_.size());
        for (uint32_t i = 0; i < ids_.size(); ++i)
            sorted.emplace_back(place[ids_[i]], i);
        std::sort(sorted.begin(), sorted.end());
        out.reserve(out.size() + findings_.size());
        for (const auto& entry : sorted)
            out.push_back(std::move(findings_[entry.second]));
        findings_.clear();
        ids_.clear();
    }

  private:
    const ShipmentTable& table_;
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

struct ChargeFactsGatherer::State {
    State(const RawChargeTable& file, const ConversionContext& context)
        : file(file), context(context), lineAmounts(context) {}
    const RawChargeTable& file;
    const ConversionContext& context;
    FileChargeFacts facts;
    LineAmounts lineAmounts;
    // Keyed by the names' texts in the file, which stays until the facts are gathered.
    std::unordered_map<std::string_view, size_t> nameIndex;
    // Each charge line as a hash of (tracking number, charge name, amount) and its row; equal
    // hashes are compared in full once all are in.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    std::vector<Currency> amounts;  // by row
};

ChargeFactsGatherer::ChargeFactsGatherer(const RawChargeTable& file,
                                         const ConversionContext& context)
    : state_(std::make_unique<State>(file, context)) {
    state_->keys.reserve(file.Count());
    state_->amounts.resize(file.Count());
}

ChargeFactsGatherer::~ChargeFactsGatherer() = default;

void ChargeFactsGatherer::Add(const RawRow& row, size_t index) {
    State& s = *state_;
    FileChargeFacts& facts = s.facts;
    const std::string_view type = row[RawColumn::Type];
    if (!IsChargeLine(s.context.kind, type)) return;
    const std::optional<Currency> amount = s.lineAmounts.Of(row);
    if (!amount) return;
    s.amounts[index] = *amount;
    facts.fileTotal = facts.fileTotal + *amount;
    const std::string_view chargeName = row[RawColumn::ChargeName];
    auto [at, added] = s.nameIndex.try_emplace(chargeName, facts.byName.size());
    if (added) facts.byName.push_back({std::string(chargeName), 0, Currency()});
    facts.byName[at->second].lines += 1;
    facts.byName[at->second].total = facts.byName[at->second].total + *amount;

    if (IsAdjustment(s.context.kind, type)) {
        std::string_view reason = chargeName;
        if (reason.empty()) reason = row[RawColumn::ChargeCode];
        facts.adjustments.push_back({std::string(row[RawColumn::TrackNbr]), std::string(type),
                                     std::string(reason), *amount});
    }
    if (amount->IsZero() || row[RawColumn::TrackNbr].empty()) return;
    s.keys.emplace_back(
        ChargeKeyHash(row[RawColumn::TrackNbr], chargeName, amount->TenThousandths()),
        static_cast<uint32_t>(index));
}

FileChargeFacts ChargeFactsGatherer::Finish() {
    State& s = *state_;
    std::vector<std::pair<uint64_t, uint32_t>>& keys = s.keys;
    KeepPossibleRepeats(keys);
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
                const RawRow row = s.file.Row(i);
                auto& entry =
                    same[{Folded(row[RawColumn::TrackNbr]), std::string(row[RawColumn::ChargeName]),
                          s.amounts[i].TenThousandths()}];
                if (entry.second == 0) entry.first = i;
                entry.first = std::min(entry.first, i);
                entry.second += 1;
            }
            for (const auto& [key, entry] : same) {
                if (entry.second < 2) continue;
                const RawRow first = s.file.Row(entry.first);
                repeats.push_back({entry.first,
                                   {std::string(first[RawColumn::TrackNbr]), std::get<1>(key),
                                    Currency::FromTenThousandths(std::get<2>(key)), entry.second}});
            }
        }
        begin = end;
    }
    std::sort(repeats.begin(), repeats.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    FileChargeFacts facts = std::move(s.facts);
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
            InTableOrder billedAgain(*table);
            for (ShipmentTable::RowId id = 0; id < table->Count(); ++id) {
                const ShipmentRow& row = table->Get(id);
                key = Folded(row.TrackNbr);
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

    // Weight corrected upward, against what the store held before this run wrote; then billed
    // far above the store's cost (what the shop was quoted when it shipped). Both in the
    // shipments' table order.
    InTableOrder weightUp(tables.mdsUPS), aboveQuote(tables.mdsUPS);
    for (ShipmentTable::RowId id = 0; id < tables.mdsUPS.Count(); ++id) {
        const ShipmentRow& row = tables.mdsUPS.Get(id);
        if (id < weightsBefore.size()) {
            if (auto finding = WeightUpFinding(row, weightsBefore[id], thresholds)) {
                weightUp.Add(id, std::move(*finding));
            }
        }
        if (auto finding = AboveQuoteFinding(row, thresholds)) {
            aboveQuote.Add(id, std::move(*finding));
        }
    }
    weightUp.MoveInto(findings);
    aboveQuote.MoveInto(findings);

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
