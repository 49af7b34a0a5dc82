// ParseMoney, ParseNumber and ParseFileDate under a few locales and every file kind.
// The first byte picks the locale and the kind; the rest is the text.
#include <QLocale>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "import/Conversions.h"
#include "import/Errors.h"
#include "store/SqlLiterals.h"

using namespace tarnvale;
using tarnvale::fuzz::Check;

namespace {

const std::vector<RegionalSettings>& Locales() {
    static const std::vector<RegionalSettings> locales = [] {
        std::vector<RegionalSettings> all{RegionalSettings::UnitedStates()};
        for (const char* name : {"de_DE", "fr_FR", "en_GB", "ja_JP", "sv_SE", "nl_NL"}) {
            all.push_back(RegionalSettings::FromLocale(QLocale(QString::fromLatin1(name))));
        }
        return all;
    }();
    return locales;
}

void CheckMoneyAgreesWithNumber(std::string_view text, const ConversionContext& context) {
    std::optional<Currency> money;
    std::optional<double> number;
    try {
        money = ParseMoney(text, context);
    } catch (const ConversionError&) {
    }
    try {
        number = ParseNumber(text, context);
    } catch (const ConversionError&) {
    }
    // Both read the same shape; money may only fail further for a value out of its range.
    if (number && !money) Check(std::fabs(*number) >= 9.2e14, "money refused a small number");
    if (money) {
        Check(number.has_value() || text.empty(), "money read a text that number refused");
        if (number) {
            const double fromMoney = money->ToDouble();
            const double tolerance = 0.5e-4 + std::fabs(*number) * 1e-12;
            Check(std::fabs(fromMoney - *number) <= tolerance, "money and number disagree");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& locales = Locales();
    ConversionContext context;
    context.regional = locales[data[0] % locales.size()];
    context.kind = static_cast<FileKind>((data[0] / locales.size()) % 3);
    context.today = *CivilDate::FromYmd(2010, 7, 4);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    CheckMoneyAgreesWithNumber(text, context);

    try {
        const CivilDate date = ParseFileDate(text, context);
        int year, month, day;
        date.ToYmd(year, month, day);
        Check(year >= 1 && year <= 9999, "date outside years 1 to 9999");
        // A date the program writes in the short form reads back as itself.
        const std::string shortForm = FormatShortDate(date, context.regional);
        const std::optional<CivilDate> back = ParseShortDate(shortForm, context.regional, 2010);
        Check(back.has_value() && *back == date, "short date does not read back");
    } catch (const ConversionError&) {
    }
    return 0;
}
