// The bottom layer of the bibliography printer: numbered PDF objects
// assembled into one byte string with a cross-reference table, number and
// colour text, and content streams under construction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/color.h"

namespace zemlo::pdf {

class Face;

// "%PDF-1.6", then a comment line of high-bit bytes marking the file binary.
inline constexpr std::string_view kHeader{"%PDF-1.6\n%\xE2\xE3\xCF\xD3\n", 15};

class Writer {
public:
    std::string out;                // the file text so far, header first
    std::vector<uint64_t> offsets;  // offsets[n - 1] is where object n starts

    // Reserves the next object number (1, 2, 3, ...).
    int reserve();
    // Writes a whole plain object: "n 0 obj\n<body>\nendobj\n".
    void begin(int number, std::string_view body);
    // Writes a stream object with `dict` inside its dictionary and /Length.
    void beginStream(int number, std::string_view dict, std::string_view data);
    // The same with `data` compressed (/Filter /FlateDecode). Font files
    // kept at their glyph IDs are mostly empty tables and shrink to a
    // fraction; content streams stay plain text.
    void beginDeflatedStream(int number, std::string_view dict, std::string_view data);
    // Appends the cross-reference table and trailer; returns the file text.
    std::string finish(int root, int info);
};

// A content stream under construction.
class Pen {
public:
    std::string data;

    void rect(float x, float y, float width, float height);
    void fill(Color color);
    // A self-contained text object: colour, font, position and the shaped
    // glyphs. Nothing is appended for text that shapes to no glyphs.
    // `levels`: the line's bidirectional levels when it was broken out of a
    // longer paragraph (text::lineLevels); none for a paragraph of its own.
    void text(Face& face, float size, float x, float y, std::string_view text, Color color,
              const std::vector<uint8_t>& levels = {});
};

// A number as PDF text: two decimals, trailing zeros and point dropped.
std::string fmt(float value);
// The low 16 bits as four upper-case hexadecimal digits.
std::string hex4(uint32_t value);
// Red, green and blue as three numbers from 0 to 1.
std::string rgb(Color color);

}  // namespace zemlo::pdf
