#include "reconcile/ResultRows.h"

namespace tarnvale {

namespace {

void Cut(ShortText& text, size_t width) {
    if (text.size() > width) text.resize(width);
}

template <class Row>
void FitCommonWidths(Row& row) {
    Cut(row.AcctNbr, 10);
    Cut(row.InvNbr, 20);
    Cut(row.TrackNbr, 30);
    Cut(row.Type, 5);
    Cut(row.Zone, 5);
    Cut(row.Customer, 50);
    Cut(row.Address1, 70);
    Cut(row.Address2, 70);
    Cut(row.City, 30);
    Cut(row.State, 3);
    Cut(row.ZipCode, 10);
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
