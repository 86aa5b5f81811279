// Small PDF files built in memory for the metadata reader's tests and
// benchmark: numbered objects with a cross-reference table (so PDF tools
// accept them), streams, UTF-16 strings, and a DEFLATE encoder of its own
// (fixed Huffman codes, literals and runs of one repeated byte) so that
// compressed streams and decompression bombs need no compression library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pdffix {

// Raw DEFLATE of the data: literals, with every run of a repeated byte
// longer than 258 written as back-references of distance 1.
std::string deflate(std::string_view data);
// The zlib form: header 78 01, deflate(data), Adler-32.
std::string zlib(std::string_view data);
// zlib form of `count` copies of one byte, without building the input.
std::string zlibRun(char byte, size_t count);
// The data of a zlib stream (a /FlateDecode stream's bytes); empty when it
// does not decode.
std::string unzlib(std::string_view zlibData);

// "<FEFF...>" hexadecimal string of the UTF-16BE form of ASCII/BMP text
// given as code units.
std::string utf16Hex(const std::vector<unsigned>& units);

// "<< dict /Length n >>\nstream\r\n" + data + "\nendstream".
std::string stream(std::string_view dict, std::string_view data);
// A zlib-compressed /FlateDecode stream of the data.
std::string flateStream(std::string_view data);

// A complete PDF from the objects' bodies (object i + 1 is objects[i]),
// with "%PDF-1.7", an xref table and a trailer naming root object 1 and,
// when infoObject > 0, the /Info object.
std::string pdf(const std::vector<std::string>& objects, int infoObject = 0);

// Objects 1 (catalog), 2 (page tree) and one page per content stream given,
// followed by `extra` objects; the info object, when wanted, is the first
// extra one.
std::string simplePdf(const std::vector<std::string>& contents,
                      const std::vector<std::string>& extra = {}, bool firstExtraIsInfo = false);

}  // namespace pdffix
