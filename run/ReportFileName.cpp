/*
 * Builds a report path from a data file's path by stamping the picked moment into the name, and
 * derives the findings files' names from a report path.
 */
#include "run/ReportFileName.h"

#include <cctype>
#include <cstdio>

namespace tarnvale {

std::string MakeReportFileName(const std::string& dataFile, const LocalMoment& picked) {
    int year, month, day;
    picked.date.ToYmd(year, month, day);
    char stamp[32];
    // year % 100 keeps two digits: 2009 gives 09.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", month, day, year % 100,
                  picked.hour, picked.minute, picked.second);

    // Only '/' is taken as a folder separator.
    const size_t slash = dataFile.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : dataFile.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? dataFile : dataFile.substr(slash + 1);

    const size_t lastDot = name.rfind('.');
    if (lastDot != std::string::npos) name.resize(lastDot);
    name += ".pdf";
    // The name now holds at least the dot of ".pdf", so find always hits; a name starting with a
    // dot, such as ".csv", becomes "_" plus the stamp plus ".pdf".
    name.insert(name.find('.'), std::string("_") + stamp);
    return dir + name;
}

namespace {

// The report's path without a ".pdf" of any letter case.
std::string WithoutPdf(const std::string& reportFile) {
    std::string name = reportFile;
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.rfind('.');
    // A dot inside a folder name is no extension, so out.d/report stays whole; Bill.PDF loses its
    // extension, but bill.txt keeps it and gives bill.txt_findings.pdf.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = name.substr(dot);
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".pdf") name.resize(dot);
    }
    return name;
}

}  // namespace

std::string FindingsReportFileName(const std::string& reportFile) {
    return WithoutPdf(reportFile) + "_findings.pdf";
}

std::string FindingsCsvFileName(const std::string& reportFile) {
    return WithoutPdf(reportFile) + "_findings.csv";
}

}  // namespace tarnvale
