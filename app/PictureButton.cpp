/*
 * Draws a push button with its picture centred above its caption. sizeHint makes room for both
 * plus padding, and paintEvent draws the style's bevel first, then the picture, the caption and,
 * when focused, a focus frame over it.
 */
#include "app/PictureButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tarnvale {

namespace {
constexpr int kPadding = 6;  // in pixels, around and between picture and caption
}

PictureButton::PictureButton(const QString& caption, const QPixmap& picture, QWidget* parent)
    : QPushButton(caption, parent), picture_(picture) {}

QSize PictureButton::sizeHint() const {
    const QSize picture = picture_.deviceIndependentSize().toSize();
    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    // The width is at least 56 pixels. For example, a 32×32 picture with a 40×16 caption gives
    // max(32, 40, 56) + 12 = 68 wide and 32 + 16 + 18 = 66 high.
    const int width = std::max({picture.width(), caption.width(), 56}) + 2 * kPadding;
    return {width, picture.height() + caption.height() + 3 * kPadding};
}

void PictureButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QSize picture = picture_.deviceIndependentSize().toSize();
    const int captionHeight = fontMetrics().height();
    // Centres the picture, the gap and the caption as one block. In the 66-high example: (66 − 32
    // − 16 − 6) / 2 = 6.
    const int top = (height() - picture.height() - captionHeight - kPadding) / 2;
    const QRect pictureRect((width() - picture.width()) / 2, top, picture.width(),
                            picture.height());
    if (isEnabled()) {
        painter.drawPixmap(pictureRect, picture_);
    } else {
        // The style's disabled version of the picture, so it greys along with the caption.
        painter.drawPixmap(pictureRect,
                           style()->generatedIconPixmap(QIcon::Disabled, picture_, &option));
    }
    // bottom() is the picture's last row, so adding 1 and kPadding leaves exactly the padding gap.
    const QRect captionRect(0, pictureRect.bottom() + 1 + kPadding, width(), captionHeight);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(captionRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic,
                     text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace tarnvale
