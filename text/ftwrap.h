// Owning handles for FreeType and HarfBuzz objects. Each wrapper releases its
// object exactly once, on destruction or reset; a null handle is allowed and
// releases nothing. FreeType faces must go before their library, so an owner
// declares the library first.
#pragma once

#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace zemlo::ft {

struct LibraryFree {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceFree {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct BlobFree {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct HbFaceFree {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct FontFree {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferFree {
    void operator()(hb_buffer_t* buf) const { hb_buffer_destroy(buf); }
};

using Library = std::unique_ptr<FT_LibraryRec_, LibraryFree>;
using Face = std::unique_ptr<FT_FaceRec_, FaceFree>;
using HbBlob = std::unique_ptr<hb_blob_t, BlobFree>;
using HbFace = std::unique_ptr<hb_face_t, HbFaceFree>;
using HbFont = std::unique_ptr<hb_font_t, FontFree>;
using HbBuffer = std::unique_ptr<hb_buffer_t, BufferFree>;

}  // namespace zemlo::ft
