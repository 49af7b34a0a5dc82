/*
 * Builds a dialog with four number fields for the findings thresholds: two for weight and two for
 * charges above the quote. The constructor makes the fields through Field, wires OK, Cancel and
 * Restore defaults, and fills the fields from the given thresholds through Show. Thresholds reads
 * the fields back and turns the percent fields into shares. Restore defaults only refills the
 * fields from a default FindingThresholds and leaves the dialog open.
 */
#include "app/FindingsSettingsDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnvale {

namespace {

// Each field is owned by the parent widget. Its range of 0 to 1e9 keeps values at 0 or more, the
// same rule Threshold enforces on the command line.
QDoubleSpinBox* Field(QWidget* parent, const char* name, int decimals, const QString& suffix) {
    auto* field = new QDoubleSpinBox(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setDecimals(decimals);
    field->setRange(0, 1e9);
    field->setSuffix(suffix);
    field->setAlignment(Qt::AlignRight);
    return field;
}

}  // namespace

FindingsSettingsDialog::FindingsSettingsDialog(const FindingThresholds& thresholds, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FindingsSettingsDialog"));
    setWindowTitle(QStringLiteral("Findings thresholds - Tarnvale Standard"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("When a difference between the invoice and the store "
                                            "counts as a finding:"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    // The lb and amount fields show two decimals and the percent fields one, which sets how finely
    // each value can be shown and typed.
    weightMinLb_ = Field(this, "spnWeightMinLb", 2, QStringLiteral(" lb"));
    weightMinPercent_ = Field(this, "spnWeightMinPercent", 1, QStringLiteral(" %"));
    aboveQuoteMin_ = Field(this, "spnAboveQuoteMin", 2, QString());
    aboveQuotePercent_ = Field(this, "spnAboveQuotePercent", 1, QStringLiteral(" %"));
    form->addRow(QStringLiteral("Weight billed above the store's by at least:"), weightMinLb_);
    form->addRow(QStringLiteral("and by at least:"), weightMinPercent_);
    form->addRow(QStringLiteral("Charge above the quote by more than:"), aboveQuoteMin_);
    form->addRow(QStringLiteral("and by more than (of the quote):"), aboveQuotePercent_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { Show(FindingThresholds{}); });
    layout->addWidget(buttons);
    // Show needs all four fields, so it is called last, once they exist.
    Show(thresholds);
}

void FindingsSettingsDialog::Show(const FindingThresholds& thresholds) {
    weightMinLb_->setValue(thresholds.weightMinPounds);
    // A share is shown as a percent, so 0.1 shows as 10.0 %. With one decimal, a share of 0.1234
    // shows as 12.3 % and reads back as 0.123.
    weightMinPercent_->setValue(thresholds.weightMinShare * 100);
    aboveQuoteMin_->setValue(thresholds.aboveQuoteMin.ToDouble());
    aboveQuotePercent_->setValue(thresholds.aboveQuoteShare * 100);
}

FindingThresholds FindingsSettingsDialog::Thresholds() const {
    FindingThresholds thresholds;
    thresholds.weightMinPounds = weightMinLb_->value();
    // The percent is divided by 100 again, so a field holding 20 % gives a share of 0.2.
    thresholds.weightMinShare = weightMinPercent_->value() / 100;
    // The field holds at most 1e9 with two decimals, which is always a valid amount.
    thresholds.aboveQuoteMin =
        Currency::FromDouble(aboveQuoteMin_->value()).value_or(thresholds.aboveQuoteMin);
    thresholds.aboveQuoteShare = aboveQuotePercent_->value() / 100;
    return thresholds;
}

}  // namespace tarnvale
