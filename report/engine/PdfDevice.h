#pragma once

#include <cairo.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/engine/Page.h"
#include "report/engine/ReportDesign.h"

namespace tarnvale::report {

// The PDF file could not be written; the text says why.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct PdfMetadata {
    std::string title;
    std::string author;
    std::string creator;
};

// Writes pages into a PDF file through cairo, which embeds subsets of the fonts and deflates
// the page contents. The file is written beside the target under a temporary name and takes
// the target's name only when complete, so a failed run never leaves half a report behind.
class PdfDevice {
  public:
    // Throws OutputError when the file cannot be created.
    PdfDevice(const std::string& path, const PageSetup& page, const PdfMetadata& metadata,
              FontBook& fonts);
    ~PdfDevice();
    PdfDevice(const PdfDevice&) = delete;
    PdfDevice& operator=(const PdfDevice&) = delete;

    void Draw(const Page& page);
    // Completes the file and gives it its name; throws OutputError when that fails.
    void Finish();

  private:
    struct TextBatch {
        FaceId face;
        float sizePt;
        float xScale;
        Colour colour;
        std::vector<cairo_glyph_t> glyphs;
    };
    void DrawTexts(const Page& page);
    void DrawRunWithText(const Page& page, const PageRun& run);
    void Abandon();
    static int Write(void* closure, const unsigned char* data, unsigned int length);

    std::string path_, partPath_;
    bool direct_ = false;  // written in place, not through a part file
    FontBook& fonts_;
    std::FILE* file_ = nullptr;
    int writeErrno_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    bool finished_ = false;
    // Per page: glyphs gathered by font, scale and colour, so each goes out in one call.
    std::vector<TextBatch> batches_;
    size_t batchesInUse_ = 0;
    std::vector<cairo_glyph_t> glyphs_;
    std::vector<cairo_text_cluster_t> clusters_;
};

}  // namespace tarnvale::report
