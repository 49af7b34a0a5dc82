#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

namespace tarnvale::report {

// Appends a number given in thousandths ("12.5" for 12500), without printf: a report writes
// millions of them.
void AppendMilli(std::string& out, int64_t thousandths);
void AppendInt(std::string& out, int64_t value);
// Four hex digits: a glyph code or a UTF-16 unit.
void AppendHex4(std::string& out, unsigned unit);
// A text as a PDF string: literal when printable ASCII, else UTF-16BE with its byte-order mark.
void AppendTextString(std::string& out, std::string_view utf8);
// UTF-8 as UTF-16BE code units in hex, four digits each (astral characters as surrogate pairs).
void AppendUtf16Hex(std::string& out, std::string_view utf8);

// The object layer of a PDF file: numbers objects, remembers where each starts, deflates
// streams and ends the file with its cross-reference table. Writes through a buffer; the first
// write error is kept (errno) and everything after it is dropped, so the caller reports it once.
class PdfFileWriter {
  public:
    // deflateLevel: 1 (fastest) to 12.
    PdfFileWriter(std::FILE* file, int deflateLevel);
    ~PdfFileWriter();
    PdfFileWriter(const PdfFileWriter&) = delete;
    PdfFileWriter& operator=(const PdfFileWriter&) = delete;

    // A number for an object written later.
    int Reserve();
    // Starts the object (a reserved number, or a new one when 0) and gives its number; the
    // caller appends its body to Out() and calls EndObject.
    int BeginObject(int number = 0);
    void EndObject();
    std::string& Out() { return buffer_; }
    // An object holding one stream, deflated; extraEntries go into its dictionary as they are.
    int WriteStream(std::string_view data, std::string_view extraEntries = {}, int number = 0);
    // The cross-reference table and trailer; flushes. Gives errno of the first failed write,
    // or 0.
    int Finish(int catalog, int info);
    int Error() const { return errno_; }
    void Flush();

  private:
    void Deflate(std::string_view data);

    std::FILE* file_;
    std::string buffer_;
    std::string deflated_;
    uint64_t flushed_ = 0;           // bytes handed to the file so far
    std::vector<uint64_t> offsets_;  // by object number - 1; UINT64_MAX while only reserved
    libdeflate_compressor* compressor_ = nullptr;
    int errno_ = 0;
};

}  // namespace tarnvale::report
