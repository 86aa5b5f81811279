// What a look over a shelf finds that would trouble LaTeX, BibTeX or biber
// without keeping the shelf from loading: keys that cannot be cited, keys
// BibTeX takes as one, links to entries that are not there, and one paper
// stored twice.
#pragma once

#include <string>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

// One line per finding about keys and links, in shelf order:
// "cannot be cited (a space in the key): a b",
// "keys differ only in case (BibTeX takes them as one): Knuth84, knuth84",
// "x1: crossref names no entry: book9".
// A link is found when it names a key or an alias ("ids") as written.
std::vector<std::string> keyFindings(const Shelf& shelf);

// "same paper bytes: a (x.pdf), b (y.pdf)" for every two papers of the
// shelf, held by different names, whose bytes are equal; the shelf must
// hold its papers' bytes.
std::vector<std::string> samePapers(const Shelf& shelf);

}  // namespace zemlo
