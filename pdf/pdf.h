// The bibliography printer: a selection of the shelf typeset as a PDF with
// embedded, shaped fonts, built in memory and written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bib/format.h"
#include "library/shelf.h"
#include "base/color.h"

namespace zemlo {

// Everything the printer needs besides the shelf and the positions. Lengths
// are in PDF points.
struct PdfOptions {
    std::string serifFont;  // references and running title (F1); must load
    std::string monoFont;   // keys, small print, page numbers (F2); empty: serifFont
    std::string title;      // running title and /Title; empty: "Bibliography"
    std::string subtitle;   // right end of the first page's running head
    float fontSize = 10;
    float margin = 54;
    bool a4 = false;  // A4 pages, else US Letter
    bib::Style style = bib::Style::AuthorYear;
    bool keys = true;
    bool notes = false;
    bool tags = false;
    bool abstracts = false;
    bool pageNumbers = true;
    bool dividers = true;  // a short rule where the first author's initial changes
    Color ink{43, 37, 31, 255};
    Color paper{245, 239, 226, 255};
    Color rule{201, 191, 172, 255};
    Color accent{157, 52, 54, 255};
    Color muted{140, 130, 114, 255};
    // Called now and then with the entries laid out so far and their number;
    // returning false stops the printing with the error "cancelled" and
    // nothing written.
    std::function<bool(std::size_t done, std::size_t total)> progress;
};

// Prints the entries at `indices` (positions in shelf.entries, in printing
// order; positions past the end are skipped) to the PDF file `path`.
bool exportBibliographyPdf(const std::string& path, const Shelf& shelf, const std::vector<uint64_t>& indices,
                           const PdfOptions& options, std::string& error);

namespace pdf {

class Face;

// Breaks text at line feeds and spaces into lines no wider than `maxWidth`
// points in `face` at `size`; a single word wider than that stays whole.
std::vector<std::string> wrap(Face& face, float size, std::string_view text, float maxWidth);

}  // namespace pdf
}  // namespace zemlo
