// What the command-line jobs and the window both do to a shelf, each
// reporting in its own way. No SDL here: the jobs run without a window.
// Building an entry from a PDF is in paperentry.h, the print options in
// printjob.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

// A plain file name for a stored paper written into a folder: the part after
// the last "/" or "\\", or, when that is empty, "." or "..", or holds a NUL,
// the whole name made file-name safe. Never leaves the folder.
std::string plainFileName(std::string_view docName);

struct Extracted {
    std::size_t written = 0;  // files now in the folder, one per paper
    std::size_t failed = 0;
    // Papers written under another name because something this program
    // does not replace (a folder, a pipe, a device, a file it may not
    // replace) held a name: that name and the name written.
    std::vector<std::pair<std::string, std::string>> sidestepped;
};

// Writes every stored paper into `folder` (created when missing) under its
// plainFileName. Each paper is written whole to a new temporary file in the
// folder and renamed into place, so a file or a symbolic link of that name
// is replaced, never written through, and nothing already there is opened.
// A second paper of one name, or a paper whose name is held by anything but
// a file or a link, takes the first free "name (2).ext", "name (3).ext",
// ...; a paper that cannot be written whole leaves no file.
Extracted extractPapers(const Shelf& shelf, const std::string& folder);

}  // namespace zemlo
