#include "import/FileLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "import/Errors.h"
#include "import/Text.h"
#include "import/TwoThreads.h"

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

// Closes a descriptor however the read ends.
class OpenDescriptor {
  public:
    explicit OpenDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~OpenDescriptor() { close(descriptor_); }
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;

  private:
    int descriptor_;
};

// From this size on a text is read, and split into lines, on two cores.
constexpr size_t kTwoThreadsBytes = size_t{8} << 20;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The file's bytes up to its end or its first zero byte.
struct FileText {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};

// What a read of [begin, end) of the file got: up to where the file went or its first zero
// byte, and the system's error that stopped it.
struct ReadPart {
    size_t end = 0;
    bool atZero = false;
    int error = 0;
};

ReadPart ReadRange(int descriptor, char* into, size_t begin, size_t end) {
    // In pieces that are still in the cache when they are searched for a zero byte.
    constexpr size_t kPiece = size_t{1} << 20;
    ReadPart part;
    size_t at = begin;
    while (at < end) {
        const ssize_t got =
            pread(descriptor, into + at, std::min(kPiece, end - at), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            part.error = errno;
            break;
        }
        if (got == 0) break;  // the file is shorter than it was
        if (const void* zero = std::memchr(into + at, 0, static_cast<size_t>(got))) {
            at = static_cast<size_t>(static_cast<const char*>(zero) - into);
            part.atZero = true;
            break;
        }
        at += static_cast<size_t>(got);
    }
    part.end = at;
    return part;
}

// The whole file, whose size was measured as `size`: a large one in two halves read at once.
// A zero byte ends the text; nothing after it is read.
FileText ReadWholeFile(int descriptor, size_t size, const std::string& path) {
    FileText file{std::make_unique_for_overwrite<char[]>(size), 0};
    char* into = file.bytes.get();
    const size_t half = size >= kTwoThreadsBytes ? size / 2 : size;
    ReadPart first, later{size, false, 0};
    if (half < size) {
        RunOnTwoThreads([&] { first = ReadRange(descriptor, into, 0, half); },
                        [&] { later = ReadRange(descriptor, into, half, size); });
    } else {
        first = ReadRange(descriptor, into, 0, size);
    }
    if (first.error != 0) ThrowFileError(path, first.error);
    file.size = first.end;
    if (first.atZero || first.end < half) return file;
    if (later.error != 0) ThrowFileError(path, later.error);
    file.size = later.end;
    if (later.atZero || later.end < size) return file;
    // A file that grew since it was measured is read to its end.
    std::string more;
    char piece[1 << 16];
    while (true) {
        const ssize_t got =
            pread(descriptor, piece, sizeof piece, static_cast<off_t>(size + more.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ThrowFileError(path, errno);
        if (got == 0) break;
        const std::string_view read(piece, static_cast<size_t>(got));
        const size_t zero = read.find('\0');
        more.append(read.substr(0, zero));
        if (zero != std::string_view::npos) break;
    }
    if (more.empty()) return file;
    FileText whole{std::make_unique_for_overwrite<char[]>(size + more.size()), size + more.size()};
    std::memcpy(whole.bytes.get(), into, size);
    std::memcpy(whole.bytes.get() + size, more.data(), more.size());
    return whole;
}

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
    const OpenDescriptor closer(descriptor);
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
    FileText file = ReadWholeFile(descriptor, static_cast<size_t>(status.st_size), path);
    const std::string_view text(file.bytes.get(), file.size);
    // A UTF-16 file read as single bytes ends at its first zero byte and would run as an empty
    // file; refuse it instead of reporting a run that read nothing.
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        throw FileError("The file \"" + path +
                        "\" is UTF-16 (Unicode) text, which cannot be read: save it as ANSI "
                        "(Windows-1252), or as UTF-8 with a byte-order mark, and pick it again.");
    }
    if (text.starts_with(kUtf8ByteOrderMark)) {
        KeepUtf8(text);
    } else {
        read_ = std::move(file.bytes);
        text_ = std::string_view(read_.get(), file.size);
        SplitText();
    }
    loaded_ = identity;
}

void FileLines::LoadText(std::string text) {
    Clear();
    if (std::string_view(text).starts_with(kUtf8ByteOrderMark)) {
        KeepUtf8(text);
    } else {
        KeepText(std::move(text));
    }
}

void FileLines::KeepUtf8(std::string_view text) {
    // A UTF-8 byte-order mark says how the file is written: its texts are turned into the
    // Windows-1252 bytes every carrier text is kept in, so Café stays Café.
    std::string bytes;
    const size_t unreadable = Utf8ToCp1252(text.substr(kUtf8ByteOrderMark.size()), bytes);
    KeepText(std::move(bytes));
    unreadableCharacters_ = unreadable;
}

void FileLines::KeepText(std::string text) {
    // A zero byte ends the text; nothing after it is read.
    if (const void* zero = std::memchr(text.data(), 0, text.size())) {
        text.resize(static_cast<const char*>(zero) - text.data());
    }
    handed_ = std::move(text);
    text_ = handed_;
    SplitText();
}

void FileLines::SplitText() {
    lines_.clear();
    const char* data = text_.data();
    const size_t size = text_.size();
    // A large text is split in two at a line feed, where a line always begins, and the halves
    // on two cores.
    const void* lf =
        size >= kTwoThreadsBytes ? std::memchr(data + size / 2, '\n', size - size / 2) : nullptr;
    if (lf == nullptr) {
        AppendLines(data, 0, size, lines_);
        return;
    }
    const size_t cut = static_cast<const char*>(lf) - data + 1;
    std::vector<Span> later;
    RunOnTwoThreads([&] { AppendLines(data, 0, cut, lines_); },
                    [&] { AppendLines(data, cut, size, later); });
    lines_.insert(lines_.end(), later.begin(), later.end());
}

void FileLines::Clear() {
    loaded_ = Identity{};
    unreadableCharacters_ = 0;
    text_ = {};
    read_.reset();
    handed_.clear();
    handed_.shrink_to_fit();
    lines_.clear();
    lines_.shrink_to_fit();
}

void FileLines::AppendLines(const char* data, size_t start, size_t end, std::vector<Span>& lines) {
    // The next LF is searched for once, not again for every CR line before it: a text of CR
    // breaks alone took time by the square of its size.
    size_t lfAt = 0;
    bool lfAhead = false;
    while (start < end) {
        // The next LF, then any CR before it: both searches run at memory speed.
        if (!lfAhead || lfAt < start) {
            const void* lf = std::memchr(data + start, '\n', end - start);
            lfAt = lf ? static_cast<const char*>(lf) - data : end;
            lfAhead = true;
        }
        const void* cr = std::memchr(data + start, '\r', lfAt - start);
        if (cr == nullptr) {
            lines.push_back({start, lfAt - start});
            start = lfAt + 1;
            continue;
        }
        const size_t crAt = static_cast<const char*>(cr) - data;
        lines.push_back({start, crAt - start});
        start = crAt + 1 == lfAt ? lfAt + 1 : crAt + 1;  // CRLF counts as one break
    }
}

std::string_view FileLines::At(size_t index) const {
    if (index >= lines_.size()) throw ListIndexError(static_cast<long>(index));
    return (*this)[index];
}

}  // namespace tarnvale
