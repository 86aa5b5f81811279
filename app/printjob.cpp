/*
 * Builds the PDF print options from the settings and a shelf, and runs the command-line --pdf job.
 * The job parses its arguments, loads the shelf with its paper bytes kept, reads the settings file
 * when there is a preference folder, selects the rows matching the collection or tag in author
 * order, then writes the PDF. It returns exit code 2 for a usage error, 1 for a failed load, query
 * or export, and 0 on success.
 */
#include "app/printjob.h"

#include <cstdio>

#include "base/files.h"
#include "base/text.h"
#include "app/fontfind.h"
#include "app/jobs.h"

namespace zemlo {

PdfOptions printOptions(const Config& config, const Shelf& shelf, const std::string& shelfPath) {
    PdfOptions options;
    // An empty font setting falls back to a found system font: false asks for the serif one, true
    // for the mono one.
    options.serifFont = config.serifFont.empty() ? findSystemFont(false) : config.serifFont;
    options.monoFont = config.monoFont.empty() ? findSystemFont(true) : config.monoFont;
    options.title = shelf.title.empty() ? stem(shelfPath) : shelf.title;
    options.fontSize = config.pdfFontSizePt;
    options.margin = config.pdfMarginPt;
    options.a4 = config.pdfA4;
    // Any style setting other than "numeric" prints author-year.
    options.style = config.style == "numeric" ? bib::Style::Numeric : bib::Style::AuthorYear;
    return options;
}

PdfOptions printJobOptions(const Config& config, const Shelf& shelf, const std::string& shelfPath, size_t rows) {
    PdfOptions options = printOptions(config, shelf, shelfPath);
    options.subtitle = counted(rows, "reference", "references");
    return options;
}

int jobPdf(const std::vector<std::string>& line) {
    // The command line was checked before the module was loaded.
    JobArgs args;
    std::string error;
    // A parse failure with no message, or no operands at all, is reported as a missing shelf.
    if (!splitJobArgs(*jobRow("--pdf"), line, args, error) || args.operands.empty()) {
        std::fprintf(stderr, "%s\n", terminalSafe(error.empty() ? "missing a shelf" : error).c_str());
        return 2;
    }
    const std::vector<std::string>& operands = args.operands;
    Shelf shelf;
    // The shelf is loaded before the output operand is checked, so an unreadable shelf exits 1
    // even when the output is also missing.
    if (!shelf.load(operands[0], error, Shelf::PaperBytes::kept)) {
        std::fprintf(stderr, "%s\n", terminalSafe(error).c_str());
        return 1;
    }
    if (operands.size() < 2) {
        std::fprintf(stderr, "missing %s\n", "an output .pdf");
        return 2;
    }
    const std::string& out = operands[1];

    Config config;
    const std::string folder = prefFolder();
    // Without a preference folder the settings stay at their defaults.
    if (!folder.empty()) config.load(folder + kConfigFileName);

    Query query;
    if (!jobQuery(shelf, args, query, error)) {
        std::fprintf(stderr, "%s\n", terminalSafe(error).c_str());
        return 1;
    }
    const std::vector<size_t> rows = shelf.select(query, Sort::Author, false);
    const PdfOptions options = printJobOptions(config, shelf, operands[0], rows.size());
    // The selected row positions are widened to uint64_t to suit exportBibliographyPdf.
    if (!exportBibliographyPdf(out, shelf, std::vector<uint64_t>(rows.begin(), rows.end()), options, error)) {
        std::fprintf(stderr, "%s\n", terminalSafe(error).c_str());
        return 1;
    }
    std::printf("wrote %s\n", terminalSafe(out).c_str());
    return 0;
}

}  // namespace zemlo
