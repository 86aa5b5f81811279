// The PDF metadata reader: title, authors, DOI, year, journal and page count
// read out of a PDF file held whole in memory. It searches the bytes for
// textual landmarks (the XMP packet, document information keys, page
// dictionaries, DOIs) instead of parsing the object structure, and inflates
// the first compressed streams only to look for a DOI in the page text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zemlo {

namespace pdfmeta {

// What was read out of a PDF. Text members are UTF-8.
struct Meta {
    std::string title;
    std::vector<std::string> authors;  // one person per element
    std::string doi;                   // without a resolver prefix
    std::string year;                  // four characters taken from a date
    std::string journal;
    int pages = 0;                     // page objects seen
    bool fromXmp = false;              // title or authors came from XMP
    bool fromInfo = false;             // ... from the information dictionary
    bool doiInText = false;            // DOI found in the bytes or streams
};

// Never fails: input that does not start with "%PDF-" gives an empty Meta.
Meta read(std::string_view bytes);

// The first plausible DOI in the text ("10.<4-9 digits>/..."), or empty.
std::string findDoi(std::string_view text);

}  // namespace pdfmeta

}  // namespace zemlo
