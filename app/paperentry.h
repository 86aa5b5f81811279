// A new reference for a paper, from what its PDF tells: the one way both the
// command line and the window turn a paper into an entry.
#pragma once

#include <string>

#include "bib/entry.h"
#include "pdf/pdfmeta.h"

namespace zemlo {

// An "article" filled from `meta` (text through bib::escape, blank author
// names skipped), titled after the file name at `path` when the metadata
// has no title. Pass an empty Meta to use the file name alone.
Entry paperEntry(const pdfmeta::Meta& meta, const std::string& path);

}  // namespace zemlo
