// What a document cites: the citation keys of a LaTeX .aux file, a pandoc
// Markdown file or a plain list of keys, and the shelf's entries for them
// with every entry they cross-reference.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

// The keys cited in a .aux text: \citation{a,b} and biblatex's
// \abx@aux@cite{key} and \abx@aux@cite{section}{key}; "*" stands for every
// entry. The files named by \@input{...} go to `inputs`.
void scanAux(std::string_view text, std::vector<std::string>& keys, std::vector<std::string>& inputs);

// The keys of pandoc citations in Markdown: @key, @{key}, [@a; @b], [-@a],
// never the @ of an e-mail address or anything inside code.
void scanMarkdown(std::string_view text, std::vector<std::string>& keys);

// Keys separated by blanks, commas or semicolons; "#" and "%" start a
// comment running to the end of the line.
void scanKeyList(std::string_view text, std::vector<std::string>& keys);

// The keys of a comma list (a "crossref", "ids" or "entryset" value), each
// without blanks at its ends, empty ones left out.
void splitKeys(std::string_view list, std::vector<std::string>& keys);

// The keys cited by the document at `path`, read by its extension: ".aux"
// (following \@input), Markdown (".md", ".markdown", ".pandoc", ".rmd",
// ".qmd"), else a plain list. False, with "cannot read " and the path, when
// the document cannot be read.
bool citedKeys(const std::string& path, std::vector<std::string>& keys, std::string& err);

struct Cited {
    std::vector<const Entry*> entries;  // cited first, cross-referenced ones after their users
    std::vector<std::string> missing;   // cited keys the shelf lacks, once each
};

// The fields that name other entries by key (a comma list each): biblatex
// needs every entry they name beside the one naming it.
inline constexpr const char* kLinkFields[] = {"crossref", "xref", "entryset", "related", "xdata"};

// The shelf's entries for the keys, in order of first citation, followed
// by every entry one of their kLinkFields names (transitively), each
// placed after all entries that refer to it. A key matches an entry's key
// as written, else one of its aliases (the comma list "ids") as written,
// else the key and then an alias without regard to ASCII case.
Cited citedEntries(const Shelf& shelf, const std::vector<std::string>& keys);

}  // namespace zemlo
