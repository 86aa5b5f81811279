// Writing BibTeX files, with classic BibTeX or biblatex field names. Fields
// come in a fixed reading order with their names right-aligned; values are
// written exactly as stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/entry.h"

namespace zemlo::bib {

// The name a field is written under in the chosen dialect: journal,
// address, school and annote swap with journaltitle, location, institution
// and annotation; every other name is returned unchanged.
std::string_view renameFor(std::string_view name, bool biblatex);

// The whole text of a .bib file holding these entries (null pointers are
// skipped). Cannot fail.
std::string emit(const std::vector<const Entry*>& entries, bool biblatex);

}  // namespace zemlo::bib
