// Text helpers of the PDF metadata reader: PDF string objects and text
// strings, document information values, and the few pieces of XML the XMP
// packet needs. Used by pdfmeta.cpp and its tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zemlo {

namespace pdfmeta {

// Whitespace is the C locale's isspace set.
// Every run of whitespace becomes one space, then trimmed.
std::string squeeze(std::string_view s);

// UTF-8 of the code point in 1 to 4 bytes, without range checks.
void appendUtf8(std::string& out, uint32_t cp);

// A PDF text string to UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF,
// otherwise PDFDocEncoding.
std::string decodeTextString(std::string_view bytes);

// Reads the literal "(...)" or hexadecimal "<...>" string object that starts
// exactly at pos; on success stores its decoded text in out and moves pos
// past it. False (pos unchanged) when no string starts there.
bool readPdfString(std::string_view text, size_t& pos, std::string& out);

// The longest string value of a dictionary key such as "/Title" anywhere in
// the text, squeezed; empty when there is none.
std::string dictString(std::string_view text, std::string_view key);

// dictString taken step by step: fed every occurrence of the key in the
// text, in increasing order of position, it keeps the longest value.
class LongestValue {
public:
    LongestValue(std::string_view text, std::string_view key) : text_(text), key_(key) {}
    // Occurrences before this are inside a value already read and are text.
    std::size_t resume() const { return from_; }
    void seen(std::size_t at);
    const std::string& longest() const { return best_; }

private:
    std::string_view text_;
    std::string_view key_;
    std::size_t from_ = 0;
    std::string best_;
};

// Raw content of the first element whose start tag begins with "<" + name;
// empty for empty-element syntax or when the element is not closed.
std::string xmlTag(std::string_view xml, std::string_view name);

// Replaces the five named entities and numeric character references; other
// entities are removed.
std::string unescapeXml(std::string_view s);

// The non-empty items of an RDF container (rdf:li), unescaped and squeezed,
// at most the first 10,000; without items, the plain text content as the
// only item.
std::vector<std::string> rdfItems(std::string_view xml);

// Position of the first occurrence of needle at or after from, or npos.
size_t findBytes(std::string_view hay, std::string_view needle, size_t from = 0);

}  // namespace pdfmeta

}  // namespace zemlo
