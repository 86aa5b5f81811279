// What one change did to a shelf's entries and collections, recorded by the
// shelf itself (Shelf::record, Shelf::recorded) and applied either way
// (Shelf::apply). Only what the change touched is kept: the entries and
// collections as they were before with their positions then, and as they
// are after with their positions now. Entries are only ever changed in
// place, removed or appended, and collections only changed or appended, so
// whatever the change did not touch keeps its order and the two lists are
// all it takes to go back or forward.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bib/entry.h"

namespace zemlo {

// A named list of references, by citation key, in the order added.
struct Collection {
    std::string name;
    std::vector<std::string> keys;
};

struct ShelfChange {
    struct PlacedEntry {
        std::size_t pos;
        Entry entry;
    };
    struct PlacedCollection {
        std::size_t pos;
        Collection collection;
    };
    std::size_t entriesBefore = 0;
    std::size_t entriesAfter = 0;
    std::vector<PlacedEntry> before;  // ascending positions
    std::vector<PlacedEntry> after;
    std::size_t collectionsBefore = 0;
    std::size_t collectionsAfter = 0;
    std::vector<PlacedCollection> collectionsWere;
    std::vector<PlacedCollection> collectionsAre;
    // The shelf's preambles before and after, when the change changed them.
    bool preamblesChanged = false;
    std::vector<std::string> preamblesWere;
    std::vector<std::string> preamblesAre;

    // True when the change changed nothing.
    bool empty() const;
    // The memory the change holds, roughly: its strings and lists.
    std::size_t bytes() const;
};

}  // namespace zemlo
