// DetectFileKind and the reader of the detected layout over whole files, as a run meets them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzChecks.h"
#include "import/CarrierReaders.h"
#include "import/Errors.h"

using namespace tarnvale;
using tarnvale::fuzz::Check;

namespace {

// One in-memory file, rewritten for every input, so the readers open a real path.
const std::string& FilePath(int& fd) {
    // memfd_create gives an anonymous in-memory file. The statics keep one descriptor for the
    // whole run, and the /proc/self/fd path lets readers that open by name reach it.
    static int file = memfd_create("carrier-file", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    fd = file;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = -1;
    const std::string& path = FilePath(fd);
    // Truncating first stops the bytes of a longer earlier input from trailing the new one. Setup
    // failures go to Broken rather than to a Check.
    if (fd < 0 || ftruncate(fd, 0) != 0) fuzz::Broken("no in-memory file");
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        fuzz::Broken("cannot write the in-memory file");
    }

    FileLines lines;
    FieldDelimiter delimiter = FieldDelimiter::Comma;
    FileKind kind;
    try {
        kind = DetectFileKind(path, lines, delimiter);
    } catch (const ListIndexError&) {
        Check(delimiter == FieldDelimiter::Comma, "a failed detection changed the delimiter");
        return 0;
    } catch (const FileError& error) {
        // Refused files (UTF-16) must say which file.
        Check(std::string(error.what()).find(path) != std::string::npos, "refusal names no file");
        return 0;
    }
    // Loaded lines must hold no line ends or zero bytes. Together they cannot exceed the file's
    // size, since splitting only drops bytes.
    size_t bytes = 0;
    for (size_t i = 0; i < lines.Count(); ++i) {
        const std::string_view line = lines[i];
        Check(line.find('\n') == std::string_view::npos, "a line holds a line feed");
        Check(line.find('\r') == std::string_view::npos, "a line holds a carriage return");
        Check(line.find('\0') == std::string_view::npos, "a line holds a zero byte");
        bytes += line.size();
    }
    Check(bytes <= size, "lines hold more than the file");

    RawChargeTable table;
    NullProgressSink progress;
    const size_t count = lines.Count();
    switch (kind) {
        case FileKind::BillingCenter:
            ReadBillingCenterFile(path, delimiter, lines, table, progress);
            Check(table.Count() <= (count > 3 ? count - 3 : 0), "too many Billing Center rows");
            for (size_t i = 0; i < table.Count(); ++i) {
                Check(table.Row(i)[RawColumn::TrackNbr].find("1Z") != std::string_view::npos,
                      "a row without 1Z survived");
            }
            break;
        case FileKind::AnalysisTool:
            ReadAnalysisToolFile(path, lines, table, progress);
            Check(table.Count() == count, "one Analysis Tool row per line");
            break;
        case FileKind::MailInnovations:
            ReadMailInnovationsFile(path, lines, table, progress);
            // Every line from the sixth on must become a row, so 8 lines give 3 rows.
            Check(table.Count() == (count > 5 ? count - 5 : 0),
                  "one Mail Innovations row per line");
            break;
    }
    for (size_t i = 0; i < table.Count(); ++i)
        fuzz::CheckWidths(table.Row(i));
    return 0;
}
