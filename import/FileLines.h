#pragma once

#include <cstddef>
#include <memory>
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
        return {text_.data() + lines_[index].begin, lines_[index].length};
    }
    size_t ContentBytes() const { return text_.size(); }
    // Characters of a UTF-8 file that Windows-1252 cannot hold, read as "?".
    size_t UnreadableCharacters() const { return unreadableCharacters_; }

  private:
    struct Span {
        size_t begin;
        size_t length;
    };
    // The lines of data[start, end) added to `lines`; a line feed ends the one before `start`.
    static void AppendLines(const char* data, size_t start, size_t end, std::vector<Span>& lines);
    void SplitText();
    // Keeps a text of single bytes, up to its first zero byte, and splits it.
    void KeepText(std::string text);
    // Keeps a text that starts with a UTF-8 byte-order mark, turned into single bytes.
    void KeepUtf8(std::string_view text);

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

    // The text the lines are in: the file as read, in a buffer of its size that was never filled
    // with zeros first, or a text handed over (or made from UTF-8).
    std::unique_ptr<char[]> read_;
    std::string handed_;
    std::string_view text_;
    std::vector<Span> lines_;
    size_t unreadableCharacters_ = 0;
};

}  // namespace tarnvale
