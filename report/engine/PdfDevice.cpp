#include "report/engine/PdfDevice.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "report/engine/PdfFileWriter.h"
#include "report/engine/PdfFonts.h"

namespace tarnvale::report {

namespace {

constexpr int64_t kOutlineMilliPt = 750;
// Page contents are text and rules that deflate well at the fastest level; higher levels
// cost more time than the file size they save is worth (see the README's report figures).
constexpr int kDeflateLevel = 1;

// Rounded to thousandths; llround is a call into libm, and this runs for every glyph.
int64_t Milli(double value) {
    const double scaled = value * 1000;
    return static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
}

int64_t Rgb(Colour colour) {
    return (int64_t{colour.r} << 16) | (colour.g << 8) | colour.b;
}

std::string CreationDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
    return text;
}

}  // namespace

// Deflating a page's contents costs more than drawing them: a second thread deflates and writes
// each page, in the order drawn, while the next one is drawn. The bytes and object numbers are
// those of writing each page at once, since nothing else is written while pages are drawn.
class PdfDevice::PageWriter {
  public:
    explicit PageWriter(PdfDevice& device) : device_(device), buffers_(kPagesAhead) {
        for (std::string& buffer : buffers_)
            free_.push_back(&buffer);
        thread_ = std::thread(&PageWriter::Run, this);
    }
    ~PageWriter() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Takes the page's contents, leaving contents an emptied buffer; throws what writing an
    // earlier page threw.
    void Put(std::string& contents) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return error_ || !free_.empty(); });
        if (error_) std::rethrow_exception(error_);
        std::string* buffer = free_.front();
        free_.pop_front();
        buffer->swap(contents);
        contents.clear();
        filled_.push_back(buffer);
        changed_.notify_all();
    }
    // Waits until every page put is written; throws what writing one threw.
    void Drain() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return error_ || (filled_.empty() && !writing_); });
        if (error_) std::rethrow_exception(error_);
    }
    // errno of the first failed write, as far as the written pages tell.
    int Error() const { return errno_; }

  private:
    static constexpr size_t kPagesAhead = 4;

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || !filled_.empty(); });
            if (stop_ || error_) return;
            std::string* buffer = filled_.front();
            filled_.pop_front();
            writing_ = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                device_.WritePage(*buffer);
                errno_ = device_.writer_->Error();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            writing_ = false;
            error_ = error;
            free_.push_back(buffer);
            changed_.notify_all();
        }
    }

    PdfDevice& device_;
    std::vector<std::string> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string*> free_;
    std::deque<std::string*> filled_;  // in the order drawn
    bool writing_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::atomic<int> errno_{0};
    std::thread thread_;
};

PdfDevice::PdfDevice(const std::string& path, const PageSetup& page, const PdfMetadata& metadata,
                     FontBook& fonts)
    : output_(std::make_unique<ReportFile>(path)), fonts_(fonts), file_(output_->Stream()) {
    Open(page, metadata);
}

PdfDevice::PdfDevice(std::FILE* stream, const PageSetup& page, const PdfMetadata& metadata,
                     FontBook& fonts)
    : fonts_(fonts), file_(stream) {
    Open(page, metadata);
}

void PdfDevice::Open(const PageSetup& page, const PdfMetadata& metadata) {
    writer_ = std::make_unique<PdfFileWriter>(file_, kDeflateLevel);
    pdfFonts_ = std::make_unique<PdfFonts>(fonts_);
    pagesObject_ = writer_->Reserve();
    resourcesObject_ = writer_->Reserve();
    heightPt_ = MmToPt(page.height);
    pageBoxEntries_ = "/MediaBox [ 0 0 ";
    AppendMilli(pageBoxEntries_, Milli(MmToPt(page.width)));
    pageBoxEntries_ += ' ';
    AppendMilli(pageBoxEntries_, Milli(heightPt_));
    pageBoxEntries_ += " ]";
    info_ = "<< /Title ";
    AppendTextString(info_, metadata.title);
    info_ += " /Author ";
    AppendTextString(info_, metadata.author);
    info_ += " /Creator ";
    AppendTextString(info_, metadata.creator);
    info_ += " /Producer (Tarnvale Standard) /CreationDate (" + CreationDate() + ") >>";
    try {
        pageWriter_ = std::make_unique<PageWriter>(*this);
    } catch (const std::system_error&) {
        // No second thread to be had: each page is written as it is drawn.
    }
}

PdfDevice::~PdfDevice() {
    if (!finished_) Abandon();
}

void PdfDevice::Abandon() {
    // The page writer stops before the file it writes is let go.
    pageWriter_.reset();
    if (output_) output_->Abandon();
    file_ = nullptr;
}

void PdfDevice::AppendX(double pt) {
    AppendMilli(content_, Milli(pt));
}

// PDF's origin is the page's bottom-left corner; the layout's its top-left.
void PdfDevice::AppendY(double pt) {
    AppendMilli(content_, Milli(heightPt_ - pt));
}

void PdfDevice::SetColour(Colour colour, bool stroke) {
    const int64_t rgb = Rgb(colour);
    int64_t& current = stroke ? state_.stroke : state_.fill;
    if (current == rgb || (current == -1 && rgb == 0)) return;
    EndArray();
    // Text in a new colour starts a line of its own, as it did when cairo drew it.
    if (!stroke) state_.onLine = false;
    current = rgb;
    for (int shift = 16; shift >= 0; shift -= 8) {
        AppendMilli(content_, std::llround(((rgb >> shift) & 0xFF) * 1000 / 255.0));
        content_ += ' ';
    }
    content_ += stroke ? "RG\n" : "rg\n";
}

void PdfDevice::Draw(const Page& page) {
    // A page not grouped would lose its plain text and rules without a word.
    if (!page.grouped) throw std::logic_error("a page was drawn before it was grouped for drawing");
    content_.clear();
    state_ = State{};

    for (const RectItem& rect : page.rects) {
        SetColour(rect.fill, false);
        AppendX(MmToPt(rect.box.left));
        content_ += ' ';
        AppendY(MmToPt(rect.box.top + rect.box.height));
        content_ += ' ';
        AppendX(MmToPt(rect.box.width));
        content_ += ' ';
        AppendX(MmToPt(rect.box.height));
        if (!rect.outlined) {
            content_ += " re f\n";
            continue;
        }
        content_ += " re\n";
        SetColour(rect.outline, true);
        if (state_.lineWidth != kOutlineMilliPt) {
            state_.lineWidth = kOutlineMilliPt;
            AppendMilli(content_, kOutlineMilliPt);
            content_ += " w\n";
        }
        content_ += "B\n";
    }

    // Rules of one weight and colour go out as one path (every row has its grey rule).
    const std::vector<uint32_t>& order = page.lineOrder;
    const auto sameStyle = [&](const LineItem& a, const LineItem& b) {
        return a.weightPt == b.weightPt && a.colour == b.colour;
    };
    for (size_t i = 0; i < order.size();) {
        const LineItem& first = page.lines[order[i]];
        SetColour(first.colour, true);
        const int64_t width = Milli(first.weightPt);
        if (state_.lineWidth != width) {
            state_.lineWidth = width;
            AppendMilli(content_, width);
            content_ += " w\n";
        }
        size_t j = i;
        for (; j < order.size() && sameStyle(page.lines[order[j]], first); ++j) {
            const LineItem& line = page.lines[order[j]];
            AppendX(MmToPt(line.x1));
            content_ += ' ';
            AppendY(MmToPt(line.y1));
            content_ += " m ";
            AppendX(MmToPt(line.x2));
            content_ += ' ';
            AppendY(MmToPt(line.y2));
            content_ += " l\n";
        }
        content_ += "S\n";
        i = j;
    }

    // Plain runs come gathered into batches by font and colour (see Page::GroupForDrawing).
    // Other runs carry their characters with them, so that shaped and right-to-left text
    // reads back as it was written.
    if (!page.glyphs.empty() || !page.batchGlyphs.empty()) {
        content_ += "BT\n";
        for (const PageRun& run : page.runs) {
            if (!run.simple) DrawRunWithText(page, run);
        }
        for (const GlyphBatch& batch : page.batches) {
            SetFont(batch.face, batch.sizePt, batch.xScale);
            SetColour(batch.colour, false);
            for (uint32_t g = batch.glyphBegin; g < batch.glyphEnd; ++g) {
                const auto& glyph = page.batchGlyphs[g];
                const auto index = static_cast<uint32_t>(glyph.index);
                ShowGlyph(index, glyph.x, glyph.y);
            }
        }
        EndArray();
        content_ += "ET\n";
    }

    if (pageWriter_) {
        pageWriter_->Put(content_);
        // A full disk or a lost file shows a few pages after it happened, not at the end.
        if (pageWriter_->Error() != 0) throw OutputError(std::strerror(pageWriter_->Error()));
        return;
    }
    WritePage(content_);
    // A full disk or a lost file shows at once, not after every page has been laid out.
    if (writer_->Error() != 0) throw OutputError(std::strerror(writer_->Error()));
}

void PdfDevice::WritePage(std::string_view contents) {
    const int contentsObject = writer_->WriteStream(contents);
    std::string& out = writer_->Out();
    pageObjects_.push_back(writer_->BeginObject());
    out += "<< /Type /Page /Parent ";
    AppendInt(out, pagesObject_);
    out += " 0 R ";
    out += pageBoxEntries_;
    out += " /Contents ";
    AppendInt(out, contentsObject);
    out += " 0 R /Resources ";
    AppendInt(out, resourcesObject_);
    out += " 0 R >>";
    writer_->EndObject();
}

void PdfDevice::SetFont(FaceId face, float sizePt, float xScale) {
    const int font = pdfFonts_->Use(face);
    const int64_t size = Milli(sizePt);
    if (font != state_.font || size != Milli(state_.sizePt)) {
        EndArray();
        content_ += "/F";
        AppendInt(content_, font);
        content_ += ' ';
        AppendMilli(content_, size);
        content_ += " Tf\n";
        if (size != Milli(state_.sizePt)) state_.onLine = false;
        state_.font = font;
        state_.glyphs = pdfFonts_->Glyphs(font);
        state_.sizePt = size / 1000.0;
    }
    // Condensed text: a horizontal scale in percent, which stretches glyphs and their advances
    // but not the line positions.
    const int64_t percent = Milli(xScale * 100.0);
    const double scale = percent / 100000.0;
    if (scale != state_.scale) {
        EndArray();
        AppendMilli(content_, percent);
        content_ += " Tz\n";
        state_.scale = scale;
        state_.onLine = false;
    }
}

void PdfDevice::EndArray() {
    if (state_.inString) content_ += ')';
    if (state_.inArray) content_ += "]TJ\n";
    state_.inString = state_.inArray = false;
    state_.bufferX = state_.penX;
}

void PdfDevice::StartLine(int64_t x, int64_t y) {
    EndArray();
    AppendMilli(content_, x - state_.lineX);
    content_ += ' ';
    AppendMilli(content_, y - state_.lineY);
    content_ += " Td\n";
    state_.lineX = x;
    state_.lineY = y;
    state_.penX = state_.bufferX = 0;
    state_.onLine = true;
}

void PdfDevice::ShowGlyph(uint32_t glyph, double x, double y) {
    const int64_t glyphX = Milli(x), glyphY = Milli(heightPt_ - y);
    const double em = state_.sizePt * state_.scale;  // pt per em along the line
    double along = (glyphX - state_.lineX) / 1000.0;
    // A new line where the baseline moves, or far along it (TJ's moves are meant for kerning).
    if (!state_.onLine || std::fabs(glyphY - state_.lineY) / 1000.0 > 0.001 * state_.sizePt ||
        std::fabs(along - state_.bufferX) > 10 * em) {
        StartLine(glyphX, glyphY);
        along = 0;
    }
    if (glyph >= state_.glyphs.count)
        throw std::runtime_error("a glyph beyond its font file was drawn");
    state_.glyphs.used[glyph] = 1;
    int64_t move = Milli((state_.penX - along) / em);
    if (move > -3 && move < 3) move = 0;
    if (!state_.inArray) content_ += '[';
    state_.inArray = true;
    if (move != 0) {
        if (state_.inString) content_ += ')';
        state_.inString = false;
        AppendInt(content_, move);
        state_.penX -= move / 1000.0 * em;
    }
    if (!state_.inString) content_ += '(';
    state_.inString = true;
    // Two bytes a glyph id (Identity-H), escaped where a literal string needs it.
    for (const unsigned byte : {glyph >> 8 & 0xFF, glyph & 0xFF}) {
        if (byte == '(' || byte == ')' || byte == '\\') {
            content_ += '\\';
        } else if (byte == '\r') {
            content_ += "\\r";
            continue;
        }
        content_ += static_cast<char>(byte);
    }
    const double advance = state_.glyphs.advances[glyph] * em;
    state_.penX += advance;
    state_.bufferX += advance;
}

void PdfDevice::BeginActualText(std::string_view utf8) {
    EndArray();
    content_ += "/Span << /ActualText <FEFF";
    AppendUtf16Hex(content_, utf8);
    content_ += "> >> BDC\n";
}

void PdfDevice::EndActualText() {
    EndArray();
    content_ += "EMC\n";
}

void PdfDevice::DrawRunWithText(const Page& page, const PageRun& run) {
    SetFont(run.face, run.sizePt, run.xScale);
    SetColour(run.colour, false);
    // A new line starts at the run's leftmost glyph, though right-to-left glyphs are drawn
    // from the right: their moves then come out as they did from cairo, and text extraction
    // joins the letters as it did.
    if (!state_.onLine && run.glyphBegin != run.glyphEnd) {
        const PageGlyph& leftmost = page.glyphs[run.glyphBegin];
        StartLine(Milli(leftmost.x), Milli(heightPt_ - leftmost.y));
    }
    const auto plain = [&](uint32_t g) {
        const PageGlyph& glyph = page.glyphs[g];
        ShowGlyph(glyph.index, glyph.x, glyph.y);
    };
    const auto drawWithoutText = [&] {
        for (uint32_t g = run.glyphBegin; g < run.glyphEnd; ++g)
            plain(g);
    };
    if (!run.whole) return drawWithoutText();

    // Clusters: glyphs that draw the same characters, as (bytes, glyphs) in the text's order.
    // Right-to-left glyphs stand in the reverse order of their characters: the clusters are
    // then taken from the last glyph backwards.
    struct Cluster {
        uint32_t bytes, glyphs;
    };
    std::vector<Cluster> clusters;
    const uint32_t textLength = run.textEnd - run.textBegin;
    uint32_t previous = run.rtl ? textLength : 0;  // the end (rtl) or start of the last cluster
    bool valid = true;
    for (uint32_t g = run.glyphBegin; g < run.glyphEnd;) {
        const uint32_t cluster = page.glyphs[g].cluster;
        uint32_t h = g;
        while (h < run.glyphEnd && page.glyphs[h].cluster == cluster)
            ++h;
        Cluster entry{0, h - g};
        if (run.rtl) {
            valid = valid && cluster < previous;
            entry.bytes = previous - cluster;
        } else if (clusters.empty()) {
            valid = valid && cluster == 0;
        } else {
            valid = valid && cluster > previous;
            clusters.back().bytes = cluster - previous;
        }
        previous = cluster;
        clusters.push_back(entry);
        g = h;
    }
    if (run.rtl) {
        valid = valid && previous == 0;
        std::reverse(clusters.begin(), clusters.end());
    } else if (!clusters.empty()) {
        valid = valid && textLength > previous;
        clusters.back().bytes = textLength - previous;
    }
    // Glyphs that do not map onto the text in order: drawn without it, never wrongly.
    if (!valid || clusters.empty()) return drawWithoutText();

    const std::string_view text(page.runText.data() + run.textBegin, textLength);
    uint32_t textAt = 0;
    uint32_t next = run.rtl ? run.glyphEnd : run.glyphBegin;
    for (const Cluster& cluster : clusters) {
        const std::string_view characters = text.substr(textAt, cluster.bytes);
        textAt += cluster.bytes;
        uint32_t first = next;
        if (run.rtl) {
            next -= cluster.glyphs;
            first = next;
        } else {
            next += cluster.glyphs;
        }
        if (cluster.glyphs == 1) {
            const PageGlyph& glyph = page.glyphs[first];
            if (pdfFonts_->MapCluster(state_.font, glyph.index, characters)) {
                ShowGlyph(glyph.index, glyph.x, glyph.y);
                continue;
            }
        }
        // Text the font's map cannot give: carried beside the glyphs.
        BeginActualText(characters);
        for (uint32_t k = 0; k < cluster.glyphs; ++k)
            plain(run.rtl ? first + cluster.glyphs - 1 - k : first + k);
        EndActualText();
    }
}

void PdfDevice::Finish() {
    std::string reason;
    try {
        if (pageWriter_) {
            // Ended here however the pages end; their writing threw for them if it failed.
            const std::unique_ptr<PageWriter> pages = std::move(pageWriter_);
            pages->Drain();
        }
        pdfFonts_->Write(*writer_, resourcesObject_);
        std::string& out = writer_->Out();
        writer_->BeginObject(pagesObject_);
        out += "<< /Type /Pages /Kids [";
        for (size_t i = 0; i < pageObjects_.size(); ++i) {
            out += i % 16 == 0 ? '\n' : ' ';
            AppendInt(out, pageObjects_[i]);
            out += " 0 R";
        }
        out += " ] /Count ";
        AppendInt(out, static_cast<int64_t>(pageObjects_.size()));
        out += " >>";
        writer_->EndObject();
        const int info = writer_->BeginObject();
        out += info_;
        writer_->EndObject();
        const int catalog = writer_->BeginObject();
        out += "<< /Type /Catalog /Pages ";
        AppendInt(out, pagesObject_);
        out += " 0 R >>";
        writer_->EndObject();
        if (const int error = writer_->Finish(catalog, info); error != 0)
            reason = std::strerror(error);
    } catch (const std::runtime_error& error) {
        reason = error.what();
    }
    if (reason.empty() && writer_->Error() != 0) reason = std::strerror(writer_->Error());
    finished_ = true;
    if (output_) {
        file_ = nullptr;
        output_->Commit(reason);
        return;
    }
    if (reason.empty() && std::fflush(file_) != 0) reason = std::strerror(errno);
    file_ = nullptr;
    if (!reason.empty()) throw OutputError(reason);
}

}  // namespace tarnvale::report
