// The command-line print job: --pdf <shelf> <out.pdf>.
#pragma once

#include <string>
#include <vector>

#include "app/config.h"
#include "library/shelf.h"
#include "pdf/pdf.h"

namespace zemlo {

// The print options of these settings for this shelf, shared by the job and
// the window: fonts, sizes and style from the settings; the title is the
// shelf's, else the name of its file `shelfPath`, else (no file) the
// printer's own.
PdfOptions printOptions(const Config& config, const Shelf& shelf, const std::string& shelfPath);
// printOptions with the job's subtitle: `rows` references, always plural.
PdfOptions printJobOptions(const Config& config, const Shelf& shelf, const std::string& shelfPath, size_t rows);

// --pdf <shelf> <out.pdf> [--collection <name>] [--tag <name>], the
// arguments after --pdf as typed: prints every reference of the shelf, or
// those of the collection or tag, in author order, with the settings
// file's print settings. Returns the exit code.
int jobPdf(const std::vector<std::string>& line);

}  // namespace zemlo
