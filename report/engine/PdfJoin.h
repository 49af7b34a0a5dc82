#pragma once

#include <cstdio>
#include <vector>

namespace tarnvale::report {

// Writes the pages of the PDF files in parts, in order, into out as one document that keeps
// the first part's document information (title, author, creator, dates). Each part keeps its
// own font subsets; page contents are copied as they are, never decoded or compressed again.
// Throws OutputError when a part cannot be read or the result cannot be written.
void JoinPdfParts(const std::vector<std::FILE*>& parts, std::FILE* out);

}  // namespace tarnvale::report
