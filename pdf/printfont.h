// A font of the printed bibliography: one font file loaded with FreeType,
// shaped with HarfBuzz, and written into the PDF as a Type0 font with
// Identity-H glyph addressing, embedded as a subset of the glyphs used (glyph
// IDs kept), with a width table and a ToUnicode map of every glyph that was
// shaped. Characters the face lacks are shaped with fallback faces found
// through fontconfig (a FontSet), each of them a font of its own in the PDF.
#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "text/fontmatch.h"
#include "text/ftwrap.h"
#include "text/runs.h"

namespace zemlo::pdf {

class Writer;
class Face;

// Text shaped in one face for a TJ operator: hex glyph groups and the
// advance corrections between them (no brackets), and the total advance in
// thousandths of an em.
struct ShapedRun {
    Face* face = nullptr;
    std::string tj;
    float width = 0;
    // For a run whose glyphs do not follow its characters one by one in
    // reading order (right to left, reordered or split clusters): the run's
    // text as UTF-16BE hex, shown as the run's /ActualText so that copying
    // gives the characters in order. Empty otherwise.
    std::string actualText;
};

// A line shaped with its primary face and fallbacks: runs of one face each,
// in visual order, shown one after the other.
struct ShapedText {
    std::vector<ShapedRun> runs;
    float width = 0;
};

class FontSet;

class Face {
public:
    std::string bytes;  // the font file, also what gets embedded
    ft::Face ftFace;
    ft::HbBlob hbBlob;
    ft::HbFace hbFace;
    ft::HbFont hbFont;
    std::vector<hb_feature_t> features;
    std::map<uint32_t, int32_t> widths;      // glyph -> nominal advance (1/1000 em)
    // glyph -> the characters it stands for: the first character of its
    // cluster, or every character of a cluster it draws alone (a ligature).
    std::map<uint32_t, std::u32string> toUnicode;
    int objType0 = 0, objCidFont = 0, objDescriptor = 0, objFontFile = 0, objToUnicode = 0;
    std::string resourceName;
    std::string name = "ZemloFace";
    // Where characters this face lacks come from; none: they print as .notdef.
    FontSet* fallbacks = nullptr;

    Face() = default;
    // HarfBuzz and FreeType read `bytes` in place, so a face never moves.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    bool load(FT_Library library, const std::string& path, std::string_view resourceName,
              std::string_view name, std::string& error, int faceIndex = 0);
    // Shapes a line: split into runs by face, direction and script, each
    // shaped in its own direction and placed in visual order. `levels` as
    // for text::itemize.
    ShapedText shape(std::string_view text, const text::LineLevels& levels = {});
    // Shapes text[start, end) in this face alone; clusters and the
    // characters of ligatures are taken from the whole text.
    ShapedRun shapeRun(std::string_view text, size_t start, size_t end, bool rtl, hb_script_t script);
    // True when the face has a glyph for the character.
    bool has(uint32_t codePoint);
    // Frees the HarfBuzz font, face and blob and the FreeType face.
    void release();

    // True for an OpenType font with CFF outlines ("OTTO").
    bool cff() const;
    // Writes the five objects reserved in obj*; call once every glyph used
    // has been shaped.
    void write(Writer& writer) const;
    // The text of the ToUnicode CMap stream.
    std::string toUnicodeCMap() const;
    // The /W array's contents: runs of consecutive glyphs with their advances.
    std::string widthList() const;
    // The font file cut down to the glyphs used, glyph IDs unchanged; the
    // whole file when the subsetter refuses it.
    std::string subset() const;
    // The name with its six-letter subset tag, e.g. "KQWBZM+ZemloSerif".
    std::string subsetName() const;

private:
    std::array<int8_t, 128> ascii_{};  // 0 unknown, 1 present, -1 missing
};

// The fallback faces of one document, shared by its primary faces and
// loaded when a character first needs them.
class FontSet {
public:
    explicit FontSet(FT_Library library) : library_(library) {}
    // The fallback face for a character none of the primaries has, or null.
    Face* fallbackFor(uint32_t codePoint);
    const std::vector<std::unique_ptr<Face>>& faces() const { return faces_; }
    // Characters no installed font has, each counted once.
    size_t missing() const { return missing_.size(); }
    void noteMissing(uint32_t codePoint) { missing_.insert(codePoint); }
    void release();

private:
    FT_Library library_;
    text::FallbackFinder finder_{false};
    std::vector<std::unique_ptr<Face>> faces_;
    std::vector<std::pair<text::FontFile, Face*>> byFile_;  // null: did not load
    std::set<uint32_t> missing_;
};

}  // namespace zemlo::pdf
