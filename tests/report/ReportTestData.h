/*
 * Builds made-up result rows and report inputs, all dated 2009-03-05, for the report tests and
 * benchmark. Shipment and Adjustment fill every field of one row from a few money amounts and
 * derive the dependent totals. Inputs wraps a table set with a fixed company, US regional settings
 * and the moment Moment(14, 7). FillShipments adds many varied shipments to a table set's mdsUPS.
 */
#pragma once

// Result tables made up for the report's tests and benchmark.

#include <string>

#include "report/CostReport.h"

namespace tarnvale::test {

inline Currency Cents(int64_t cents) {
    return Currency::FromCents(cents);
}

// A shipment row; money in cents, Diff worked out as OrderCost - Charge.
inline ShipmentRow Shipment(int32_t orderNbr, std::string acct, std::string track,
                            int64_t chargeCents, int64_t orderCostCents,
                            std::string customer = "Jane Doe",
                            std::string location = "Anytown, OH  12345") {
    ShipmentRow row;
    row.OrderNbr = orderNbr;
    row.AcctNbr = std::move(acct);
    row.TrackNbr = std::move(track);
    row.PickupDate = *CivilDate::FromYmd(2009, 3, 5);
    row.InvDate = row.PickupDate;
    row.Type = "O";
    row.Weight = 2.5;
    row.Charge = Cents(chargeCents);
    row.Credit = Cents(-100);
    // Credit is fixed at -1.00, so Quote is always the charge plus 1.00: a 100-cent charge quotes
    // 2.00.
    row.Quote = row.Charge - row.Credit;
    row.OrderCost = Cents(orderCostCents);
    row.Diff = row.OrderCost - row.Charge;
    row.Customer = std::move(customer);
    row.Location = std::move(location);
    return row;
}

inline AdjustmentRow Adjustment(int32_t orderNbr, std::string track, int64_t adjmntCents,
                                int64_t orderCostCents) {
    AdjustmentRow row;
    row.OrderNbr = orderNbr;
    row.AcctNbr = "12345A";
    row.TrackNbr = std::move(track);
    row.PickupDate = *CivilDate::FromYmd(2009, 3, 5);
    row.Type = "A";
    row.Adjmnt = Cents(adjmntCents);
    row.OrderCost = Cents(orderCostCents);
    // The adjusted cost adds the adjustment to the order cost: an adjustment of -300 cents on 8
    // cents gives -2.92.
    row.AdjmntCost = row.OrderCost + row.Adjmnt;
    row.Customer = "Adjusted Customer";
    row.Location = "Springfield, IL  62701";
    return row;
}

inline LocalMoment Moment(int hour, int minute) {
    return LocalMoment{*CivilDate::FromYmd(2009, 3, 5), hour, minute, 0};
}

inline ReportInputs Inputs(const ResultTables& tables, FileKind kind = FileKind::BillingCenter) {
    return ReportInputs{tables, "Sample Shop", kind, RegionalSettings::UnitedStates(),
                        Moment(14, 7)};
}

// `count` shipments spread over `accounts` accounts, with a long customer name every
// seventh row so that some rows grow.
inline void FillShipments(ResultTables& tables, int count, int accounts) {
    for (int i = 0; i < count; ++i) {
        std::string customer = i % 7 == 3 ? "Northwestern Regional Distribution Warehouse Company"
                                          : "Customer " + std::to_string(i);
        // Account indexes rise in contiguous blocks: 600 rows over 4 accounts put rows 0 to 149 in
        // ACCT0 and rows 450 to 599 in ACCT3. The LL factors keep the products in 64 bits, so
        // charges stay between 5.00 and 604.99.
        tables.mdsUPS.Add(Shipment(1000 + i, "ACCT" + std::to_string(i * accounts / count),
                                   "1Z999AA1" + std::to_string(10000000 + i),
                                   500 + (i * 7919LL) % 60000, 400 + (i * 104729LL) % 65000,
                                   customer));
    }
}

}  // namespace tarnvale::test
