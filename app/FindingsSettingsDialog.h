#pragma once

#include <QDialog>

#include "reconcile/Findings.h"

class QDoubleSpinBox;

namespace tarnvale {

// The findings thresholds, as the command line's --weight-min-lb, --weight-min-percent,
// --above-quote-min and --above-quote-percent set them, for the user to change.
class FindingsSettingsDialog final : public QDialog {
  public:
    FindingsSettingsDialog(const FindingThresholds& thresholds, QWidget* parent);
    // What the fields hold now.
    FindingThresholds Thresholds() const;

  private:
    void Show(const FindingThresholds& thresholds);
    QDoubleSpinBox* weightMinLb_ = nullptr;
    QDoubleSpinBox* weightMinPercent_ = nullptr;
    QDoubleSpinBox* aboveQuoteMin_ = nullptr;
    QDoubleSpinBox* aboveQuotePercent_ = nullptr;
};

}  // namespace tarnvale
