#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "import/Errors.h"
#include "run/RunSettings.h"

namespace tarnvale {

// A run or an undo refused before it read or wrote anything, because of one of its paths.
class PathRefused : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// Which file a path names: its device and inode, links followed.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// nullopt when nothing (or a dangling link) is at path.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Before a run reads or writes anything. Refuses (PathRefused, naming the paths) a data file
// that is not a regular file; an output (the report, the exported tables, the journal) that is
// neither absent nor a regular file; and an output that is the store, the journal or the data
// file, or a sidecar of the store or the journal (-journal, -wal, -shm), under any name: by
// device and inode with links followed, or by resolved path where a file is not there yet.
void RefuseUnsafeRunPaths(const RunSettings& settings, const std::string& storePath);

// The same for an undo, which writes the store and the journal only.
void RefuseJournalOverStore(const std::string& journalPath, const std::string& storePath);

}  // namespace tarnvale
