// Conversion between the LaTeX source stored in field values and the plain
// UTF-8 text a person reads and types.
#pragma once

#include <string>
#include <string_view>

namespace zemlo::bib {

// LaTeX source to readable text: accent and symbol commands become
// characters, TeX logos their names, dashes and quote pairs typographic ones;
// math loses its dollar signs, other commands vanish but their arguments
// show, braces vanish and whitespace is squeezed and trimmed. Never fails.
std::string display(std::string_view text);

// Typed text to LaTeX source: protects the special characters "&%$_#{}" and
// the backslash, and writes common accented letters as braced accent
// commands ("{\"o}", "{\o}").
std::string escape(std::string_view text);

// The text of a symbol command such as "ss" or "alpha" (name without the
// backslash); empty when the name is not a known symbol.
std::string_view symbolCommand(std::string_view name);

// The accented letter for an accent name ("acute", "uml", "caron", ...) and
// a base letter; empty when the pair is not known.
std::string_view accented(std::string_view accent, char base);

}  // namespace zemlo::bib
