#include "run/RunPaths.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "import/FileLines.h"
#include "run/CsvExport.h"
#include "run/FindingsCsv.h"
#include "run/ReportFileName.h"
#include "store/StoreLocation.h"

namespace tarnvale {

namespace {

namespace fs = std::filesystem;

// SQLite keeps these beside a database file, named after it; writing over one of them damages
// the database as surely as writing over the file itself.
constexpr const char* kSqliteSidecars[] = {"-journal", "-wal", "-shm"};

// A file a run must not write over, or a file it writes.
struct NamedFile {
    const char* subject;  // "The report": how a refusal's sentence starts
    const char* object;   // "the report": how a refusal names it in the middle
    std::string path;
    bool sqlite;                   // has SQLite's sidecar files
    const char* remedy = nullptr;  // for an output: what to do instead
};

// Where writing to path would land: absolute, the links of its last part followed even when
// they lead nowhere yet, the folders resolved.
fs::path Resolved(const std::string& path) {
    std::error_code error;
    fs::path place = fs::absolute(path, error);
    if (error) place = path;
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(place, error)); ++hop) {
        const fs::path target = fs::read_symlink(place, error);
        if (error) break;
        place = target.is_absolute() ? target : place.parent_path() / target;
    }
    const fs::path resolved = fs::weakly_canonical(place, error);
    return error ? place.lexically_normal() : resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::optional<FileIdentity> first = IdentityOf(a);
    const std::optional<FileIdentity> second = IdentityOf(b);
    if (first && second) return *first == *second;
    // One is not there yet: they are one file when both names lead to the same place.
    return Resolved(a) == Resolved(b);
}

// The names under which a file exists on disk: itself and, for an SQLite file, its sidecars
// (beside the name given and beside the file its links lead to).
std::vector<std::string> NamesOf(const NamedFile& file) {
    std::vector<std::string> names = {file.path};
    if (!file.sqlite) return names;
    const std::string resolved = Resolved(file.path).string();
    for (const char* suffix : kSqliteSidecars) {
        names.push_back(file.path + suffix);
        if (resolved != file.path) names.push_back(resolved + suffix);
    }
    return names;
}

void RefuseNonRegularOutput(const NamedFile& output) {
    if (const char* kind = NonRegularFileKind(output.path)) {
        throw PathRefused(std::string(output.subject) + " \"" + output.path + "\" is " + kind +
                          ", not a regular file; nothing was changed. " + output.remedy);
    }
}

void RefuseOutputOver(const NamedFile& output, const NamedFile& input) {
    for (const std::string& written : NamesOf(output)) {
        for (const std::string& kept : NamesOf(input)) {
            if (!SameFile(written, kept)) continue;
            std::string text = std::string(output.subject) + " \"" + output.path + "\"";
            if (written != output.path) text += " (through its file \"" + written + "\")";
            if (kept == input.path) {
                text += " is " + std::string(input.object) + " itself (\"" + input.path + "\")";
            } else {
                text +=
                    " is \"" + kept + "\", a file of " + input.object + " \"" + input.path + "\"";
            }
            throw PathRefused(text + "; nothing was changed. " + output.remedy);
        }
    }
}

void RefuseOutput(const NamedFile& output, const std::vector<NamedFile>& inputs) {
    RefuseNonRegularOutput(output);
    for (const NamedFile& input : inputs)
        RefuseOutputOver(output, input);
}

NamedFile Store(const std::string& path) {
    return {"The store", "the store", path, true};
}

NamedFile Journal(const std::string& path) {
    return {"The run journal", "the run journal", path, true,
            "Set TARNVALE_JOURNAL to a file of its own."};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

void RefuseUnsafeRunPaths(const RunSettings& settings, const std::string& storePath) {
    if (!settings.DataFile.empty()) RefuseNonRegularDataFile(settings.DataFile);
    std::vector<NamedFile> inputs;
    // Only a store file is something an output could write over.
    if (!storePath.empty() && NamesStoreFile(storePath)) inputs.push_back(Store(storePath));
    if (!settings.DataFile.empty())
        inputs.push_back({"The data file", "the data file", settings.DataFile, false});
    // The journal is written by a run too, so it is checked against the inputs before it
    // joins them.
    if (!settings.JournalFile.empty()) {
        RefuseOutput(Journal(settings.JournalFile), inputs);
        inputs.push_back(Journal(settings.JournalFile));
    }
    if (settings.WriteReport && !settings.ReportFile.empty()) {
        RefuseOutput({"The report", "the report", settings.ReportFile, false,
                      "Choose another name for the report."},
                     inputs);
    }
    if (settings.WriteReport && settings.WriteFindingsReport && !settings.ReportFile.empty()) {
        RefuseOutput({"The findings report", "the findings report",
                      FindingsReportFileName(settings.ReportFile), false,
                      "Choose another name for the report."},
                     inputs);
    }
    if (!settings.FindingsFile.empty()) {
        RefuseOutput({"The findings file", "the findings file", settings.FindingsFile, false,
                      "Choose another name for the findings."},
                     inputs);
    }
    if (!settings.ExportDir.empty()) {
        RefuseOutput({"The exported file", "the exported file",
                      (fs::path(settings.ExportDir) / kFindingsCsvName).string(), false,
                      "Choose another folder for the export."},
                     inputs);
        for (const char* name : kExportFileNames) {
            const std::string path = (fs::path(settings.ExportDir) / name).string();
            RefuseOutput({"The exported file", "the exported file", path, false,
                          "Choose another folder for the export."},
                         inputs);
        }
    }
}

void RefuseJournalOverStore(const std::string& journalPath, const std::string& storePath) {
    if (journalPath.empty()) return;
    std::vector<NamedFile> inputs;
    // Only a store file is something an output could write over.
    if (!storePath.empty() && NamesStoreFile(storePath)) inputs.push_back(Store(storePath));
    RefuseOutput(Journal(journalPath), inputs);
}

}  // namespace tarnvale
