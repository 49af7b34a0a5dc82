/*
 * Joins separately written PDF parts into one file with qpdf. Each part is rewound and parsed into
 * its own document, and the pages of every later part are appended to the first one. That first
 * document is then written to out with its streams copied as they are, and any qpdf failure
 * becomes an OutputError.
 */
#include "report/engine/PdfJoin.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>

#include "report/engine/ReportFile.h"

namespace tarnvale::report {

void JoinPdfParts(const std::vector<std::FILE*>& parts, std::FILE* out) {
    if (parts.empty()) throw OutputError("no pages to write");
    try {
        std::vector<std::unique_ptr<QPDF>> documents;
        for (size_t i = 0; i < parts.size(); ++i) {
            std::rewind(parts[i]);
            auto document = std::make_unique<QPDF>();
            document->setSuppressWarnings(true);
            // False leaves the stream open, and the description names the part in qpdf's messages.
            document->processFile(("part " + std::to_string(i + 1) + " of the report").c_str(),
                                  parts[i], false);
            // Every document stays alive until the write, since the pages added to the head still
            // draw on their source documents.
            documents.push_back(std::move(document));
        }
        QPDF& head = *documents.front();
        QPDFPageDocumentHelper pages(head);
        for (size_t i = 1; i < documents.size(); ++i) {
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*documents[i]).getAllPages())
                pages.addPage(page, false);
        }
        QPDFWriter writer(head);
        writer.setOutputFile("the report", out, false);
        // The contents are deflated already: copied as they are, which is most of the saving.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.write();
    } catch (const OutputError&) {
        throw;
    } catch (const std::exception& error) {
        throw OutputError(std::string("the parts of the report could not be joined: ") +
                          error.what());
    }
    if (std::fflush(out) != 0 || std::ferror(out))
        throw OutputError("the joined report could not be written");
}

}  // namespace tarnvale::report
