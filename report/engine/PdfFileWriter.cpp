/*
 * Writes the bytes of a PDF file. Small appenders turn numbers and text into PDF syntax without
 * printf. PdfFileWriter numbers objects, records where each begins, deflates streams and ends the
 * file with its cross-reference table and trailer. Everything goes into buffer_, which is handed
 * to the file between objects once it passes kFlushAt, and flushed_ plus the buffer's size is the
 * file offset of the next byte. Callers reserve or begin objects, append their bodies through
 * Out(), end them, and call Finish last.
 */
#include "report/engine/PdfFileWriter.h"

#include <libdeflate.h>

#include <cerrno>
#include <stdexcept>

#include "report/engine/Utf8.h"

namespace tarnvale::report {

namespace {

constexpr uint64_t kNotWritten = UINT64_MAX;
// 262144 bytes: the buffer is written out once it grows past this, so memory stays near this size
// plus one object.
constexpr size_t kFlushAt = 1 << 18;

}  // namespace

// Only the low 16 bits count, most significant digit first: 0x41 gives 0041.
void AppendHex4(std::string& out, unsigned unit) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(unit >> 12) & 15];
    out += kDigits[(unit >> 8) & 15];
    out += kDigits[(unit >> 4) & 15];
    out += kDigits[unit & 15];
}

void AppendInt(std::string& out, int64_t value) {
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic lets INT64_MIN print, since its negation overflows int64_t.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
    // Digits are gathered lowest first, so they are appended in reverse; the do loop gives zero
    // its one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += '-';
    while (n > 0)
        out += digits[--n];
}

// 12500 gives 12.5: the whole part 12, then 500 digit by digit from the hundreds, stopping when
// the rest is zero, so no trailing zeros appear; -1050 gives -1.05.
void AppendMilli(std::string& out, int64_t thousandths) {
    if (thousandths < 0) {
        out += '-';
        thousandths = -thousandths;
    }
    AppendInt(out, thousandths / 1000);
    int fraction = static_cast<int>(thousandths % 1000);
    if (fraction == 0) return;
    out += '.';
    for (int unit = 100; fraction != 0; unit /= 10) {
        out += static_cast<char>('0' + fraction / unit);
        fraction %= unit;
    }
}

// Each code point below 0x10000 is one unit; U+1F600 becomes the pair D83D DE00.
void AppendUtf16Hex(std::string& out, std::string_view utf8) {
    for (size_t at = 0; at < utf8.size();) {
        const uint32_t cp = DecodeUtf8(utf8, at);
        if (cp < 0x10000) {
            AppendHex4(out, cp);
        } else {
            AppendHex4(out, 0xD800 + ((cp - 0x10000) >> 10));
            AppendHex4(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
}

// Any byte outside 0x20 to 0x7E, including every byte of a multibyte UTF-8 sequence, sends the
// whole text to the hex form.
void AppendTextString(std::string& out, std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && c >= 0x20 && c < 0x7F;
    if (!ascii) {
        out += "<FEFF";
        AppendUtf16Hex(out, utf8);
        out += '>';
        return;
    }
    out += '(';
    for (char c : utf8) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    out += ')';
}

// The header goes into the buffer, so its bytes count toward the first object's offset.
PdfFileWriter::PdfFileWriter(std::FILE* file, int deflateLevel) : file_(file) {
    compressor_ = libdeflate_alloc_compressor(deflateLevel);
    if (!compressor_) throw std::runtime_error("no memory to deflate the report's pages");
    // The binary comment tells transfer programs that the file is not text.
    buffer_ = "%PDF-1.5\n%\xB5\xED\xAE\xFB\n";
}

PdfFileWriter::~PdfFileWriter() {
    libdeflate_free_compressor(compressor_);
}

// Numbers start at 1 and equal offsets_'s size after the push, so offsets_[n - 1] belongs to
// object n.
int PdfFileWriter::Reserve() {
    offsets_.push_back(kNotWritten);
    return static_cast<int>(offsets_.size());
}

// The offset is taken before the "n 0 obj" line is appended, so it points at that line.
int PdfFileWriter::BeginObject(int number) {
    if (number == 0) number = Reserve();
    offsets_[number - 1] = flushed_ + buffer_.size();
    AppendInt(buffer_, number);
    buffer_ += " 0 obj\n";
    return number;
}

void PdfFileWriter::EndObject() {
    buffer_ += "\nendobj\n";
    if (buffer_.size() >= kFlushAt) Flush();
}

// libdeflate deflates a whole buffer at once into the zlib format FlateDecode reads; on page
// contents its level 1 takes little more than half the time of zlib's, for a smaller file.
void PdfFileWriter::Deflate(std::string_view data) {
    deflated_.resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
    const size_t size = libdeflate_zlib_compress(compressor_, data.data(), data.size(),
                                                 deflated_.data(), deflated_.size());
    // The bound holds any input, so nothing is left uncompressed.
    if (size == 0) throw std::runtime_error("a stream of the report could not be deflated");
    deflated_.resize(size);
}

// Deflating comes first because /Length needs the compressed size; if it throws, no offset is
// recorded.
int PdfFileWriter::WriteStream(std::string_view data, std::string_view extraEntries, int number) {
    Deflate(data);
    number = BeginObject(number);
    buffer_ += "<< /Length ";
    AppendInt(buffer_, static_cast<int64_t>(deflated_.size()));
    buffer_ += " /Filter /FlateDecode";
    if (!extraEntries.empty()) {
        buffer_ += ' ';
        buffer_ += extraEntries;
    }
    buffer_ += " >>\nstream\n";
    buffer_ += deflated_;
    buffer_ += "\nendstream";
    EndObject();
    return number;
}

// After the first failed write, later buffers are dropped unwritten, but flushed_ still advances
// and the buffer is cleared, so offsets keep counting; a failure without errno is kept as EIO.
void PdfFileWriter::Flush() {
    if (errno_ == 0 && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        errno_ = errno != 0 ? errno : EIO;
    flushed_ += buffer_.size();
    buffer_.clear();
}

int PdfFileWriter::Finish(int catalog, int info) {
    for (uint64_t offset : offsets_) {
        if (offset == kNotWritten) throw std::logic_error("a PDF object was reserved, not written");
    }
    // startxref must point at the xref keyword, so its offset is taken before the table is
    // appended.
    const uint64_t xref = flushed_ + buffer_.size();
    buffer_ += "xref\n0 ";
    // The count includes object 0, the free entry, so three objects give 4.
    AppendInt(buffer_, static_cast<int64_t>(offsets_.size()) + 1);
    buffer_ += "\n0000000000 65535 f \n";
    for (uint64_t offset : offsets_) {
        // Each entry is exactly 20 bytes: a ten-digit offset filled from the right, generation
        // 00000 and n; the null is not copied.
        char entry[21] = "0000000000 00000 n \n";
        for (int i = 9; i >= 0; --i, offset /= 10)
            entry[i] = static_cast<char>('0' + offset % 10);
        buffer_.append(entry, 20);
        if (buffer_.size() >= kFlushAt) Flush();
    }
    buffer_ += "trailer\n<< /Size ";
    AppendInt(buffer_, static_cast<int64_t>(offsets_.size()) + 1);
    buffer_ += " /Root ";
    AppendInt(buffer_, catalog);
    buffer_ += " 0 R /Info ";
    AppendInt(buffer_, info);
    buffer_ += " 0 R >>\nstartxref\n";
    AppendInt(buffer_, static_cast<int64_t>(xref));
    buffer_ += "\n%%EOF\n";
    // Flushing puts the trailer in the file, so the errno returned covers every byte.
    Flush();
    return errno_;
}

}  // namespace tarnvale::report
