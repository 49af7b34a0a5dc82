#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvale {

// What is at path when it is there but is not a regular file, in words ("a folder", "a
// device", "a pipe", "a socket"); nullptr for a regular file or for nothing. Links are followed.
const char* NonRegularFileKind(const std::string& path);

// Only regular files are read as data files: throws FileError naming path when something else
// is there. Nothing at path passes; opening it then says so.
void RefuseNonRegularDataFile(const std::string& path);

// The carrier file as a list of lines. The file is read whole, as single-byte Windows-1252
// text, or as UTF-8 when it starts with a UTF-8 byte-order mark; a line ends at CR, LF or
// CRLF; a zero byte ends the text; a final break adds no empty line.
class FileLines {
  public:
    // Replaces the list with the lines of the file. Throws FileError naming the file and the
    // system's reason when it cannot be opened (the list is then left as it was) or read.
    void Load(const std::string& path);

    // Replaces the list with the lines of a text already in memory.
    void LoadText(std::string text);

    void Clear();
    size_t Count() const { return lines_.size(); }
    // Line by 0-based index; throws ListIndexError for an index the list does not hold.
    std::string_view At(size_t index) const;
    std::string_view operator[](size_t index) const {
        return {content_.data() + lines_[index].begin, lines_[index].length};
    }
    size_t ContentBytes() const { return content_.size(); }
    // Characters of a UTF-8 file that Windows-1252 cannot hold, read as "?".
    size_t UnreadableCharacters() const { return unreadableCharacters_; }

  private:
    struct Span {
        size_t begin;
        size_t length;
    };
    void SplitContent();

    // What was loaded, so that loading the same unchanged file again (the reader right after the
    // layout was detected) need not read it twice.
    struct Identity {
        std::string path;
        unsigned long long device = 0, inode = 0, size = 0;
        long long modifiedSeconds = 0, modifiedNanoseconds = 0;
        long long changedSeconds = 0, changedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity loaded_;

    std::string content_;
    std::vector<Span> lines_;
    size_t unreadableCharacters_ = 0;
};

}  // namespace tarnvale
