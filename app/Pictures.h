#pragma once

#include <QPixmap>

namespace tarnvale {

// The window's pictures, drawn here at the size they are shown and at the screen's pixel ratio
// so that they stay crisp. Sizes are in device-independent pixels.
QPixmap HeaderPicture(qreal pixelRatio);   // 96 x 64: an invoice beside a parcel and the store
QPixmap InfoSign(qreal pixelRatio);        // 32 x 32
QPixmap FooterEmblem(qreal pixelRatio);    // 150 x 40: the product's emblem and name
QPixmap UpdatePicture(qreal pixelRatio);   // 24 x 24: two turning arrows
QPixmap CancelPicture(qreal pixelRatio);   // 24 x 24: a cross
QPixmap DonePicture(qreal pixelRatio);     // 24 x 24: a tick
QPixmap ReportPicture(qreal pixelRatio);   // 24 x 24: the report's page
QPixmap HistoryPicture(qreal pixelRatio);  // 24 x 24: a clock with an arrow turning back

}  // namespace tarnvale
