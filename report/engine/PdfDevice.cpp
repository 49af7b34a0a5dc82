#include "report/engine/PdfDevice.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarnvale::report {

namespace {

void SetColour(cairo_t* cr, Colour colour) {
    cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

constexpr double kOutlinePt = 0.75;

}  // namespace

int PdfDevice::Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* device = static_cast<PdfDevice*>(closure);
    if (device->writeErrno_ != 0) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, device->file_) != length) {
        device->writeErrno_ = errno != 0 ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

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
    surface_ =
        cairo_pdf_surface_create_for_stream(reinterpret_cast<cairo_write_func_t>(&PdfDevice::Write),
                                            this, MmToPt(page.width), MmToPt(page.height));
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface_));
        Abandon();
        throw OutputError(reason);
    }
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, metadata.title.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_AUTHOR, metadata.author.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, metadata.creator.c_str());
    cr_ = cairo_create(surface_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
}

PdfDevice::~PdfDevice() {
    if (!finished_) Abandon();
}

void PdfDevice::Abandon() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    if (output_) output_->Abandon();
    file_ = nullptr;
}

void PdfDevice::Draw(const Page& page) {
    // A page not grouped would lose its plain text and rules without a word.
    if (!page.grouped) throw std::logic_error("a page was drawn before it was grouped for drawing");
    for (const RectItem& rect : page.rects) {
        cairo_rectangle(cr_, MmToPt(rect.box.left), MmToPt(rect.box.top), MmToPt(rect.box.width),
                        MmToPt(rect.box.height));
        SetColour(cr_, rect.fill);
        if (rect.outlined) {
            cairo_fill_preserve(cr_);
            SetColour(cr_, rect.outline);
            cairo_set_line_width(cr_, kOutlinePt);
            cairo_stroke(cr_);
        } else {
            cairo_fill(cr_);
        }
    }

    // Rules of one weight and colour go out as one path (every row has its grey rule).
    const std::vector<uint32_t>& order = page.lineOrder;
    const auto sameStyle = [&](const LineItem& a, const LineItem& b) {
        return a.weightPt == b.weightPt && a.colour == b.colour;
    };
    for (size_t i = 0; i < order.size();) {
        const LineItem& first = page.lines[order[i]];
        size_t j = i;
        for (; j < order.size() && sameStyle(page.lines[order[j]], first); ++j) {
            const LineItem& line = page.lines[order[j]];
            cairo_move_to(cr_, MmToPt(line.x1), MmToPt(line.y1));
            cairo_line_to(cr_, MmToPt(line.x2), MmToPt(line.y2));
        }
        SetColour(cr_, first.colour);
        cairo_set_line_width(cr_, first.weightPt);
        cairo_stroke(cr_);
        i = j;
    }

    DrawTexts(page);
    cairo_show_page(cr_);
}

void PdfDevice::DrawTexts(const Page& page) {
    // Plain runs come gathered into batches by font and colour (see Page::GroupForDrawing).
    // Other runs carry their characters with them, so that shaped and right-to-left text
    // reads back as it was written.
    for (const PageRun& run : page.runs) {
        if (!run.simple) DrawRunWithText(page, run);
    }
    for (const GlyphBatch& batch : page.batches) {
        cairo_set_scaled_font(cr_, fonts_.ScaledFont(batch.face, batch.sizePt, batch.xScale));
        SetColour(cr_, batch.colour);
        cairo_show_glyphs(cr_, page.batchGlyphs.data() + batch.glyphBegin,
                          static_cast<int>(batch.glyphEnd - batch.glyphBegin));
    }
}

void PdfDevice::DrawRunWithText(const Page& page, const PageRun& run) {
    cairo_set_scaled_font(cr_, fonts_.ScaledFont(run.face, run.sizePt, run.xScale));
    SetColour(cr_, run.colour);
    glyphs_.clear();
    for (uint32_t g = run.glyphBegin; g < run.glyphEnd; ++g) {
        const PageGlyph& glyph = page.glyphs[g];
        glyphs_.push_back({glyph.index, glyph.x, glyph.y});
    }
    if (!run.whole) {
        cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
        return;
    }
    // Clusters: glyphs that draw the same characters. Right-to-left glyphs stand in the reverse
    // order of their characters: the clusters are then listed in the text's order and cairo
    // takes their glyphs from the end.
    const uint32_t textLength = run.textEnd - run.textBegin;
    clusters_.clear();
    uint32_t previous = run.rtl ? textLength : 0;  // the end (rtl) or start of the last cluster
    bool valid = true;
    for (uint32_t g = run.glyphBegin; g < run.glyphEnd;) {
        const uint32_t cluster = page.glyphs[g].cluster;
        uint32_t h = g;
        while (h < run.glyphEnd && page.glyphs[h].cluster == cluster)
            ++h;
        cairo_text_cluster_t entry{0, static_cast<int>(h - g)};
        if (run.rtl) {
            valid = valid && cluster < previous;
            entry.num_bytes = static_cast<int>(previous - cluster);
        } else if (clusters_.empty()) {
            valid = valid && cluster == 0;
        } else {
            valid = valid && cluster > previous;
            clusters_.back().num_bytes = static_cast<int>(cluster - previous);
        }
        previous = cluster;
        clusters_.push_back(entry);
        g = h;
    }
    if (run.rtl) {
        valid = valid && previous == 0;
        std::reverse(clusters_.begin(), clusters_.end());
    } else if (!clusters_.empty()) {
        valid = valid && textLength > previous;
        clusters_.back().num_bytes = static_cast<int>(textLength - previous);
    }
    if (!valid || clusters_.empty()) {
        // Glyphs that do not map onto the text in order: drawn without it, never wrongly.
        cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
        return;
    }
    cairo_show_text_glyphs(
        cr_, page.runText.data() + run.textBegin, static_cast<int>(textLength), glyphs_.data(),
        static_cast<int>(glyphs_.size()), clusters_.data(), static_cast<int>(clusters_.size()),
        run.rtl ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : static_cast<cairo_text_cluster_flags_t>(0));
}

void PdfDevice::Finish() {
    // A drawing error stays on the context, not the surface: a page that lost its text must
    // fail the report rather than pass as written.
    const cairo_status_t drawing = cairo_status(cr_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    const cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    std::string reason;
    if (writeErrno_ != 0) {
        reason = std::strerror(writeErrno_);
    } else if (drawing != CAIRO_STATUS_SUCCESS) {
        reason = cairo_status_to_string(drawing);
    } else if (status != CAIRO_STATUS_SUCCESS) {
        reason = cairo_status_to_string(status);
    }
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
