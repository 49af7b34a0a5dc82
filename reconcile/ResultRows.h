#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "reconcile/FixedText.h"
#include "reconcile/ShortText.h"

#include "import/CivilDate.h"
#include "import/Currency.h"

namespace tarnvale {

// A row of mdsUPS, mdsMiss or mdsRtns (the returns table leaves Weight unused). Texts are
// Windows-1252, cut to their column widths when the row is stored.
struct ShipmentRow {
    int64_t OrderNbr =
        -1;  // the store's NumericKey, read whole; -1 when the store does not know it
    FixedText<10> AcctNbr;
    FixedText<20> InvNbr;
    CivilDate InvDate;
    FixedText<30> TrackNbr;
    CivilDate PickupDate;
    FixedText<5> Type;
    FixedText<5> Zone;
    double Weight = 0;  // pounds
    Currency Quote;
    Currency Credit;
    Currency Charge;
    Currency OrderCost;  // the store's cost, read before this run wrote anything
    Currency Diff;       // OrderCost - Charge
    ShortText Customer;  // 50
    ShortText Address1;  // 70
    ShortText Address2;  // 70
    ShortText City;      // 30
    FixedText<3> State;
    FixedText<10> ZipCode;
    ShortText Location;  // 100

    void FitWidths();
};

// A row of mdsAdjmnts.
struct AdjustmentRow {
    int64_t OrderNbr = -1;
    FixedText<10> AcctNbr;
    FixedText<20> InvNbr;
    CivilDate InvDate;
    FixedText<30> TrackNbr;
    CivilDate PickupDate;
    FixedText<5> Type;
    FixedText<5> Zone;
    Currency Adjmnt;      // positive: an added charge; negative: a credit
    Currency OrderCost;   // the cost the adjustment applies to
    Currency AdjmntCost;  // OrderCost + Adjmnt
    ShortText Customer;
    ShortText Address1;
    ShortText Address2;
    ShortText City;
    FixedText<3> State;
    FixedText<10> ZipCode;
    ShortText Location;

    // The calculated order number: none when the store does not know the tracking number.
    std::optional<int64_t> OrdNbr() const {
        return OrderNbr == -1 ? std::nullopt : std::optional<int64_t>(OrderNbr);
    }
    void FitWidths();
};

}  // namespace tarnvale
