#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnvale {

// The layout of a carrier file; the values are the item indexes of the window's File Type group.
enum class FileKind : uint8_t { BillingCenter = 0, AnalysisTool = 1, MailInnovations = 2 };

// The delimiter of a Billing Center file.
enum class FieldDelimiter : uint8_t { None = 0, Comma = 1, Tab = 2 };

// Command-line names: billing-center, analysis-tool, mail-innovations.
std::string_view FileKindName(FileKind kind);
std::optional<FileKind> FileKindFromName(std::string_view name);

}  // namespace tarnvale
