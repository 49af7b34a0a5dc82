#pragma once

#include <QPushButton>

namespace tarnvale {

// A push button with its picture above its caption (QPushButton puts it beside), so that the
// footer's buttons keep the default and cancel roles only push buttons have.
class PictureButton final : public QPushButton {
  public:
    PictureButton(const QString& caption, const QPixmap& picture, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
};

}  // namespace tarnvale
