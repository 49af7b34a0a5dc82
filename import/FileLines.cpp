#include "import/FileLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

[[noreturn]] void ThrowFileError(const std::string& path, int error) {
    throw FileError("Cannot open file \"" + path + "\". " + std::strerror(error));
}

const char* KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

[[noreturn]] void ThrowNonRegular(const std::string& path, const char* kind) {
    throw FileError("Cannot open file \"" + path + "\". It is " + kind +
                    ", not a regular file; only regular files are read as data files.");
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

const char* NonRegularFileKind(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return nullptr;
    return KindOfMode(status.st_mode);
}

void RefuseNonRegularDataFile(const std::string& path) {
    // A folder gave bad_alloc, /dev/zero grew without end and a pipe waited for ever.
    if (const char* kind = NonRegularFileKind(path)) ThrowNonRegular(path, kind);
}

void FileLines::Load(const std::string& path) {
    RefuseNonRegularDataFile(path);
    // Without O_NONBLOCK a pipe put in the file's place after the test above would hold the open
    // until something writes into it; a regular file ignores the flag.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) ThrowFileError(path, errno);
    std::unique_ptr<FILE, FileCloser> file(fdopen(descriptor, "rb"));
    if (!file) {
        const int error = errno;
        close(descriptor);
        ThrowFileError(path, error);
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) ThrowFileError(path, errno);
    if (const char* kind = KindOfMode(status.st_mode)) ThrowNonRegular(path, kind);
    Identity identity{path,
                      static_cast<unsigned long long>(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino),
                      static_cast<unsigned long long>(status.st_size),
                      status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec,
                      status.st_ctim.tv_sec,
                      status.st_ctim.tv_nsec};
    if (identity == loaded_) return;  // the same file, unchanged: its lines are here already
    // File times advance in coarse steps, so a file changed moments ago could change again
    // without its time moving: only a file left alone for a while is known again later.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto settled = [&](const timespec& t) {
        return (now.tv_sec - t.tv_sec) * 1000000000LL + (now.tv_nsec - t.tv_nsec) > 500000000LL;
    };
    if (!settled(status.st_mtim) || !settled(status.st_ctim)) identity = Identity{};
    // The file opened: the old lines can go before the new ones come, so that a large file is
    // never held twice.
    Clear();
    std::string content;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        long size = std::ftell(file.get());
        if (size > 0) content.reserve(static_cast<size_t>(size));
        std::rewind(file.get());
    }
    char buffer[1 << 16];
    while (true) {
        size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        // A zero byte ends the text: nothing after it is read.
        if (const void* zero = std::memchr(buffer, 0, got)) {
            content.append(buffer, static_cast<const char*>(zero) - buffer);
            break;
        }
        if (got > 0) content.append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) ThrowFileError(path, errno);
            break;
        }
    }
    // A UTF-16 file read as single bytes ends at its first zero byte and would run as an empty
    // file; refuse it instead of reporting a run that read nothing.
    if (content.size() >= 2 && ((content[0] == '\xFF' && content[1] == '\xFE') ||
                                (content[0] == '\xFE' && content[1] == '\xFF'))) {
        throw FileError("The file \"" + path +
                        "\" is UTF-16 (Unicode) text, which cannot be read: save it as ANSI "
                        "(Windows-1252), or as UTF-8 with a byte-order mark, and pick it again.");
    }
    LoadText(std::move(content));
    loaded_ = identity;
}

void FileLines::LoadText(std::string text) {
    // A UTF-8 byte-order mark says how the file is written: its texts are turned into the
    // Windows-1252 bytes every carrier text is kept in, so Café stays Café.
    unreadableCharacters_ = 0;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        std::string bytes;
        unreadableCharacters_ = Utf8ToCp1252(std::string_view(text).substr(3), bytes);
        text = std::move(bytes);
    }
    // A zero byte ends the text; nothing after it is read.
    if (const void* zero = std::memchr(text.data(), 0, text.size())) {
        text.resize(static_cast<const char*>(zero) - text.data());
    }
    content_ = std::move(text);
    loaded_ = Identity{};
    SplitContent();
}

void FileLines::SplitContent() {
    lines_.clear();
    const char* data = content_.data();
    const size_t size = content_.size();
    size_t start = 0;
    while (start < size) {
        // Find the next LF, then any CR before it: both searches run at memory speed.
        const void* lf = std::memchr(data + start, '\n', size - start);
        const size_t lfAt = lf ? static_cast<const char*>(lf) - data : size;
        const void* cr = std::memchr(data + start, '\r', lfAt - start);
        if (cr == nullptr) {
            lines_.push_back({start, lfAt - start});
            start = lfAt + 1;
            continue;
        }
        const size_t crAt = static_cast<const char*>(cr) - data;
        lines_.push_back({start, crAt - start});
        start = crAt + 1 == lfAt ? lfAt + 1 : crAt + 1;  // CRLF counts as one break
    }
}

void FileLines::Clear() {
    loaded_ = Identity{};
    unreadableCharacters_ = 0;
    content_.clear();
    content_.shrink_to_fit();
    lines_.clear();
    lines_.shrink_to_fit();
}

std::string_view FileLines::At(size_t index) const {
    if (index >= lines_.size()) throw ListIndexError(static_cast<long>(index));
    return (*this)[index];
}

}  // namespace tarnvale
