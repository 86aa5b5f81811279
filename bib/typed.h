// Text a person types into a field, and the LaTeX source stored for it.
#pragma once

#include <string>
#include <string_view>

namespace zemlo::bib {

// Typed text to LaTeX source that prints as typed: protects the special
// characters "&%$_#{}", the backslash, "^" and "~", and writes common
// accented letters as braced accent commands ("{\"o}", "{\o}").
std::string escape(std::string_view text);

// Whether typed text is LaTeX already: it holds a command, a brace group or
// a $...$ pair, its braces balance and its dollar signs pair up, and it has
// no character that LaTeX would refuse where it stands (a bare "&", "%" or
// "#", "^" or "_" outside math).
bool isLatex(std::string_view text);

// Text typed into `field` as the field stores it: as typed when it is LaTeX
// or the field is read verbatim (url, doi, eprint, ...), else escaped.
std::string fromTyped(std::string_view field, std::string_view text);

}  // namespace zemlo::bib
