// What the command-line jobs and the window both do to a shelf, each
// reporting in its own way. No SDL here: the jobs run without a window.
// Building an entry from a PDF is in paperentry.h, the print options in
// printjob.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "library/shelf.h"

namespace zemlo {

// A plain file name for a stored paper written into a folder: the part after
// the last "/" or "\\", or, when that is empty, "." or "..", or holds a NUL,
// the whole name made file-name safe. Never leaves the folder.
std::string plainFileName(std::string_view docName);

struct Extracted {
    std::size_t written = 0;
    std::size_t failed = 0;
};

// Writes every stored paper into `folder` (created when missing) under its
// plainFileName; a paper that cannot be written whole leaves no file.
Extracted extractPapers(const Shelf& shelf, const std::string& folder);

}  // namespace zemlo
