#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "import/FileKind.h"
#include "import/FileLines.h"
#include "import/ProgressSink.h"
#include "import/RawChargeTable.h"

namespace tarnvale {

// Recognises the layout from the first line (and, for a Billing Center file, the delimiter
// from the fourth). Leaves the file in lines. Throws FileError, or ListIndexError for a
// file too short to hold the lines it needs; delimiter is then left as it was.
FileKind DetectFileKind(const std::string& path, FileLines& lines, FieldDelimiter& delimiter);
// The same on lines already loaded.
FileKind DetectFileKindOfLines(const FileLines& lines, FieldDelimiter& delimiter);

// The text to show for an error of DetectFileKind on path: one plain sentence on what is wrong
// with the file, then the error's own text.
std::string ExplainDetectionError(const std::string& path, const std::exception& error);

// Each reader loads the file into lines, empties the table, and appends one row per charge
// line, reporting the 1-based line number on the Trans counter. A file that cannot be read
// throws FileError before the table is touched.
void ReadBillingCenterFile(const std::string& path, FieldDelimiter delimiter, FileLines& lines,
                           RawChargeTable& table, ProgressSink& progress);
void ReadAnalysisToolFile(const std::string& path, FileLines& lines, RawChargeTable& table,
                          ProgressSink& progress);
void ReadMailInnovationsFile(const std::string& path, FileLines& lines, RawChargeTable& table,
                             ProgressSink& progress);

// Line splitting, one per layout: the fields a line gives, stored by their 1-based numbers.
// scratch holds texts that had to be rewritten; the views in fields may point into it or line.
void SplitBillingCenterLine(std::string_view line, FieldDelimiter delimiter, RawFields& fields,
                            std::string& scratch);
void SplitAnalysisToolLine(std::string_view line, RawFields& fields, std::string& scratch);
struct MailInnovationsScratch {
    std::string stripped;
    std::string unquoted[kRawColumnCount];
};
void SplitMailInnovationsLine(std::string_view line, RawFields& fields,
                              MailInnovationsScratch& scratch);

// Stores one field by its 1-based number; numbers the layout does not use do nothing.
void AssignBillingCenterField(std::string_view text, int number, RawFields& fields);
void AssignAnalysisToolField(std::string_view text, int number, RawFields& fields);

}  // namespace tarnvale
