// The command-line jobs that read papers' text. They live in the text
// module with poppler and SQLite, so the other jobs start without them.
#pragma once

#include <string>
#include <vector>

namespace zemlo::fulltext {

// --text <paper.pdf|->: writes the text of every page to standard output,
// each page followed by a form feed; 0, or 1 with the reason on standard
// error. This is the extractor process.
int jobText(const std::vector<std::string>& operands);
// --grep <shelf> <words...>: indexes what the index lacks, then prints
// "key<TAB>page<TAB>passage" per matching page, best reference first;
// 0 when something matched, 1 when nothing did, 2 on an error.
int jobGrep(const std::vector<std::string>& operands);

}  // namespace zemlo::fulltext
