#include "import/CarrierReaders.h"
#include "import/ChargeLineLoop.h"
#include "import/FieldSplit.h"
#include "import/StripQuotes.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

constexpr size_t kFirstChargeLine = 4;  // 1-based

}  // namespace

void AssignBillingCenterField(std::string_view text, int number, RawFields& fields) {
    auto set = [&](RawColumn column, std::string_view value) {
        fields[static_cast<size_t>(column)] = value;
    };
    switch (number) {
        case 1: set(RawColumn::AcctNbr, text); break;
        case 2: set(RawColumn::InvNbr, text); break;
        case 3: set(RawColumn::InvDate, text); break;
        case 5: set(RawColumn::TrackNbr, text); break;
        case 10: set(RawColumn::Weight, text); break;
        case 11: set(RawColumn::Zone, text); break;
        case 12: set(RawColumn::ChargeName, text); break;
        case 13: set(RawColumn::PickupDate, text); break;
        case 20: set(RawColumn::Customer, text); break;
        case 22: set(RawColumn::Address1, text); break;
        case 23: set(RawColumn::City, text); break;
        case 24: set(RawColumn::State, text); break;
        case 25: set(RawColumn::ZipCode, text); break;
        case 28: set(RawColumn::Charge, text); break;
        case 29: set(RawColumn::Credit, text); break;
        case 30: set(RawColumn::Type, text.substr(0, 1)); break;  // the type's first letter
        default: break;
    }
}

void SplitBillingCenterLine(std::string_view line, FieldDelimiter delimiter, RawFields& fields,
                            std::string& scratch) {
    fields = RawFields{};
    // Trimming must not eat tabs of a tab-separated line, or its fields would renumber.
    std::string_view rest = StripQuotes(line, scratch, delimiter == FieldDelimiter::Tab);
    if (delimiter == FieldDelimiter::None) {
        AssignBillingCenterField(rest, 1, fields);
        return;
    }
    // Later fields are never stored.
    SplitFields(rest, delimiter == FieldDelimiter::Tab ? '\t' : ',', 30,
                [&](std::string_view field, int number) {
                    AssignBillingCenterField(field, number, fields);
                });
}

namespace {

// A charge line's tracking number, trimmed, begins with "1Z" (digit one, capital Z).
bool Begins1Z(std::string_view trackNbr) {
    const std::string_view track = TrimControl(trackNbr);
    return track.size() >= 2 && track[0] == '1' && track[1] == 'Z';
}

}  // namespace

void ReadBillingCenterFile(const std::string& path, FieldDelimiter delimiter, FileLines& lines,
                           RawChargeTable& table, ProgressSink& progress) {
    std::string scratch;
    ReadChargeLines(path, kFirstChargeLine, lines, table, progress,
                    [&](std::string_view line, RawFields& fields) {
                        SplitBillingCenterLine(line, delimiter, fields, scratch);
                        // Only rows whose stored tracking number, trimmed, begins with "1Z" are
                        // kept; the others are dropped as they come, so a file of many other
                        // lines costs no memory for them.
                        const auto track = static_cast<size_t>(RawColumn::TrackNbr);
                        return Begins1Z(fields[track].substr(0, kRawColumnWidths[track]));
                    });
    progress.ProcessEvents();
}

}  // namespace tarnvale
