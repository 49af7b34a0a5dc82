#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "import/CivilDate.h"
#include "import/Currency.h"

namespace tarnvale {

// A row of mdsUPS, mdsMiss or mdsRtns (the returns table leaves Weight unused). Texts are
// Windows-1252, cut to their column widths when the row is stored.
struct ShipmentRow {
    int32_t OrderNbr = -1;  // the store's NumericKey, -1 when the store does not know it
    std::string AcctNbr;    // 10
    std::string InvNbr;     // 20
    CivilDate InvDate;
    std::string TrackNbr;  // 30
    CivilDate PickupDate;
    std::string Type;   // 5
    std::string Zone;   // 5
    double Weight = 0;  // pounds
    Currency Quote;
    Currency Credit;
    Currency Charge;
    Currency OrderCost;    // the store's cost, read before this run wrote anything
    Currency Diff;         // OrderCost - Charge
    std::string Customer;  // 50
    std::string Address1;  // 70
    std::string Address2;  // 70
    std::string City;      // 30
    std::string State;     // 3
    std::string ZipCode;   // 10
    std::string Location;  // 100

    void FitWidths();
};

// A row of mdsAdjmnts.
struct AdjustmentRow {
    int32_t OrderNbr = -1;
    std::string AcctNbr;
    std::string InvNbr;
    CivilDate InvDate;
    std::string TrackNbr;
    CivilDate PickupDate;
    std::string Type;
    std::string Zone;
    Currency Adjmnt;      // positive: an added charge; negative: a credit
    Currency OrderCost;   // the cost the adjustment applies to
    Currency AdjmntCost;  // OrderCost + Adjmnt
    std::string Customer;
    std::string Address1;
    std::string Address2;
    std::string City;
    std::string State;
    std::string ZipCode;
    std::string Location;

    // The calculated order number: none when the store does not know the tracking number.
    std::optional<int32_t> OrdNbr() const {
        return OrderNbr == -1 ? std::nullopt : std::optional<int32_t>(OrderNbr);
    }
    void FitWidths();
};

}  // namespace tarnvale
