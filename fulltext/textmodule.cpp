// The two entries of the text module (see app/windowmodule.h).
#include <string>
#include <vector>

#include "fulltext/textjobs.h"

extern "C" __attribute__((visibility("default"))) int zemlo_cite_text(const std::vector<std::string>* operands) {
    return zemlo::fulltext::jobText(*operands);
}

extern "C" __attribute__((visibility("default"))) int zemlo_cite_grep(const std::vector<std::string>* operands) {
    return zemlo::fulltext::jobGrep(*operands);
}
