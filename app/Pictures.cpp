/*
 * Draws the window's pictures by hand with QPainter onto transparent pixmaps, so that none has to
 * ship as an image file. Each public function follows the same order: Canvas makes a pixmap for
 * the caller's pixel ratio, Smooth turns on antialiasing, and then shapes are drawn in logical
 * units. HeaderPicture and FooterEmblem are built from the shared helpers DrawParcel, DrawInvoice
 * and DrawDrum, and every picture takes its colours from the file's constants. Shapes drawn later
 * cover earlier ones, so the order of the calls sets which part lies in front.
 */
#include "app/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tarnvale {

namespace {

const QColor kBrown(0x7a, 0x4e, 0x2d);
const QColor kCardboard(0xc8, 0x9b, 0x64);
const QColor kGold(0xf2, 0xb7, 0x05);
const QColor kBlue(0x1f, 0x5f, 0xa8);
const QColor kGreen(0x2e, 0x8b, 0x3a);
const QColor kRed(0xc0, 0x2b, 0x2b);

// A transparent canvas of logical size w x h at the given pixel ratio, with a painter on it.
QPixmap Canvas(int w, int h, qreal ratio) {
    // The pixel size is the logical size times the ratio, rounded: 24 units at ratio 1.5 give 36
    // pixels. Setting the device pixel ratio lets painters and layouts still see 24 units.
    QPixmap pixmap(QSize(qRound(w * ratio), qRound(h * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before anything is
    // drawn.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// A parcel seen from the front-left: front face, side face and lid, with the tape band.
void DrawParcel(QPainter& p, QRectF front, qreal depth) {
    // The side and lid are the front's edges moved by (depth, -0.6 × depth). With depth 10, the
    // back corners lie 10 units right of and 6 units above the front ones.
    const QPolygonF side({front.topRight(), front.topRight() + QPointF(depth, -depth * 0.6),
                          front.bottomRight() + QPointF(depth, -depth * 0.6), front.bottomRight()});
    const QPolygonF lid({front.topLeft(), front.topLeft() + QPointF(depth, -depth * 0.6),
                         front.topRight() + QPointF(depth, -depth * 0.6), front.topRight()});
    p.setPen(QPen(kBrown, 1.2));
    p.setBrush(kCardboard);
    // The front, side and lid are filled in one cardboard colour at three shades, which gives the
    // box its depth. The band is drawn last, without a pen, so it lies over the front's outline.
    p.drawRect(front);
    p.setBrush(kCardboard.darker(115));
    p.drawPolygon(side);
    p.setBrush(kCardboard.lighter(112));
    p.drawPolygon(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    // The band is 16% of the front's width: the header's 34-unit front gets a band 5.44 wide,
    // centred on the front.
    const qreal band = front.width() * 0.16;
    p.drawRect(QRectF(front.center().x() - band / 2, front.top(), band, front.height()));
}

// A sheet of the carrier's bill: a white page with ruled lines and a dollar total.
void DrawInvoice(QPainter& p, QRectF page) {
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.0));
    p.setBrush(Qt::white);
    p.drawRect(page);
    p.setPen(QPen(QColor(0xa0, 0xa8, 0xb8), 1.0));
    // The five ruled lines start 8 units below the top, 6 units apart. Odd-numbered lines stop 10
    // units short of the right edge and the others 4, so the lines look like uneven text.
    for (int i = 0; i < 5; ++i) {
        const qreal y = page.top() + 8 + i * 6;
        p.drawLine(QPointF(page.left() + 4, y), QPointF(page.right() - (i % 2 ? 10 : 4), y));
    }
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(kGreen);
    // The text box is the bottom 15 units of the page, less 3 units on the right. This puts the
    // sign in the lower right corner, inside the border.
    p.drawText(QRectF(page.left(), page.bottom() - 15, page.width() - 3, 14),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("$"));
}

// The store as a database drum.
void DrawDrum(QPainter& p, QRectF body) {
    // Each cap's ellipse is 22% of the body's height: the header's 36-unit drum gets caps 7.92
    // high.
    const qreal cap = body.height() * 0.22;
    QLinearGradient shade(body.topLeft(), body.topRight());
    shade.setColorAt(0, kBlue.lighter(140));
    shade.setColorAt(1, kBlue);
    QPainterPath path;
    path.moveTo(body.left(), body.top() + cap / 2);
    path.lineTo(body.left(), body.bottom() - cap / 2);
    // The arc starts at 180 degrees and sweeps 180 degrees, tracing the lower half of the bottom
    // cap from left to right. Filling the path closes it across the top.
    path.arcTo(QRectF(body.left(), body.bottom() - cap, body.width(), cap), 180, 180);
    path.lineTo(body.right(), body.top() + cap / 2);
    p.setPen(QPen(kBlue.darker(130), 1.0));
    p.setBrush(shade);
    p.drawPath(path);
    p.setBrush(kBlue.lighter(160));
    // The top cap is drawn after the body, so its ellipse covers the body's open upper edge.
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), cap));
}

}  // namespace

QPixmap HeaderPicture(qreal ratio) {
    QPixmap pixmap = Canvas(96, 64, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    DrawInvoice(p, QRectF(2.5, 4.5, 30, 40));
    // The parcel is drawn after the bill and overlaps its lower right part, so it stands in front
    // of the bill.
    DrawParcel(p, QRectF(14.5, 30.5, 34, 28), 10);
    // The arrow from the bill to the store.
    p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(56, 32), QPointF(68, 32));
    p.drawPolyline(QPolygonF({QPointF(64, 27), QPointF(69, 32), QPointF(64, 37)}));
    DrawDrum(p, QRectF(73.5, 14.5, 20, 36));
    return pixmap;
}

QPixmap InfoSign(qreal ratio) {
    QPixmap pixmap = Canvas(32, 32, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    // The gradient's centre lies above and left of the disc's centre at (16, 16), so the lighter
    // blue appears as a highlight in the upper left.
    QRadialGradient shade(QPointF(12, 10), 20);
    shade.setColorAt(0, kBlue.lighter(150));
    shade.setColorAt(1, kBlue);
    p.setPen(QPen(kBlue.darker(140), 1));
    p.setBrush(shade);
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 6.5, 4.5, 4.5));
    p.drawRoundedRect(QRectF(14, 13, 4.5, 13), 1.2, 1.2);
    return pixmap;
}

QPixmap FooterEmblem(qreal ratio) {
    QPixmap pixmap = Canvas(150, 40, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    DrawParcel(p, QRectF(2.5, 12.5, 24, 24), 8);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(17);
    p.setFont(font);
    p.setPen(kBrown);
    // The name takes the upper 22 units beside the parcel, and the smaller spaced caption takes
    // the 16 units below it.
    p.drawText(QRectF(40, 2, 110, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tarnvale"));
    font.setBold(false);
    font.setPixelSize(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(font);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(QRectF(40, 22, 110, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("STANDARD"));
    return pixmap;
}

QPixmap UpdatePicture(qreal ratio) {
    QPixmap pixmap = Canvas(24, 24, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    p.setPen(QPen(kGreen, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF ring(4, 4, 16, 16);
    // Qt gives arc angles in sixteenths of a degree. These arcs cover 30 to 180 degrees and 210 to
    // 360 degrees, leaving gaps at the left and right where the arrow heads go.
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    // Arrow heads at the ends of the two arcs, turning clockwise.
    p.drawPolyline(QPolygonF({QPointF(1.5, 9.5), QPointF(4, 12.5), QPointF(7, 10)}));
    p.drawPolyline(QPolygonF({QPointF(22.5, 14.5), QPointF(20, 11.5), QPointF(17, 14)}));
    return pixmap;
}

QPixmap CancelPicture(qreal ratio) {
    QPixmap pixmap = Canvas(24, 24, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    p.setPen(QPen(kRed, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
    return pixmap;
}

QPixmap DonePicture(qreal ratio) {
    QPixmap pixmap = Canvas(24, 24, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    p.setPen(QPen(kGreen, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(4.5, 12.5), QPointF(10, 18), QPointF(20, 6)}));
    return pixmap;
}

QPixmap ReportPicture(qreal ratio) {
    QPixmap pixmap = Canvas(24, 24, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    // A page with its top right corner folded over, and the report's ruled lines.
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(4.5, 1.5), QPointF(14.5, 1.5), QPointF(19.5, 6.5),
                             QPointF(19.5, 22.5), QPointF(4.5, 22.5)}));
    // This second outline draws the fold's crease inside the cut corner.
    p.drawPolyline(QPolygonF({QPointF(14.5, 1.5), QPointF(14.5, 6.5), QPointF(19.5, 6.5)}));
    p.setPen(QPen(kBlue, 1.6));
    for (const qreal y : {10.5, 14.0, 17.5})
        p.drawLine(QPointF(7.5, y), QPointF(16.5, y));
    return pixmap;
}

QPixmap HistoryPicture(qreal ratio) {
    QPixmap pixmap = Canvas(24, 24, ratio);
    QPainter p(&pixmap);
    Smooth(p);
    // A clock face with its hands at ten past ten...
    p.setPen(QPen(kBlue, 1.6));
    p.setBrush(Qt::white);
    const QRectF face(4, 4, 16, 16);
    p.drawEllipse(face);
    p.setPen(QPen(kBlue, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(face.center(), face.center() + QPointF(0, -5.5));
    p.drawLine(face.center(), face.center() + QPointF(4, 1.5));
    // ...and an arrow round its left side, turning back.
    p.setPen(QPen(kBrown, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The arc runs from 100 to 210 degrees, over the left side of the clock. The arrow head below
    // sits at its lower end.
    p.drawArc(QRectF(1.5, 1.5, 21, 21), 100 * 16, 110 * 16);
    p.drawPolyline(QPolygonF({QPointF(0.8, 15), QPointF(3, 18.8), QPointF(6.5, 16.5)}));
    return pixmap;
}

}  // namespace tarnvale
