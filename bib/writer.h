// Writing BibTeX files, with classic BibTeX or biblatex field names. Fields
// come in a fixed reading order with their names right-aligned; values are
// written exactly as stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "bib/entry.h"

namespace zemlo::bib {

// The name a field is written under in the chosen dialect: journal,
// address, school and annote swap with journaltitle, location, institution
// and annotation; every other name is returned unchanged.
std::string_view renameFor(std::string_view name, bool biblatex);

// Whether a month value is one of the twelve standard abbreviations ("jan"
// to "dec", lower case): classic BibTeX predefines them as macros.
bool isMonthMacro(std::string_view value);

// A biblatex date from year and month: the year, then "-" and the month as
// two digits when the month is recognised and there is a year.
std::string composeDate(std::string_view year, std::string_view month);

// The other dialect's name of a field (journal and journaltitle, ...);
// empty for names that are the same in both.
std::string_view partnerName(std::string_view name);

// The whole text of a .bib file holding these entries (null pointers are
// skipped), after one @preamble command for each of `preambles`. Cannot
// fail. `step`, when given, hears now and then how many entries are
// written; when it answers false the text stops there.
std::string emit(const std::vector<const Entry*>& entries, bool biblatex, const Step& step = {},
                 const std::vector<std::string>& preambles = {});

// The same text as emit, handed to `put` in pieces of about `piece` bytes
// as it is written, so that it is never all in memory at once.
void emitInPieces(const std::vector<const Entry*>& entries, bool biblatex, std::size_t piece,
                  const std::function<void(std::string_view)>& put,
                  const std::vector<std::string>& preambles = {});

}  // namespace zemlo::bib
