// The object structure of a PDF, as far as the metadata reader needs it:
// the cross-reference data (classic tables, cross-reference streams, object
// streams, incremental updates) leading from the trailer to the page count,
// the document information and the catalogue's XMP packet. Used by
// pdfmeta.cpp and its tests only.
#pragma once

#include <string>
#include <string_view>

namespace zemlo {

namespace pdfmeta {

struct Structure {
    bool found = false;      // a trailer naming a catalogue was read
    bool rebuilt = false;    // the cross-reference data was damaged and rebuilt by a scan
    bool encrypted = false;  // the trailer names an /Encrypt dictionary
    int pages = -1;          // the page tree's count; -1 when there is none
    std::string title;       // the document information's /Title, squeezed
    std::string author;      // ... and /Author
    std::string xmp;         // the catalogue's /Metadata stream, decoded
};

// Never fails: whatever cannot be read is left at its default. Work is
// bounded (sections, objects, nesting, inflated bytes) whatever the input.
Structure readStructure(std::string_view bytes);

}  // namespace pdfmeta

}  // namespace zemlo
