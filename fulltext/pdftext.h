// The text of a PDF's pages, read with poppler. Used only inside the
// extractor process (the --text job): a hostile file can crash or hang the
// process that reads it, never the program that asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zemlo::fulltext {

// Fills `pages` with the text of every page in order; false with a reason
// ("broken", "encrypted", "no text (image only)") when there is none to
// index.
bool pdfPages(std::string_view pdf, std::vector<std::string>& pages, std::string& reason);

}  // namespace zemlo::fulltext
