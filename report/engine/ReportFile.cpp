#include "report/engine/ReportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace tarnvale::report {

namespace {

// A name that nothing has yet, beside the report: "REPORT.part" when it is free and not too
// long, else a short random one. O_EXCL makes the open fail rather than follow a link or reuse a
// file planted at the name, so only a file this run created is ever written and renamed.
int CreatePartFile(const std::string& path, std::string& partPath) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::random_device random;
    constexpr int kAttempts = 32;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt == 0) {
            partPath = path + ".part";
        } else {
            char name[32];
            std::snprintf(name, sizeof name, ".tarnvale-%08x.part", random());
            partPath = (folder / name).string();
        }
        const int descriptor =
            open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) return descriptor;
        const bool tryAnother = errno == EEXIST || (errno == ENAMETOOLONG && attempt == 0);
        if (!tryAnother) throw OutputError(std::strerror(errno));
    }
    throw OutputError("no free name for the temporary file beside it");
}

// A pipe nobody reads would hold the open for ever: it is opened without waiting, then written
// as a device is.
int OpenInPlace(const std::string& path) {
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (descriptor < 0) throw OutputError(std::strerror(errno));
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

}  // namespace

bool WrittenInPlace(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

ReportFile::ReportFile(const std::string& path) : path_(path), direct_(WrittenInPlace(path)) {
    const int descriptor = direct_ ? OpenInPlace(path) : CreatePartFile(path, partPath_);
    file_ = fdopen(descriptor, "wb");
    if (!file_) {
        const int reason = errno;
        close(descriptor);
        if (!direct_) std::remove(partPath_.c_str());
        throw OutputError(std::strerror(reason));
    }
}

ReportFile::~ReportFile() {
    Abandon();
}

void ReportFile::Abandon() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    if (!direct_) std::remove(partPath_.c_str());
}

void ReportFile::Commit(std::string reason) {
    if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno);
    file_ = nullptr;
    if (reason.empty() && beforeNaming_) {
        try {
            beforeNaming_();
        } catch (...) {
            if (!direct_) std::remove(partPath_.c_str());
            throw;
        }
    }
    if (reason.empty() && !direct_ && std::rename(partPath_.c_str(), path_.c_str()) != 0)
        reason = std::strerror(errno);
    if (!reason.empty()) {
        if (!direct_) std::remove(partPath_.c_str());
        throw OutputError(reason);
    }
}

std::FILE* OpenScratchFile(const std::string& besidePath) {
    const bool toDevice = WrittenInPlace(besidePath);
    std::string folder = std::filesystem::path(besidePath).parent_path().string();
    if (folder.empty()) folder = ".";
    // A report written to a device or a pipe keeps its scratch out of the device's folder.
    const int descriptor =
        toDevice ? -1 : open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        if (std::FILE* file = fdopen(descriptor, "w+b")) return file;
        close(descriptor);
    }
    // A file system without unnamed files, or a report written to a device.
    if (std::FILE* file = std::tmpfile()) return file;
    throw OutputError(std::string("no scratch file for a part of the report: ") +
                      std::strerror(errno));
}

}  // namespace tarnvale::report
