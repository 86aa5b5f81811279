// The command-line print job: --pdf <shelf> <out.pdf>.
#pragma once

#include <string>
#include <vector>

#include "app/config.h"
#include "library/shelf.h"
#include "pdf/pdf.h"

namespace zemlo {

// The print options the job uses for this shelf (loaded from `shelfPath`)
// and these settings; `rows` is the number of references printed.
PdfOptions printJobOptions(const Config& config, const Shelf& shelf, const std::string& shelfPath, size_t rows);

// Prints every reference of the shelf operands[0] to the file operands[1],
// in author order, with the settings file's print settings. Returns the
// exit code.
int jobPdf(const std::vector<std::string>& operands);

}  // namespace zemlo
