// Splitting a line of UTF-8 text into runs that can each be shaped alone:
// one face, one bidirectional embedding level and one script per run. The
// levels come from the Unicode bidirectional algorithm (FriBidi); the runs
// are returned in visual order, so drawing them left to right, each shaped
// in its own direction, gives the line as it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <hb.h>

namespace zemlo::text {

struct TextRun {
    uint32_t start = 0;  // byte range in the line
    uint32_t end = 0;
    int face = 0;       // what faceFor answered for the run's characters
    uint8_t level = 0;  // odd: right to left
    hb_script_t script = HB_SCRIPT_COMMON;
    bool rtl() const { return level & 1; }
};

// The face for a character; marks, joiners and variation selectors are not
// asked and stay with the character before them.
using FaceChooser = std::function<int(uint32_t codePoint)>;

// Bidirectional levels, one per byte of a line (every byte of a character
// holds the character's level).
using LineLevels = std::vector<uint8_t>;

// The runs of `line` in visual order. An empty line gives no runs. Without
// `levels` the line is a paragraph of its own; with them (one per byte, as
// lineLevels gives them) it is a line broken out of a longer paragraph and
// keeps that paragraph's direction and context.
std::vector<TextRun> itemize(std::string_view line, const FaceChooser& faceFor, const LineLevels& levels = {});

// The levels of each of `lines`, the lines `text` was wrapped into (each a
// piece of the text, in order; the spaces and line feeds where it was broken
// left out). Each paragraph is resolved once, whole, by the bidirectional
// algorithm, then cut into its lines, and white space ending a line goes
// back to the paragraph's level (the order of UAX #9: levels, line breaks,
// then each line reordered). A line of a paragraph with nothing right to
// left gets no levels.
std::vector<LineLevels> lineLevels(std::string_view text, const std::vector<std::string>& lines);

// Where the piece of a word (text without spaces) that starts at byte
// `from` ends: the next place a line may break although no space stands
// there (around every Han ideograph, kana or full-width form, but never
// before closing punctuation or after an opening bracket), else the word's
// end.
size_t pieceEnd(std::string_view word, size_t from);

// The code point starting at byte `at` (a malformed sequence reads as the
// bytes that are there) and, in `length`, the bytes it spans.
uint32_t decodeUtf8(std::string_view text, size_t at, size_t& length);

}  // namespace zemlo::text
