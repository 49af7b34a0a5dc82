#include "import/CarrierReaders.h"
#include "import/ChargeLineLoop.h"
#include "import/FieldSplit.h"
#include "import/StripQuotes.h"

namespace tarnvale {

void AssignAnalysisToolField(std::string_view text, int number, RawFields& fields) {
    // An unused field number leaves its column as the reset in the splitter left it, which is
    // empty.
    auto set = [&](RawColumn column) { fields[static_cast<size_t>(column)] = text; };
    switch (number) {
        case 2: set(RawColumn::AcctNbr); break;
        case 5: set(RawColumn::InvDate); break;  // the date stands before the number here
        case 6: set(RawColumn::InvNbr); break;
        case 12: set(RawColumn::PickupDate); break;
        case 21: set(RawColumn::TrackNbr); break;
        case 27: set(RawColumn::Weight); break;
        case 34: set(RawColumn::Zone); break;
        case 35: set(RawColumn::Type); break;
        case 45: set(RawColumn::ChargeCode); break;
        case 46: set(RawColumn::ChargeName); break;
        case 49: set(RawColumn::Quote); break;
        case 52: set(RawColumn::Credit); break;
        case 53: set(RawColumn::Charge); break;
        case 76: set(RawColumn::Customer); break;
        case 77: set(RawColumn::Address1); break;
        case 78: set(RawColumn::Address2); break;
        case 79: set(RawColumn::City); break;
        case 80: set(RawColumn::State); break;
        case 81: set(RawColumn::ZipCode); break;
        default: break;
    }
}

void SplitAnalysisToolLine(std::string_view line, RawFields& fields, std::string& scratch) {
    // Resetting first means a line with fewer fields leaves the missing columns empty instead of
    // holding the previous line's views.
    fields = RawFields{};
    std::string_view rest = StripQuotes(line, scratch);
    // Later fields are never stored.
    SplitFields(rest, ',', 81, [&](std::string_view field, int number) {
        AssignAnalysisToolField(field, number, fields);
    });
}

void ReadAnalysisToolFile(const std::string& path, FileLines& lines, RawChargeTable& table,
                          ProgressSink& progress) {
    std::string scratch;
    // There is no header line to skip. The single scratch string is reused for each line, so
    // fields stay valid only until the next split.
    ReadChargeLines(path, 1, lines, table, progress, [&](std::string_view line, RawFields& fields) {
        SplitAnalysisToolLine(line, fields, scratch);
        return true;  // every line is a row
    });
}

}  // namespace tarnvale
