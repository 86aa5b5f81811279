// Conversion between the LaTeX source stored in field values and the plain
// UTF-8 text a person reads and types.
#pragma once

#include <string>
#include <string_view>

#include "bib/typed.h"

namespace zemlo::bib {

// LaTeX source to readable text, as LaTeX prints it: accent and symbol
// commands become characters, TeX logos and math operators their names,
// dashes and quotes typographic ones; math loses its dollar signs, commands
// that steer TeX vanish, a command's braced argument shows, an unknown
// command without one shows its name; braces vanish and whitespace is
// squeezed and trimmed. Never fails.
std::string display(std::string_view text);

// The text of a symbol command such as "ss" or "alpha" (name without the
// backslash); empty when the name is not a known symbol.
std::string_view symbolCommand(std::string_view name);

// The accented letter for an accent name ("acute", "uml", "caron", ...) and
// a base letter; empty when the pair is not known.
std::string_view accented(std::string_view accent, char base);

}  // namespace zemlo::bib
