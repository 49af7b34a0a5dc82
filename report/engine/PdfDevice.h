#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/engine/Page.h"
#include "report/engine/PdfFonts.h"
#include "report/engine/ReportDesign.h"
#include "report/engine/ReportFile.h"

namespace tarnvale::report {

class PdfFileWriter;

struct PdfMetadata {
    std::string title;
    std::string author;
    std::string creator;
};

// Writes pages into a PDF file as they come: each page's contents deflated and written at once,
// the fonts (subsets, embedded) and the page list at the end. The file is written through a
// ReportFile, so a failed run never leaves half a report behind.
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

    // Throws OutputError, with its reason, once a write of the file has failed.
    void Draw(const Page& page);
    // Completes the file and gives it its name; throws OutputError when that fails.
    void Finish();
    // See ReportFile::SetBeforeNaming; nothing for a stream the caller owns.
    void SetBeforeNaming(std::function<void()> beforeNaming) {
        if (output_) output_->SetBeforeNaming(std::move(beforeNaming));
    }

  private:
    class PageWriter;

    // What the page's contents have set so far; a page starts from PDF's defaults.
    struct State {
        int64_t fill = -1, stroke = -1;  // colour as 0xRRGGBB; -1 black by default
        int64_t lineWidth = 1000;        // thousandths of a pt
        int font = -1;
        PdfFonts::GlyphTable glyphs;
        double sizePt = 0;             // as written with Tf
        double scale = 1;              // horizontal scale as written with Tz
        int64_t lineX = 0, lineY = 0;  // start of the text line, thousandths of a pt
        // Where the next glyph stands from the line's start, in pt, counting advances as the
        // font has them (the width array's are cut to whole thousandths of the em, so a
        // viewer lands a little short, as it always has: moves under three thousandths of
        // the em are left out, like cairo's).
        double penX = 0;
        double bufferX = 0;     // penX without the moves since the last array ended
        bool onLine = false;    // a line has been started and the pen is on it
        bool inArray = false;   // a TJ array is open
        bool inString = false;  // a string in it is open
    };

    void Open(const PageSetup& page, const PdfMetadata& metadata);
    void Abandon();
    // Deflates the page's contents and writes them and the page's object.
    void WritePage(std::string_view contents);
    void DrawRunWithText(const Page& page, const PageRun& run);
    void SetFont(FaceId face, float sizePt, float xScale);
    void SetColour(Colour colour, bool stroke);
    // Starts a text line at x, y (thousandths of a pt from the bottom left).
    void StartLine(int64_t x, int64_t y);
    // Places one glyph of the current font at x and the baseline y (pt from the top left).
    void ShowGlyph(uint32_t glyph, double x, double y);
    void EndArray();
    void BeginActualText(std::string_view utf8);
    void EndActualText();
    void AppendX(double pt);
    void AppendY(double pt);

    std::unique_ptr<ReportFile> output_;  // none when writing into the caller's stream
    FontBook& fonts_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<PdfFileWriter> writer_;
    std::unique_ptr<PdfFonts> pdfFonts_;
    int pagesObject_ = 0, resourcesObject_ = 0;
    std::vector<int> pageObjects_;
    std::string pageBoxEntries_;  // the page's size
    std::string info_;            // the document information dictionary's entries
    double heightPt_ = 0;
    std::string content_;
    State state_;
    bool finished_ = false;
    // Writes the pages on a second thread; none when no thread could be had. While it runs it
    // alone uses writer_ and pageObjects_.
    std::unique_ptr<PageWriter> pageWriter_;
};

}  // namespace tarnvale::report
