// CSL-JSON, the bibliography format of pandoc and the citeproc processors:
// an array of items, each with an "id" (the citation key), a CSL type,
// names split into their parts, dates as date-parts and text as CSL rich
// text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "bib/entry.h"

namespace zemlo::bib {

// The whole text of a CSL-JSON file holding these entries (null pointers
// are skipped). Cannot fail. `step` as for bib::emit.
std::string emitCslJson(const std::vector<const Entry*>& entries,
                        const Step& step = {});

// Appends the items of a CSL-JSON text to `entries` as BibTeX-style
// entries: names in BibTeX name form, text through escape(), keywords as
// tags; an item without an id gets an empty key. Items that are not
// objects are skipped with a warning. Text that is not JSON, or JSON that
// is neither an array of items nor one item, adds nothing and fails with a
// message naming the line and column. `step` hears how many bytes are
// read; when it answers false the reading stops, adds nothing and fails
// with "stopped".
bool parseCslJson(std::string_view text, std::vector<Entry>& entries, std::vector<std::string>& warnings,
                  std::string& error, const Step& step = {});

}  // namespace zemlo::bib
