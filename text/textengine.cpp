// The engine keeps, per face slot, the font file's bytes with a FreeType face
// and a HarfBuzz face and font made over them (no copies), plus two caches:
// shaped lines keyed by their exact text, and atlas glyph images keyed by
// (glyph index << 8) | sub-pixel phase. One HarfBuzz buffer serves every
// shaping call. Glyphs are rasterised on first use and uploaded into the
// shared atlas at the packer's cursor. The atlas is only ever emptied all at
// once, together with every cache that points into it; the rows below the
// lowest glyph placed since the last clear are still clear and are skipped.
#include "text/textengine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "library/shelf.h"
#include "text/atlaspack.h"
#include "text/coverage.h"
#include "text/features.h"
#include "text/ftwrap.h"

#include FT_MULTIPLE_MASTERS_H

namespace zemlo {

namespace {

constexpr size_t kLineCacheLimit = 8192;
constexpr int kAtlasSize = AtlasPacker::kSize;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Slot {
    // Declared first so that it outlives the faces that point into it.
    std::string bytes;
    ft::Face ftFace;
    ft::HbBlob blob;
    ft::HbFace hbFace;
    ft::HbFont hbFont;
    float px = 0;
    std::unordered_map<uint64_t, GlyphImage> glyphs;
    std::unordered_map<std::string, ShapedLine, TextHash, std::equal_to<>> lines;

    void tearDown() {
        hbFont.reset();
        hbFace.reset();
        blob.reset();
        ftFace.reset();
        bytes.clear();
        bytes.shrink_to_fit();
        px = 0;
        glyphs.clear();
        lines.clear();
    }
};

int slotIndex(FaceSlot slot) {
    int i = int(slot);
    return i >= 0 && i < kFaceSlots ? i : -1;
}

// Clears the top `rows` rows of the atlas, in strips, so that no image of
// the whole atlas is ever built in memory.
bool clearAtlas(SDL_Texture* atlas, int rows) {
    constexpr int kStrip = 32;
    const std::vector<uint8_t> zeros(size_t(kAtlasSize) * kStrip * 4, 0);
    bool ok = true;
    for (int y = 0; y < rows; y += kStrip) {
        const SDL_Rect strip{0, y, kAtlasSize, std::min(kStrip, rows - y)};
        ok = SDL_UpdateTexture(atlas, &strip, zeros.data(), kAtlasSize * 4) == 0 && ok;
    }
    return ok;
}

// The "wght" design coordinate in 16.16, within the axis's range.
FT_Fixed weightCoordinate(const FT_Var_Axis& axis, float weight) {
    double w = double(weight) * 65536.0;
    if (std::isnan(w))
        return axis.def;
    w = std::clamp(w, double(axis.minimum), double(axis.maximum));
    return FT_Fixed(w);
}

// Sets the weight axis of a variable face; other axes get their defaults.
// False when the face has no variation axes.
bool applyWeight(FT_Library library, FT_Face face, float weight) {
    if (!FT_HAS_MULTIPLE_MASTERS(face))
        return false;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0 || !mm)
        return false;
    std::vector<FT_Fixed> coords(mm->num_axis);
    for (FT_UInt a = 0; a < mm->num_axis; ++a) {
        const FT_Var_Axis& axis = mm->axis[a];
        coords[a] = axis.tag == FT_MAKE_TAG('w', 'g', 'h', 't') ? weightCoordinate(axis, weight)
                                                                 : axis.def;
    }
    FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    FT_Done_MM_Var(library, mm);
    return true;
}

}  // namespace

struct TextEngine::Impl {
    ft::Library library;  // first: the faces in `slots` go before it
    ft::HbBuffer buffer;
    std::array<Slot, kFaceSlots> slots;
    AtlasPacker packer;
    // Rows from the top of the atlas that may hold ink; the rest is clear.
    int inkedRows = 0;
    std::vector<uint8_t> staging;
    GammaTable gamma{};
    std::vector<hb_feature_t> features;
};

TextEngine::TextEngine() = default;
TextEngine::~TextEngine() = default;

bool TextEngine::init(SDL_Renderer* target, std::string& error) {
    renderer = target;
    auto impl = std::make_unique<Impl>();
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        error = "FreeType failed to initialise";
        return false;
    }
    impl->library.reset(lib);
    impl->buffer.reset(hb_buffer_create());
    if (!hb_buffer_allocation_successful(impl->buffer.get())) {
        error = "HarfBuzz buffer allocation failed";
        return false;
    }
    impl->gamma = gammaTable(gamma);
    sdl::Texture tex(SDL_CreateTexture(target, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                       kAtlasSize, kAtlasSize));
    if (!tex) {
        error = std::string("glyph atlas allocation failed: ") + SDL_GetError();
        return false;
    }
    SDL_SetTextureBlendMode(tex.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex.get(), SDL_ScaleModeNearest);
    impl->inkedRows = clearAtlas(tex.get(), kAtlasSize) ? 0 : kAtlasSize;
    // Installed only when complete, so a failed start leaves an engine that
    // answers every query with nothing.
    impl_ = std::move(impl);
    atlas = std::move(tex);
    return true;
}

bool TextEngine::loadFace(FaceSlot slot, const std::string& path, float pixelSize, float weight,
                          std::string& error) {
    if (!impl_) {
        error = "text engine not initialised";
        return false;
    }
    if (path.empty()) {
        error = "no font file given";
        return false;
    }
    const int i = slotIndex(slot);
    if (i < 0) {
        error = "no such face slot";
        return false;
    }
    Slot& s = impl_->slots[size_t(i)];
    s.tearDown();

    bool ok = false;
    s.bytes = readTextFile(path, ok);
    if (!ok || s.bytes.empty()) {
        s.tearDown();
        error = "cannot read font: " + path;
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(impl_->library.get(), reinterpret_cast<const FT_Byte*>(s.bytes.data()),
                           FT_Long(s.bytes.size()), 0, &face) != 0) {
        s.tearDown();
        error = "not a usable font: " + path;
        return false;
    }
    s.ftFace.reset(face);

    // Kept within FreeType's own ceiling so no size reaches the integer
    // conversion out of range.
    const float rounded = pixelSize + 0.5f;
    const int px = rounded >= 6.0f ? int(std::min(rounded, 65535.0f)) : 6;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)) != 0) {
        s.tearDown();
        error = "font does not support " + std::to_string(px) + "px";
        return false;
    }
    s.px = float(px);

    s.blob.reset(hb_blob_create(s.bytes.data(), unsigned(s.bytes.size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr));
    s.hbFace.reset(hb_face_create(s.blob.get(), 0));
    s.hbFont.reset(hb_font_create(s.hbFace.get()));
    hb_font_set_scale(s.hbFont.get(), px * 64, px * 64);
    hb_font_set_ppem(s.hbFont.get(), unsigned(px), unsigned(px));

    if (applyWeight(impl_->library.get(), face, weight)) {
        const hb_variation_t wght{HB_TAG('w', 'g', 'h', 't'), weight};
        hb_font_set_variations(s.hbFont.get(), &wght, 1);
    }

    FaceMetrics& m = metrics[size_t(i)];
    const FT_Size_Metrics& sm = face->size->metrics;
    m.ascent = float(sm.ascender) / 64.0f;
    m.descent = -float(sm.descender) / 64.0f;
    m.lineHeight = float(sm.height) / 64.0f;
    // A face without an "x" would otherwise measure its missing-glyph box.
    const FT_UInt x = FT_Get_Char_Index(face, 'x');
    if (x != 0 && FT_Load_Glyph(face, x, FT_LOAD_DEFAULT) == 0)
        m.xHeight = float(face->glyph->metrics.height) / 64.0f;
    else
        m.xHeight = 0.52f * m.ascent;
    m.loaded = true;
    return true;
}

void TextEngine::setFeatures(std::string_view text) {
    if (!impl_)
        return;
    impl_->features = parseFeatures(text);
    dropCaches();
}

const ShapedLine& TextEngine::shape(FaceSlot slot, std::string_view text) {
    static const ShapedLine kEmptyLine;
    const int i = slotIndex(slot);
    if (!impl_ || i < 0 || !impl_->slots[size_t(i)].hbFont)
        return kEmptyLine;
    Slot& s = impl_->slots[size_t(i)];
    if (auto hit = s.lines.find(text); hit != s.lines.end())
        return hit->second;
    if (s.lines.size() > kLineCacheLimit)
        s.lines.clear();

    std::string copy(text);
    bool tabs = false;
    for (char& c : copy) {
        if (c == '\t') {
            c = ' ';
            tabs = true;
        }
    }
    hb_buffer_t* buf = impl_->buffer.get();
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, copy.data(), int(copy.size()), 0, int(copy.size()));
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    const auto& features = impl_->features;
    hb_shape(s.hbFont.get(), buf, features.empty() ? nullptr : features.data(),
             unsigned(features.size()));

    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    ShapedLine line;
    line.glyphs.reserve(n);
    line.penX.reserve(size_t(n) + 1);
    float pen = 0;
    for (unsigned g = 0; g < n; ++g) {
        line.glyphs.push_back({info[g].codepoint, float(pos[g].x_offset) / 64.0f,
                               float(pos[g].y_offset) / 64.0f, info[g].cluster});
        line.penX.push_back(pen);
        float advance = float(pos[g].x_advance) / 64.0f;
        if (tabs && info[g].cluster < text.size() && text[info[g].cluster] == '\t')
            advance *= 4;  // a tab is as wide as four spaces
        pen += advance;
    }
    line.penX.push_back(pen);
    return s.lines.emplace(std::string(text), std::move(line)).first->second;
}

const GlyphImage* TextEngine::glyph(FaceSlot slot, uint32_t glyphIndex, int phase) {
    const int i = slotIndex(slot);
    if (!impl_ || i < 0 || !impl_->slots[size_t(i)].ftFace)
        return nullptr;
    Slot& s = impl_->slots[size_t(i)];
    phase = std::clamp(phase, 0, 3);
    const uint64_t key = (uint64_t(glyphIndex) << 8) | uint64_t(phase);
    if (auto hit = s.glyphs.find(key); hit != s.glyphs.end())
        return &hit->second;

    FT_Face face = s.ftFace.get();
    FT_Vector shift{FT_Pos(phase * 16), 0};
    FT_Set_Transform(face, nullptr, &shift);
    const FT_Error err = FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
    FT_Set_Transform(face, nullptr, nullptr);

    GlyphImage image;
    if (err == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        image.width = int32_t(bitmap.width);
        image.height = int32_t(bitmap.rows);
        image.left = face->glyph->bitmap_left;
        image.top = face->glyph->bitmap_top;
        int x = 0;
        int y = 0;
        if (image.width > 0 && image.height > 0 && !impl_->packer.full() &&
            coverageToRgba(bitmap, impl_->gamma, impl_->staging) &&
            impl_->packer.place(image.width, image.height, x, y)) {
            const SDL_Rect rect{x, y, image.width, image.height};
            impl_->inkedRows = std::max(impl_->inkedRows, y + image.height);
            if (SDL_UpdateTexture(atlas.get(), &rect, impl_->staging.data(), image.width * 4) == 0) {
                image.empty = false;
                image.texLeft = float(x) / kAtlasSize;
                image.texTop = float(y) / kAtlasSize;
                image.texRight = float(x + image.width) / kAtlasSize;
                image.texBottom = float(y + image.height) / kAtlasSize;
            }
        }
    }
    return &s.glyphs.emplace(key, image).first->second;
}

uint32_t TextEngine::glyphIndex(FaceSlot slot, uint32_t codePoint) const {
    const int i = slotIndex(slot);
    if (!impl_ || i < 0 || !impl_->slots[size_t(i)].ftFace)
        return 0;
    return FT_Get_Char_Index(impl_->slots[size_t(i)].ftFace.get(), codePoint);
}

bool TextEngine::faceLoaded(FaceSlot slot) const {
    const int i = slotIndex(slot);
    return i >= 0 && metrics[size_t(i)].loaded;
}

void TextEngine::dropCaches() {
    if (!impl_)
        return;
    for (Slot& s : impl_->slots) {
        s.glyphs.clear();
        s.lines.clear();
    }
    impl_->packer.reset();
    impl_->gamma = gammaTable(gamma);
    if (atlas && clearAtlas(atlas.get(), impl_->inkedRows))
        impl_->inkedRows = 0;
}

void TextEngine::reset() {
    impl_.reset();
    atlas.reset();
    renderer = nullptr;
    metrics = {};
}

float TextEngine::pixelSize(FaceSlot slot) const {
    const int i = slotIndex(slot);
    return impl_ && i >= 0 ? impl_->slots[size_t(i)].px : 0.0f;
}

std::size_t TextEngine::cachedLines(FaceSlot slot) const {
    const int i = slotIndex(slot);
    return impl_ && i >= 0 ? impl_->slots[size_t(i)].lines.size() : 0;
}

std::size_t TextEngine::cachedGlyphs(FaceSlot slot) const {
    const int i = slotIndex(slot);
    return impl_ && i >= 0 ? impl_->slots[size_t(i)].glyphs.size() : 0;
}

std::size_t TextEngine::featureCount() const {
    return impl_ ? impl_->features.size() : 0;
}

bool TextEngine::atlasFull() const {
    return impl_ && impl_->packer.full();
}

}  // namespace zemlo
