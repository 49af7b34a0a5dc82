/*
 * Maps each FileKind to its command-line name and back, comparing the name against every kind in
 * turn.
 */
#include "import/FileKind.h"

namespace tarnvale {

std::string_view FileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::BillingCenter: return "billing-center";
        case FileKind::AnalysisTool: return "analysis-tool";
        case FileKind::MailInnovations: return "mail-innovations";
    }
    // Reached only for a value outside the three enumerators.
    return "unknown";
}

std::optional<FileKind> FileKindFromName(std::string_view name) {
    for (FileKind kind :
         {FileKind::BillingCenter, FileKind::AnalysisTool, FileKind::MailInnovations}) {
        if (FileKindName(kind) == name) return kind;
    }
    return std::nullopt;
}

}  // namespace tarnvale
