#include "reconcile/ResultRows.h"

namespace tarnvale {

namespace {

// The texts of fixed width cut themselves as they are assigned; these may be longer.
void Cut(ShortText& text, size_t width) {
    if (text.size() > width) text.resize(width);
}

template <class Row>
void FitCommonWidths(Row& row) {
    Cut(row.Customer, 50);
    Cut(row.Address1, 70);
    Cut(row.Address2, 70);
    Cut(row.City, 30);
    Cut(row.Location, 100);
}

}  // namespace

void ShipmentRow::FitWidths() {
    FitCommonWidths(*this);
}
void AdjustmentRow::FitWidths() {
    FitCommonWidths(*this);
}

}  // namespace tarnvale
