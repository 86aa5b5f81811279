// Folding one shelf into another, as a sync tool's conflicted copy is
// folded back into the shelf it came from.
#pragma once

#include <string>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

// Merges every entry of `from` into `into`: matched by DOI, then key, and
// completed as Shelf::merge completes (existing field values stay, empty
// ones are filled), with tags united, a differing note appended to the
// note already there, a read mark kept, and papers brought along under
// unique names unless the same bytes are already on the shelf (then the
// entry is linked to those). A field value, entry type or key of `from`
// that differs from the one in `into` is appended to the entry's note as a
// line "from <source>: <field> = {<value>}" (the type as "@type", the key
// as "@key"); `source` names the other shelf, normally its file name.
// Collections and preambles are united; a new entry keeps its added date. The
// kept exports of `from` are not taken: they name files beside that shelf,
// written by whoever wrote it. Nothing else of either shelf is lost.
MergeCounts mergeShelf(Shelf& into, const Shelf& from, const std::string& source);

// "conflicts kept in notes: a, b, c" for MergeCounts::conflicts: the first
// ten keys, then how many more ("and 3 more").
std::string conflictsLine(const std::vector<std::string>& keys);

}  // namespace zemlo
