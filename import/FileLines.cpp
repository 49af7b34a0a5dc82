#include "import/FileLines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

[[noreturn]] void ThrowFileError(const std::string& path, int error) {
    throw FileError("Cannot open file \"" + path + "\". " + std::strerror(error));
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

void FileLines::Load(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) ThrowFileError(path, errno);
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
                        "\" is UTF-16 (Unicode) text, which cannot be read. Save it as ANSI or "
                        "UTF-8 text and pick it again.");
    }
    LoadText(std::move(content));
}

void FileLines::LoadText(std::string text) {
    // A zero byte ends the text; nothing after it is read.
    if (const void* zero = std::memchr(text.data(), 0, text.size())) {
        text.resize(static_cast<const char*>(zero) - text.data());
    }
    content_ = std::move(text);
    SplitContent();
}

void FileLines::SplitContent() {
    lines_.clear();
    const char* data = content_.data();
    const size_t size = content_.size();
    size_t start = 0;
    size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        lines_.push_back({start, i - start});
        i += (c == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < size) lines_.push_back({start, size - start});
}

void FileLines::Clear() {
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
