#pragma once

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarnvale::report {

// The PDF file could not be written; the text says why.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file a report is written into. A new or regular file is written beside its place under a
// temporary name and takes its name only in Commit, so a failed report never leaves half a file
// behind; anything else (a device, a pipe) is written in place, since renaming over it would
// replace it rather than write into it.
class ReportFile {
  public:
    // Throws OutputError when the file cannot be created.
    explicit ReportFile(const std::string& path);
    // Removes the temporary file unless Commit has run.
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    std::FILE* Stream() const { return file_; }
    // Called in Commit once the file is whole, before it takes its name: a report drawn while
    // its run may still fail waits there for the run, and throws to be dropped.
    void SetBeforeNaming(std::function<void()> beforeNaming) {
        beforeNaming_ = std::move(beforeNaming);
    }
    // Closes the file and gives it its name; throws OutputError (and removes it) when either
    // fails. reason, when not empty, is a failure found while writing: the file is dropped.
    void Commit(std::string reason = {});
    // Closes and removes the temporary file.
    void Abandon();

  private:
    std::string path_, partPath_;
    bool direct_ = false;  // written in place, not through a part file
    std::function<void()> beforeNaming_;
    std::FILE* file_ = nullptr;
};

// Whether a report at path is written in place rather than beside it and renamed: the path is
// something other than a regular file (a device, a pipe).
bool WrittenInPlace(const std::string& path);

// An unnamed scratch file for a part of a report, on the report's own file system when it can
// be, else in the temporary folder: it has no name, so it vanishes however the run ends.
// Throws OutputError when none can be made.
std::FILE* OpenScratchFile(const std::string& besidePath);

}  // namespace tarnvale::report
