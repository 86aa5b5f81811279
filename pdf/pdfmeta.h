// The PDF metadata reader: title, authors, DOI, year, journal and page count
// read out of a PDF file held whole in memory. It searches the bytes for
// textual landmarks (the XMP packet, document information keys, page
// dictionaries, DOIs) instead of parsing the object structure, and inflates
// the first compressed streams only to look for a DOI in the page text.
#pragma once

#include <cstddef>
#include <functional>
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

// Reads n bytes of a file at offset into `to`; false on a read error.
using ReadAt = std::function<bool(std::size_t offset, char* to, std::size_t n)>;
constexpr std::size_t kReadPiece = 128 * 1024;

// The same as read(bytes) for a file whose bytes readAt also gives: the pass
// over the whole file reads them through readAt, `piece` bytes at a time,
// and looks into `bytes` only around what it finds. For a mapped file this
// is much faster than touching every page of the mapping.
Meta read(std::string_view bytes, const ReadAt& readAt, std::size_t piece = kReadPiece);

// The first plausible DOI in the text ("10.<4-9 digits>/..."), or empty.
std::string findDoi(std::string_view text);

}  // namespace pdfmeta

}  // namespace zemlo
