// Text and names between the LaTeX source of field values and the forms
// citation processors read: CSL rich text (plain UTF-8 with a few HTML-like
// tags, "<span class="nocase">" for text whose case must stay) and names
// cut into family, given, particle and suffix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zemlo::bib {

// LaTeX source to CSL rich text: shown as display() shows it, with
// case-protecting braces as nocase spans and \emph, \textit, \textbf,
// \textsc, \textsuperscript and \textsubscript as their tags.
std::string cslText(std::string_view latex);

// CSL rich text back to LaTeX source: text through escape(), the tags of
// cslText back to braces and commands; other markup stays as text.
std::string latexFromCsl(std::string_view rich);

// One person or body of a name list, in display text.
struct CslName {
    std::string family;
    std::string given;
    std::string particle;  // "van", "de la"
    std::string suffix;    // "Jr", "III"
    std::string literal;   // a body named as a whole, such as "{World Health Organization}"
};

// A BibTeX name list ("author", "editor") split into names; a name written
// as one braced group is a literal.
std::vector<CslName> cslNames(std::string_view field);

// One name back in BibTeX name form, parts through escape(); the caller
// joins names with " and ".
std::string bibtexName(const CslName& name);

// A page range as BibTeX writes it: a hyphen or an en dash between two
// digits, as CSL-JSON and RIS give a range ("97-111"), becomes "--".
std::string bibtexPages(std::string_view pages);

// The number of a month written as 1 to 12, as an English name or its
// first three letters (any case, a final full stop allowed); 0 otherwise.
int monthNumber(std::string_view text);

}  // namespace zemlo::bib
