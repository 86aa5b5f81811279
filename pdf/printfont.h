// A font of the printed bibliography: one font file loaded with FreeType,
// shaped with HarfBuzz, and written into the PDF as a Type0 font with
// Identity-H glyph addressing, the whole font file embedded, a width table
// and a ToUnicode map of every glyph that was shaped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace zemlo::pdf {

class Writer;

struct FtLibraryFree { void operator()(FT_LibraryRec_* p) const { FT_Done_FreeType(p); } };
struct FtFaceFree { void operator()(FT_FaceRec_* p) const { FT_Done_Face(p); } };
struct HbBlobFree { void operator()(hb_blob_t* p) const { hb_blob_destroy(p); } };
struct HbFaceFree { void operator()(hb_face_t* p) const { hb_face_destroy(p); } };
struct HbFontFree { void operator()(hb_font_t* p) const { hb_font_destroy(p); } };
struct HbBufferFree { void operator()(hb_buffer_t* p) const { hb_buffer_destroy(p); } };

using FtLibraryHandle = std::unique_ptr<FT_LibraryRec_, FtLibraryFree>;
using FtFaceHandle = std::unique_ptr<FT_FaceRec_, FtFaceFree>;
using HbBlobHandle = std::unique_ptr<hb_blob_t, HbBlobFree>;
using HbFaceHandle = std::unique_ptr<hb_face_t, HbFaceFree>;
using HbFontHandle = std::unique_ptr<hb_font_t, HbFontFree>;
using HbBufferHandle = std::unique_ptr<hb_buffer_t, HbBufferFree>;

// Text shaped for a TJ operator: hex glyph groups and the advance
// corrections between them (no brackets), and the total advance in
// thousandths of an em.
struct ShapedRun {
    std::string tj;
    float width = 0;
};

class Face {
public:
    std::string bytes;  // the font file, also what gets embedded
    FtFaceHandle ftFace;
    HbBlobHandle hbBlob;
    HbFaceHandle hbFace;
    HbFontHandle hbFont;
    std::vector<hb_feature_t> features;
    std::map<uint32_t, int32_t> widths;      // glyph -> nominal advance (1/1000 em)
    // glyph -> the characters it stands for: the first character of its
    // cluster, or every character of a cluster it draws alone (a ligature).
    std::map<uint32_t, std::u32string> toUnicode;
    int objType0 = 0, objCidFont = 0, objDescriptor = 0, objFontFile = 0, objToUnicode = 0;
    std::string resourceName;
    std::string name = "ZemloFace";

    Face() = default;
    // HarfBuzz and FreeType read `bytes` in place, so a face never moves.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    bool load(FT_Library library, const std::string& path, std::string_view resourceName,
              std::string_view name, std::string& error);
    ShapedRun shape(std::string_view text);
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
};

}  // namespace zemlo::pdf
