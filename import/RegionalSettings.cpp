/*
 * Builds RegionalSettings from a QLocale, keeping a default wherever the locale's value does not
 * fit a single byte, and formats counts with the thousands separator.
 */
#include "import/RegionalSettings.h"

#include <QLocale>

namespace tarnvale {

RegionalSettings RegionalSettings::FromLocale(const QLocale& locale) {
    RegionalSettings settings;
    const QString decimal = locale.decimalPoint();
    // A decimal point of several characters, or one above 255, leaves the default '.'.
    if (decimal.size() == 1 && decimal[0].unicode() < 256) {
        settings.decimalSeparator = static_cast<char>(decimal[0].unicode());
    }
    const QString group = locale.groupSeparator();
    settings.thousandsSeparator = group.isEmpty() ? "," : group.toStdString();
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    settings.shortDateFormat = format.toStdString();
    // The separator is the format's first ASCII character that is not a letter, a space or an
    // apostrophe, so "dd.MM.yyyy" gives '.'. If there is none, '/' stays.
    for (QChar c : format) {
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\'') && c.unicode() < 128) {
            settings.dateSeparator = static_cast<char>(c.unicode());
            break;
        }
    }
    for (int month = 1; month <= 12; ++month) {
        settings.shortMonthNames[month - 1] =
            locale.monthName(month, QLocale::ShortFormat).toStdString();
    }
    return settings;
}

RegionalSettings RegionalSettings::FromSystem() {
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) return UnitedStates();
    return FromLocale(locale);
}

std::string FormatCount(int64_t value, const RegionalSettings& regional) {
    const bool negative = value < 0;
    // Negating INT64_MIN would overflow; -(value + 1) + 1ull reaches its magnitude in unsigned
    // arithmetic.
    std::string digits = std::to_string(negative ? -(value + 1) + 1ull : uint64_t(value));
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * regional.thousandsSeparator.size() + 1);
    if (negative) out.push_back('-');
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits left: "1234567"
        // takes one at i = 1 and at i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += regional.thousandsSeparator;
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace tarnvale
