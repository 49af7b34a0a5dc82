#include "import/CarrierReaders.h"

#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

FileKind DetectFileKindOfLines(const FileLines& lines, FieldDelimiter& delimiter) {
    const std::string_view first = lines.At(0);
    if (ContainsIgnoringCase(first, "Download Invoice Data")) {
        const std::string_view fourth = lines.At(3);
        if (fourth.find(',') != std::string_view::npos) {
            delimiter = FieldDelimiter::Comma;
        } else if (fourth.find('\t') != std::string_view::npos) {
            delimiter = FieldDelimiter::Tab;
        } else {
            delimiter = FieldDelimiter::None;
        }
        return FileKind::BillingCenter;
    }
    if (ContainsIgnoringCase(first, "UPS Mail Innovations Processing Report")) {
        return FileKind::MailInnovations;
    }
    return FileKind::AnalysisTool;
}

std::string ExplainDetectionError(const std::string& path, const std::exception& error) {
    // Detection reads the first line, and the fourth of a Billing Center file: a line it asks
    // for and does not find means the file is too short.
    const char* plain = dynamic_cast<const ListIndexError*>(&error)
                            ? "is empty or too short to be a UPS data file."
                            : "could not be read.";
    return "The file \"" + path + "\" " + plain + "\n\n" + error.what();
}

FileKind DetectFileKind(const std::string& path, FileLines& lines, FieldDelimiter& delimiter) {
    lines.Load(path);
    return DetectFileKindOfLines(lines, delimiter);
}

}  // namespace tarnvale
