// Person names: splitting a BibTeX name list ("author", "editor") into
// names, initials, and the author line of a formatted reference.
// Entry::firstSurname and Entry::authorsShort are defined in names.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zemlo::bib {

// One person, every part already converted to display text.
struct Name {
    std::string last;   // surname
    std::string first;  // given names, space-separated
    std::string von;    // lower-case particles before the surname
    std::string jr;     // generation part, from the "von Last, Jr, First" form

    // Initials of the given names: "John Ronald" gives "J. R.".
    std::string initials() const;
};

// Splits a name list the way BibTeX does: at the word "and" (any case)
// between whitespace outside braces, each name into its parts by BibTeX's
// rules for the three forms. Never fails; a blank text gives an empty list.
std::vector<Name> parseNames(std::string_view text);

// "von Last, I." pieces for the first `max` names, joined with ", " and a
// final " and ", or followed by " et al." when names were left out.
std::string joinAuthors(const std::vector<Name>& names, std::size_t max);

}  // namespace zemlo::bib
