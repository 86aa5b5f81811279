// Three versions of one shelf: `base`, what two writers both started from,
// and `ours` and `theirs`, what each made of it without seeing the other.
// The merge keeps every change of either side that does not touch what the
// other side changed; where both changed one field of one entry
// differently, ours wins and theirs is kept in the entry's note. The window
// merges so when the file it saves to changed under it; shelves shared
// through git and file-sync tools merge the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

struct MergeOptions {
    // Names the other side in notes: "from <theirName>: <field> = {<value>}".
    std::string theirName = "theirs";
    // Also tags every entry with a conflict "conflict".
    bool tagConflicts = false;
};

struct MergeReport {
    // Entries of ours that took a change of theirs (added, changed, erased).
    int32_t merged = 0;
    // Entries where both sides changed one thing differently.
    int32_t conflicts = 0;
    // The title or a kept export both sides changed differently (ours kept,
    // theirs named in a line).
    int32_t otherConflicts = 0;
    // One line for each thing a person should hear of: a conflict, a key
    // given to the second of two new entries with one key, an entry kept
    // because one side edited what the other erased.
    std::vector<std::string> lines;
};

// Works into `ours`, in place and only through Shelf's own operations (so a
// recording of `ours` sees every change), what `theirs` changed since
// `base`: entries, their fields, type, tags, papers, note and read mark,
// collections, kept exports, the title, the preambles (as a set) and the
// papers' bytes. Entries are matched by key (where a shelf holds a key
// twice, the later entry), so a key renamed on one side reads as an erase
// and an add: where the other side changed the entry, both are kept. What
// theirs added comes after ours' entries and collections, in theirs' order.
// A collection theirs dropped is emptied, not removed (a recording keeps
// collections in place). The title, the kept exports and `docs` change
// directly: a recording does not see them; it sees the preambles.
//
// Cost: one comparison of each entry of theirs with base's, and of each
// paper of theirs with ours' of its name (bytes, unless both share them).
MergeReport mergeThreeWay(const Shelf& base, Shelf& ours, const Shelf& theirs, const MergeOptions& options);

// Two versions of one shelf whose common version is lost (a copy a
// file-sync tool left beside the shelf): their union. What both hold alike
// is their common version; everything either holds beyond it is kept, and
// where both hold something of one entry differently (a field, the type,
// the note) ours is kept and theirs goes into the note, as a conflict of
// the three-way merge. An entry is read if either side read it; ours'
// title and added dates stay.
MergeReport mergeTwoWay(Shelf& ours, const Shelf& theirs, const MergeOptions& options);

}  // namespace zemlo
