// Kept exports: export files the shelf rewrites after every save, so the
// .bib, CSL-JSON or RIS file a paper is built from follows the shelf. The
// list travels inside the shelf file (Shelf::kept), so a shelf from someone
// else may name any path: a kept export is only ever a relative path to a
// regular file in the shelf's folder or below it, reached without following
// a link, and a file edited since the shelf last wrote it is left alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

// Whether a kept export's path, as text, stays inside the shelf's folder:
// relative, made of non-empty components of at most 255 bytes, none
// beginning with "." (so no "." or ".." and no hidden file), without NUL,
// control bytes or backslashes, at most 1024 bytes in all, and not naming
// a shelf file. Looks at no file.
bool keptPathAllowed(std::string_view path);

// Whether the kept export `path` of the shelf file `shelfPath` may be
// written now: keptPathAllowed, and no component below the shelf's folder
// is a symbolic link, and the file is a regular file or missing (a missing
// folder passes too; writing then fails). Opens nothing but folders.
bool keptPathSafe(const std::string& shelfPath, std::string_view path);

// Adds a kept export, or gives the one with the same path its new
// collection or tag. False, with a message, when the path is empty, names
// a shelf file, or is not a file beside the shelf (keptPathAllowed; with a
// `shelfPath`, keptPathSafe).
bool addKept(Shelf& shelf, const KeptExport& kept, const std::string& shelfPath, std::string& err);

// Removes the kept export with this path (as stored); false when there is none.
bool removeKept(Shelf& shelf, const std::string& path);

// The entries a kept export holds, in shelf order: all of them, or those
// of its collection, or those carrying its tag.
std::vector<const Entry*> keptEntries(const Shelf& shelf, const KeptExport& kept);

// Where a kept export goes: its path taken from the folder of the shelf file.
std::string keptFile(const std::string& shelfPath, const std::string& path);

// One line about a kept export: its path and what it holds.
std::string describeKept(const KeptExport& kept);

// For a shelf just read from `shelfPath`: drops every kept export that
// keptPathSafe refuses, adding "keep <path>: not a file beside the shelf,
// ignored" to `warnings` for each. A kept export without a record (a shelf
// written before records were kept) whose file holds just what the shelf
// would write gets that as its record. The shelf is not marked changed.
void checkKept(Shelf& shelf, const std::string& shelfPath, std::vector<std::string>& warnings);

// Takes the kept export `path` over as its file is now: the file's content
// becomes the record of what the shelf wrote, so the next save rewrites it.
// Without a file the record is cleared. Marks the shelf changed when the
// record changed.
void takeOverKept(Shelf& shelf, const std::string& shelfPath, const std::string& path);

// After an explicit export wrote `file`: the kept export that is that very
// file is taken over. True when a record changed.
bool takeOverExported(Shelf& shelf, const std::string& shelfPath, const std::string& file);

// A save brings the kept exports up to date in two halves: plan before the
// shelf is written, so the records it holds are those of the texts about to
// be written, and write after. A file is written when it is missing or
// still holds what the shelf last wrote; one that already holds the new
// text is left untouched; one edited since is left alone and told as
// "<path> changed since it was written: not overwritten (export again to
// take it over)".
struct KeptPlan {
    struct Write {
        std::string path;    // as stored
        std::string text;    // the new content
        std::string seen;    // SHA-256 of the file when planned; empty: missing
        std::string record;  // the record before the plan
    };
    std::vector<Write> writes;
    // One line each: a refused path, a file edited since, a file that could
    // not be written ("cannot write " and its path).
    std::vector<std::string> problems;
};

// Works out what the next save writes and records those texts' hashes in
// the shelf (without marking it changed: the save that follows stores them).
KeptPlan planKept(Shelf& shelf, const std::string& shelfPath);

// Writes what was planned, each file through a temporary file renamed over
// it, checking once more that nobody changed it since the plan. Returns how
// many were written. Where a file that was there is left as it was, its
// record goes back to what it was and the shelf is marked changed.
int writeKept(Shelf& shelf, const std::string& shelfPath, KeptPlan& plan);

// planKept and writeKept at once, for a shelf whose file is not being
// saved; `problems` gets the plan's lines.
int refreshKept(Shelf& shelf, const std::string& shelfPath, std::vector<std::string>& problems);

}  // namespace zemlo
