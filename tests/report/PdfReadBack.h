#pragma once

// Reading a report back with poppler's tools, as a person's viewer would.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tarnvale::test {

inline std::string Shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

// The text of the whole PDF, laid out as on the page.
inline std::string PdfText(const std::string& pdf) {
    return Shell("pdftotext -layout -enc UTF-8 '" + pdf + "' -");
}

}  // namespace tarnvale::test
