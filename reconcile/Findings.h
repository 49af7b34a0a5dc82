#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/Currency.h"
#include "reconcile/ChargeFacts.h"
#include "reconcile/ResultTables.h"

namespace tarnvale {

// What a shop owner may want to claim back or look at twice, found in one run's file, its
// result tables, the store's weights before the run and the journal of earlier runs.
enum class FindingKind : uint8_t {
    BilledAgain,    // a shipment or a charge billed a second time
    WeightUp,       // billed weight well above the store's
    AboveQuote,     // billed far above what the store expected to pay
    Adjustment,     // an adjustment line with its reason
    ChargesByName,  // one line per charge description: where the file's money went
};

// "billed again", "weight corrected upward", ... as the CSV and the report name them.
std::string_view FindingKindName(FindingKind kind);

struct Finding {
    FindingKind kind = FindingKind::BilledAgain;
    std::string group;                // UTF-8: the adjustment's reason or the charge description
    std::string trackNbr;             // Windows-1252 as in the file; empty for a charge description
    std::optional<int32_t> orderNbr;  // the store's order key, none when it does not know it
    Currency atStake;
    std::string evidence;  // UTF-8, one line
};

// Limits beyond which a difference becomes a finding. Weights in pounds, shares as fractions.
struct FindingThresholds {
    double weightMinPounds = 1.0;  // billed weight at least this much above the store's
    double weightMinShare = 0.10;  // and at least this share above it
    Currency aboveQuoteMin = Currency::FromCents(500);  // billed more than the greater of this
    double aboveQuoteShare = 0.20;                      // and this share of the store's cost
};

// A shipment an earlier journaled run of another file billed on the same store.
struct EarlierBilling {
    std::string trackNbr;  // letter case folded, Windows-1252
    Currency amount;
    int64_t runId = 0;
    std::string dataFile;   // UTF-8
    std::string startedAt;  // 'YYYY-MM-DD HH:MM:SS'
};

// The store's weight of each mdsUPS row (by row id) before the run wrote; a negative value when
// the store held none.
using StoreWeights = std::vector<double>;

// The findings about found shipments: weight corrected upward and billed far above the quote,
// each in table order. They read only the shipments and the weights before the run, so they
// can be built while the adjustments are applied.
struct ShipmentFindings {
    std::vector<Finding> weightUp, aboveQuote;
};
[[nodiscard]] ShipmentFindings BuildShipmentFindings(const ShipmentTable& mdsUPS,
                                                     const StoreWeights& weightsBefore,
                                                     const FindingThresholds& thresholds);

// Every finding, ordered by kind; adjustments grouped by reason, charge descriptions by total.
[[nodiscard]] std::vector<Finding> BuildFindings(const ResultTables& tables,
                                                 const FileChargeFacts& facts,
                                                 const StoreWeights& weightsBefore,
                                                 const std::vector<EarlierBilling>& earlier,
                                                 const FindingThresholds& thresholds);
// The same with the shipments' findings built already.
[[nodiscard]] std::vector<Finding> BuildFindings(const ResultTables& tables,
                                                 const FileChargeFacts& facts,
                                                 ShipmentFindings shipments,
                                                 const std::vector<EarlierBilling>& earlier);

// The findings that point at something to act on: all but the charge descriptions.
[[nodiscard]] int64_t CountActionable(const std::vector<Finding>& findings);

// Money as a reader sees it in a line of evidence: 1234.5 gives 1,234.50; -3.2 gives -3.20;
// rounded to the cent, halves away from zero, as the cost report rounds.
std::string EvidenceMoney(Currency amount);

}  // namespace tarnvale
