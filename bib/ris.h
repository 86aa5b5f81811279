// RIS, the tagged reference format of word processors and publisher sites:
// records of "XX  - value" lines, each opened by TY and closed by ER.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "bib/entry.h"

namespace zemlo::bib {

// The whole text of a RIS file holding these entries (null pointers are
// skipped), CR LF line ends, values as display text. Cannot fail. `step`
// as for bib::emit.
std::string emitRis(const std::vector<const Entry*>& entries,
                    const Step& step = {});

// Appends the records of a RIS text to `entries`. Reads CR LF or LF line
// ends, a UTF-8 byte-order mark, "ER  -" with or without its trailing space,
// repeated tags and values continued on untagged lines. A text that breaks
// the record structure adds nothing and fails with a message naming the
// line. `step` hears how many bytes are read; when it answers false the
// reading stops, adds nothing and fails with "stopped".
bool parseRis(std::string_view text, std::vector<Entry>& entries, std::string& error, const Step& step = {});

}  // namespace zemlo::bib
