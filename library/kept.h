// Kept exports: export files the shelf rewrites after every save, so the
// .bib, CSL-JSON or RIS file a paper is built from follows the shelf. The
// list travels inside the shelf file (Shelf::kept).
#pragma once

#include <string>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

// Adds a kept export, or gives the one with the same path its new
// collection or tag. False, with a message, when the path is empty or
// names a shelf file.
bool addKept(Shelf& shelf, const KeptExport& kept, std::string& err);

// Removes the kept export with this path (as stored); false when there is none.
bool removeKept(Shelf& shelf, const std::string& path);

// The entries a kept export holds, in shelf order: all of them, or those
// of its collection, or those carrying its tag.
std::vector<const Entry*> keptEntries(const Shelf& shelf, const KeptExport& kept);

// Where a kept export goes: a relative path is taken from the folder of
// the shelf file.
std::string keptFile(const std::string& shelfPath, const std::string& path);

// One line about a kept export: its path and what it holds.
std::string describeKept(const KeptExport& kept);

// Rewrites every kept export of the shelf saved at `shelfPath` whose
// content differs from the file's, atomically, and leaves the others
// untouched. Returns how many were written; each one that could not be
// written adds "cannot write " and its path to `problems`.
int refreshKept(const Shelf& shelf, const std::string& shelfPath, std::vector<std::string>& problems);

}  // namespace zemlo
