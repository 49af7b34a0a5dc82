#include <algorithm>

#include "import/CarrierReaders.h"
#include "import/ChargeLineLoop.h"

namespace tarnvale {

namespace {

constexpr size_t kFirstChargeLine = 6;  // 1-based
constexpr size_t kLastFieldWidth = 10;

RawColumn* MailInnovationsColumn(int number) {
    static RawColumn columns[] = {RawColumn::PickupDate, RawColumn::InvDate,    RawColumn::TrackNbr,
                                  RawColumn::Weight,     RawColumn::WeightType, RawColumn::ZipCode,
                                  RawColumn::Charge,     RawColumn::Quote,      RawColumn::Credit};
    switch (number) {
        case 1: return &columns[0];
        case 2: return &columns[1];
        case 4: return &columns[2];
        case 9: return &columns[3];
        case 10: return &columns[4];
        case 11: return &columns[5];
        case 14: return &columns[6];
        case 15: return &columns[7];
        case 16: return &columns[8];
        default: return nullptr;
    }
}

// Removes the quote marks of a field; the rest stays as it was, blanks included.
void AssignMailInnovationsField(std::string_view text, int number, RawFields& fields,
                                MailInnovationsScratch& scratch) {
    const RawColumn* column = MailInnovationsColumn(number);
    if (column == nullptr) return;
    const auto index = static_cast<size_t>(*column);
    if (text.find('"') == std::string_view::npos) {
        fields[index] = text;
        return;
    }
    std::string& out = scratch.unquoted[index];
    out.clear();
    for (char c : text) {
        if (c != '"') out.push_back(c);
    }
    fields[index] = out;
}

// The position just past the quote that closes the one at open, or npos when it has no
// partner (a lone mark is an ordinary character).
size_t ClosingQuote(std::string_view text, size_t open) {
    return text.find('"', open + 1);
}

}  // namespace

void SplitMailInnovationsLine(std::string_view line, RawFields& fields,
                              MailInnovationsScratch& scratch) {
    fields = RawFields{};
    std::string_view rest = line;  // no trimming, no removal of quoted stretches
    int number = 0;
    while (true) {
        ++number;
        // A comma between a pair of quote marks belongs to the field.
        size_t comma = std::string_view::npos;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == ',') {
                comma = i;
                break;
            }
            if (rest[i] == '"') {
                const size_t close = ClosingQuote(rest, i);
                if (close != std::string_view::npos) i = close;
            }
        }
        if (comma == std::string_view::npos) {
            AssignMailInnovationsField(rest.substr(0, std::min(rest.size(), kLastFieldWidth)),
                                       number, fields, scratch);
            return;
        }
        AssignMailInnovationsField(rest.substr(0, comma), number, fields, scratch);
        rest.remove_prefix(comma + 1);
        if (number >= 16) return;  // later fields are never stored
    }
}

void ReadMailInnovationsFile(const std::string& path, FileLines& lines, RawChargeTable& table,
                             ProgressSink& progress) {
    MailInnovationsScratch scratch;
    ReadChargeLines(path, kFirstChargeLine, lines, table, progress,
                    [&](std::string_view line, RawFields& fields) {
                        SplitMailInnovationsLine(line, fields, scratch);
                        // Every line is a shipment.
                        fields[static_cast<size_t>(RawColumn::Type)] = "SHP";
                        return true;
                    });
}

}  // namespace tarnvale
