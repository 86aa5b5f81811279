// Folding one shelf into another, as a sync tool's conflicted copy is
// folded back into the shelf it came from.
#pragma once

#include "library/shelf.h"

namespace zemlo {

// Merges every entry of `from` into `into`: matched by DOI, then key, and
// completed as Shelf::merge completes (existing field values stay), with
// tags united, a differing note appended to the note already there, a read
// mark kept, and papers brought along under unique names unless the same
// bytes are already on the shelf (then the entry is linked to those).
// Collections are united by name, kept exports by path; a new entry keeps
// its added date. Nothing of either shelf is lost but a field value that
// `into` already has.
MergeCounts mergeShelf(Shelf& into, const Shelf& from);

}  // namespace zemlo
