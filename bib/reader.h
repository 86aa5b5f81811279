// Reading BibTeX files: a forgiving single-pass reader that turns the text
// of a .bib file into entries and plain-worded warnings about what it
// skipped. Values stay LaTeX source (macros expanded, '#' joined, whitespace
// squeezed); field names and types are lower-cased.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "bib/entry.h"

namespace zemlo::bib {

// Appends the entries of `text` to `entries` and the problems met to
// `warnings` (neither is cleared). Fails only when nothing was read, the
// text is not empty and holds no '@' at all; `error` then says so. `step`
// hears how many bytes of the text are read; when it answers false reading
// stops, failing with the error "stopped".
bool parse(std::string_view text, std::vector<Entry>& entries,
           std::vector<std::string>& warnings, std::string& error, const Step& step = {});

// As above, and adds to `repeated` a line for each key that more than one
// entry of the text carries, naming the lines those entries begin on: "key
// x appears twice (lines 3 and 17)". The entries all stay in the list.
bool parse(std::string_view text, std::vector<Entry>& entries, std::vector<std::string>& warnings,
           std::vector<std::string>& repeated, std::string& error, const Step& step = {});

// As above, and appends to `preambles` the text of each @preamble, as
// BibTeX collects it: its pieces joined, macros expanded, whitespace
// squeezed and trimmed.
bool parse(std::string_view text, std::vector<Entry>& entries, std::vector<std::string>& warnings,
           std::vector<std::string>& repeated, std::vector<std::string>& preambles, std::string& error,
           const Step& step = {});

// False for bytes that cannot be a BibTeX file: a PDF, or anything holding
// a NUL byte (binary data, UTF-16 text). Such bytes are refused whole rather
// than read as entries.
bool isBibtexText(std::string_view bytes);

}  // namespace zemlo::bib
