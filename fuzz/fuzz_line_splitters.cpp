// The line splitters of the three layouts, with StripQuotes, on arbitrary lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzChecks.h"
#include "import/CarrierReaders.h"
#include "import/StripQuotes.h"

using namespace tarnvale;
using tarnvale::fuzz::Check;
using tarnvale::fuzz::Inside;

namespace {

// Each view a splitter stores must lie inside the line it was given or inside the scratch string
// it may rewrite into. A view into anything else would point at memory the caller does not own.
void CheckFieldsInside(const RawFields& fields, std::string_view line, std::string_view scratch) {
    for (std::string_view field : fields) {
        Check(Inside(field, line) || Inside(field, scratch), "field points outside its line");
    }
}

void CheckStripQuotes(std::string_view line, bool keepTabs) {
    std::string scratch;
    const std::string_view stripped = StripQuotes(line, scratch, keepTabs);
    Check(stripped.size() <= line.size(), "StripQuotes grew the text");
    // StripQuotes must remove every quote mark, not only an enclosing pair, and may never lengthen
    // the text.
    Check(stripped.find('"') == std::string_view::npos, "StripQuotes left a quote mark");
    if (!stripped.empty()) {
        const auto first = static_cast<unsigned char>(stripped.front());
        const auto last = static_cast<unsigned char>(stripped.back());
        // Removing a quoted stretch may expose blanks inside; the ends of the line never keep them.
        if (line.find('"') == std::string_view::npos) {
            // This is checked only when the input held no quote mark at all. A tab may stay at an
            // end only in keepTabs mode; for example, "\tA " may keep its leading tab there.
            Check(first > 32 || (keepTabs && first == '\t'), "StripQuotes kept a leading blank");
            Check(last > 32 || (keepTabs && last == '\t'), "StripQuotes kept a trailing blank");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    // Both trimming modes are tested because the Billing Center splitter keeps tabs for
    // tab-separated lines.
    CheckStripQuotes(line, false);
    CheckStripQuotes(line, true);

    RawFields fields;
    std::string scratch;
    // fields and scratch are reused for all three delimiters, and each split resets fields itself.
    for (FieldDelimiter delimiter :
         {FieldDelimiter::None, FieldDelimiter::Comma, FieldDelimiter::Tab}) {
        SplitBillingCenterLine(line, delimiter, fields, scratch);
        CheckFieldsInside(fields, line, scratch);
        // The Billing Center splitter stores only the first letter of its field 30 as the type.
        Check(fields[static_cast<size_t>(RawColumn::Type)].size() <= 1, "type longer than 1");
        // With no delimiter, the whole stripped line goes to field 1, so every column from index 1
        // on must stay empty.
        if (delimiter == FieldDelimiter::None) {
            for (size_t i = 1; i < kRawColumnCount; ++i) {
                Check(fields[i].empty(), "a line without delimiter filled a second column");
            }
        }
    }

    SplitAnalysisToolLine(line, fields, scratch);
    CheckFieldsInside(fields, line, scratch);

    MailInnovationsScratch mi;
    // Mail Innovations keeps one unquoted copy per column, so a field may point only into its own
    // column's copy.
    SplitMailInnovationsLine(line, fields, mi);
    for (size_t i = 0; i < kRawColumnCount; ++i) {
        Check(Inside(fields[i], line) || Inside(fields[i], mi.unquoted[i]),
              "Mail Innovations field points outside its line");
        Check(fields[i].find('"') == std::string_view::npos, "Mail Innovations kept a quote mark");
    }
    // The split fields are stored in a table, and the shared width check runs on the row as
    // stored.
    RawChargeTable table;
    table.Append(fields);
    tarnvale::fuzz::CheckWidths(table.Row(0));
    return 0;
}
