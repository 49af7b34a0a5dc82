#pragma once

#include <cairo.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/engine/Page.h"
#include "report/engine/ReportDesign.h"
#include "report/engine/ReportFile.h"

namespace tarnvale::report {

struct PdfMetadata {
    std::string title;
    std::string author;
    std::string creator;
};

// Writes pages into a PDF file through cairo, which embeds subsets of the fonts and deflates
// the page contents. The file is written through a ReportFile, so a failed run never leaves
// half a report behind.
class PdfDevice {
  public:
    // Throws OutputError when the file cannot be created.
    PdfDevice(const std::string& path, const PageSetup& page, const PdfMetadata& metadata,
              FontBook& fonts);
    // Writes into a stream the caller owns (a part of a report joined later); Finish leaves it
    // open and flushed.
    PdfDevice(std::FILE* stream, const PageSetup& page, const PdfMetadata& metadata,
              FontBook& fonts);
    ~PdfDevice();
    PdfDevice(const PdfDevice&) = delete;
    PdfDevice& operator=(const PdfDevice&) = delete;

    void Draw(const Page& page);
    // Completes the file and gives it its name; throws OutputError when that fails.
    void Finish();

  private:
    void DrawTexts(const Page& page);
    void DrawRunWithText(const Page& page, const PageRun& run);
    void Open(const PageSetup& page, const PdfMetadata& metadata);
    void Abandon();
    static int Write(void* closure, const unsigned char* data, unsigned int length);

    std::unique_ptr<ReportFile> output_;  // none when writing into the caller's stream
    FontBook& fonts_;
    std::FILE* file_ = nullptr;
    int writeErrno_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    bool finished_ = false;
    std::vector<cairo_glyph_t> glyphs_;
    std::vector<cairo_text_cluster_t> clusters_;
};

}  // namespace tarnvale::report
