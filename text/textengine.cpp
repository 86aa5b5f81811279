// The engine keeps, per face slot, the font file's bytes with a FreeType face
// and a HarfBuzz face and font made over them (no copies), plus two caches:
// shaped lines keyed by their exact text, and atlas glyph images keyed by
// (glyph index << 8) | sub-pixel phase. One HarfBuzz buffer serves every
// shaping call. Glyphs are rasterised on first use and uploaded into the
// shared atlas at the packer's cursor. The atlas is only ever emptied all at
// once, together with every cache that points into it; the rows below the
// lowest glyph placed since the last clear are still clear and are skipped.
//
// A line the slot's face covers in plain ASCII is shaped as one left-to-right
// run, as it always was. Any other line is cut into runs of one face, one
// direction and one script (text/runs.h); characters the face lacks take a
// fallback face that fontconfig finds (text/fontmatch.h), loaded at the
// slot's size on first use and kept until the slot is reloaded. Glyph images
// are keyed by (face, glyph, phase). Colour bitmap fonts (emoji) come in
// fixed strikes, so their glyphs are scaled to the slot's size on upload.
#include "text/textengine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "base/files.h"
#include "text/atlaspack.h"
#include "text/coverage.h"
#include "text/features.h"
#include "text/fontmatch.h"
#include "text/ftwrap.h"
#include "text/runs.h"

#include FT_MULTIPLE_MASTERS_H

namespace zemlo {

namespace {

constexpr size_t kLineCacheLimit = 8192;
constexpr int kAtlasSize = AtlasPacker::kSize;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A fallback face at one slot's size; its font file's bytes are shared by
// every slot that uses the same file.
struct Fallback {
    text::FontFile file;
    std::shared_ptr<const std::string> bytes;  // first: outlives the faces
    ft::Face ftFace;
    ft::HbBlob blob;
    ft::HbFace hbFace;
    ft::HbFont hbFont;
    bool color = false;  // colour bitmaps: loaded with their colours
    float scale = 1;     // slot size over the bitmap strike's size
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
    // Lines of longer paragraphs, keyed by the text followed by its levels.
    std::unordered_map<std::string, ShapedLine, TextHash, std::equal_to<>> paragraphLines;
    std::vector<std::unique_ptr<Fallback>> fallbacks;
    // Per code point, the fallback's number (1-based), 0 for the slot's own
    // face; -1 not looked up yet.
    std::unordered_map<uint32_t, int> faceOf;
    std::array<int8_t, 128> ascii{};  // 0 unknown, 1 the face has it, -1 not

    bool has(uint32_t cp) {
        if (cp < 128) {
            if (ascii[cp] == 0) ascii[cp] = FT_Get_Char_Index(ftFace.get(), cp) != 0 ? 1 : -1;
            return ascii[cp] > 0;
        }
        return FT_Get_Char_Index(ftFace.get(), cp) != 0;
    }

    void tearDown() {
        fallbacks.clear();
        faceOf.clear();
        ascii = {};
        hbFont.reset();
        hbFace.reset();
        blob.reset();
        ftFace.reset();
        bytes.clear();
        bytes.shrink_to_fit();
        px = 0;
        glyphs.clear();
        lines.clear();
        paragraphLines.clear();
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

// The text with every tab made a space, and whether it had any.
std::string untabbed(std::string_view text, bool& tabs) {
    std::string copy(text);
    tabs = false;
    for (char& c : copy) {
        if (c == '\t') {
            c = ' ';
            tabs = true;
        }
    }
    return copy;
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
    text::FallbackFinder finder;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> fontFiles;
    std::unordered_map<uint32_t, bool> missing;  // characters no font has

    // The fallback's number for a character the slot's face lacks, loading
    // the face on first use; 0 when no installed font has it.
    int fallbackFor(Slot& s, uint32_t cp);
    // Packs the image's bitmap (in `staging`) into the atlas and fills its
    // texture coordinates; the image stays empty when the atlas is full.
    void upload(SDL_Texture* atlas, GlyphImage& image);
    // A colour glyph scaled from its bitmap strike to the slot's size.
    GlyphImage colorGlyph(SDL_Texture* atlas, const Fallback& face, uint32_t glyphIndex);
    void shapeRun(Slot& s, const Fallback* face, std::string_view source, std::string_view copy, const text::TextRun& run,
                  bool tabs, ShapedLine& line, float& pen);
    // A line cut into runs (by face, script and direction) and each run
    // shaped; `copy` is the source with its tabs made spaces.
    ShapedLine shapeItemized(Slot& s, std::string_view source, std::string_view copy, bool tabs,
                             const text::LineLevels& levels) {
        const auto chooser = [&](uint32_t cp) { return s.has(cp) ? 0 : fallbackFor(s, cp); };
        ShapedLine line;
        float pen = 0;
        for (const text::TextRun& run : text::itemize(copy, chooser, levels))
            shapeRun(s, run.face > 0 ? s.fallbacks[size_t(run.face - 1)].get() : nullptr, source, copy, run, tabs,
                     line, pen);
        line.penX.push_back(pen);
        return line;
    }
};


int TextEngine::Impl::fallbackFor(Slot& s, uint32_t cp) {
    if (auto hit = s.faceOf.find(cp); hit != s.faceOf.end()) return hit->second;
    int& answer = s.faceOf[cp];
    answer = 0;
    const text::FontFile& file = finder.find(cp);
    for (size_t i = 0; !file.empty() && i < s.fallbacks.size(); ++i) {
        if (s.fallbacks[i]->file == file) {
            answer = FT_Get_Char_Index(s.fallbacks[i]->ftFace.get(), cp) != 0 ? int(i + 1) : 0;
            return answer;
        }
    }
    if (!file.empty()) {
        auto& shared = fontFiles[file.path];
        if (!shared) {
            bool ok = false;
            shared = std::make_shared<const std::string>(readTextFile(file.path, ok));
        }
        auto f = std::make_unique<Fallback>();
        f->file = file;
        f->bytes = shared;
        FT_Face face = nullptr;
        if (!f->bytes->empty() &&
            FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte*>(f->bytes->data()),
                               FT_Long(f->bytes->size()), file.index, &face) == 0) {
            f->ftFace.reset(face);
            const int px = int(s.px);
            bool sized = false;
            if (FT_HAS_FIXED_SIZES(face) && !FT_IS_SCALABLE(face)) {
                // The strike closest to the slot's size, scaled on upload.
                int best = 0;
                for (int k = 1; k < face->num_fixed_sizes; ++k)
                    if (std::abs(face->available_sizes[k].height - px) < std::abs(face->available_sizes[best].height - px))
                        best = k;
                sized = FT_Select_Size(face, best) == 0;
                if (sized && face->available_sizes[best].height > 0)
                    f->scale = float(px) / float(face->available_sizes[best].height);
            } else {
                sized = FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)) == 0;
            }
            f->color = FT_HAS_COLOR(face);
            if (sized) {
                f->blob.reset(hb_blob_create(f->bytes->data(), unsigned(f->bytes->size()), HB_MEMORY_MODE_READONLY,
                                             nullptr, nullptr));
                f->hbFace.reset(hb_face_create(f->blob.get(), unsigned(file.index)));
                f->hbFont.reset(hb_font_create(f->hbFace.get()));
                hb_font_set_scale(f->hbFont.get(), px * 64, px * 64);
                hb_font_set_ppem(f->hbFont.get(), unsigned(px), unsigned(px));
            }
        }
        // Kept even when it failed, so the file is not read again.
        s.fallbacks.push_back(std::move(f));
        const Fallback& made = *s.fallbacks.back();
        if (made.hbFont && FT_Get_Char_Index(made.ftFace.get(), cp) != 0) answer = int(s.fallbacks.size());
    }
    if (answer == 0 && !missing.count(cp)) {
        missing.emplace(cp, true);
        SDL_Log("text: no installed font has U+%04X (%zu such characters)", unsigned(cp), missing.size());
    }
    return answer;
}

void TextEngine::Impl::upload(SDL_Texture* atlas, GlyphImage& image) {
    int x = 0;
    int y = 0;
    if (!packer.place(image.width, image.height, x, y)) return;
    const SDL_Rect rect{x, y, image.width, image.height};
    inkedRows = std::max(inkedRows, y + image.height);
    if (SDL_UpdateTexture(atlas, &rect, staging.data(), image.width * 4) != 0) return;
    image.empty = false;
    image.texLeft = float(x) / kAtlasSize;
    image.texTop = float(y) / kAtlasSize;
    image.texRight = float(x + image.width) / kAtlasSize;
    image.texBottom = float(y + image.height) / kAtlasSize;
}

GlyphImage TextEngine::Impl::colorGlyph(SDL_Texture* atlas, const Fallback& face, uint32_t glyphIndex) {
    GlyphImage image;
    FT_Face ft = face.ftFace.get();
    if (FT_Load_Glyph(ft, glyphIndex, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return image;
    const FT_Bitmap& bitmap = ft->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return image;
    const float k = face.scale;
    image.width = std::max(1, int(std::lround(float(bitmap.width) * k)));
    image.height = std::max(1, int(std::lround(float(bitmap.rows) * k)));
    image.left = int(std::lround(float(ft->glyph->bitmap_left) * k));
    image.top = int(std::lround(float(ft->glyph->bitmap_top) * k));
    image.color = true;
    if (packer.full()) return image;
    // Box-filter each target pixel from the source pixels it covers, then
    // undo FreeType's premultiplied alpha.
    staging.resize(size_t(image.width) * size_t(image.height) * 4);
    for (int ty = 0; ty < image.height; ++ty) {
        const int y0 = int(float(ty) / k), y1 = std::max(y0 + 1, std::min(int(bitmap.rows), int(float(ty + 1) / k)));
        for (int tx = 0; tx < image.width; ++tx) {
            const int x0 = int(float(tx) / k), x1 = std::max(x0 + 1, std::min(int(bitmap.width), int(float(tx + 1) / k)));
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t count = 0;
            for (int sy = y0; sy < y1 && sy < int(bitmap.rows); ++sy)
                for (int sx = x0; sx < x1 && sx < int(bitmap.width); ++sx) {
                    const uint8_t* p = bitmap.buffer + sy * bitmap.pitch + sx * 4;
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    ++count;
                }
            uint8_t* out = &staging[(size_t(ty) * size_t(image.width) + size_t(tx)) * 4];
            const uint32_t a = count ? sum[3] / count : 0;
            const auto straight = [&](uint32_t v) { return uint8_t(a ? std::min<uint32_t>(255, v / count * 255 / a) : 0); };
            out[0] = straight(sum[2]);
            out[1] = straight(sum[1]);
            out[2] = straight(sum[0]);
            out[3] = uint8_t(a);
        }
    }
    upload(atlas, image);
    return image;
}

void TextEngine::Impl::shapeRun(Slot& s, const Fallback* face, std::string_view source, std::string_view copy,
                                const text::TextRun& run, bool tabs, ShapedLine& line, float& pen) {
    hb_buffer_t* buf = buffer.get();
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, copy.data(), int(copy.size()), run.start, int(run.end - run.start));
    hb_buffer_set_direction(buf, run.rtl() ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buf, run.script);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(face ? face->hbFont.get() : s.hbFont.get(), buf, features.empty() ? nullptr : features.data(),
             unsigned(features.size()));
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    for (unsigned g = 0; g < n; ++g) {
        line.glyphs.push_back({info[g].codepoint, float(pos[g].x_offset) / 64.0f, float(pos[g].y_offset) / 64.0f,
                               info[g].cluster, uint16_t(run.face)});
        line.penX.push_back(pen);
        float advance = float(pos[g].x_advance) / 64.0f;
        if (tabs && info[g].cluster < source.size() && source[info[g].cluster] == '\t')
            advance *= 4;  // a tab is as wide as four spaces
        pen += advance;
    }
}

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

    bool tabs = false;
    const std::string copy = untabbed(text, tabs);
    bool simple = true;
    for (char c : copy) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || !s.has(byte)) {
            simple = false;
            break;
        }
    }
    if (!simple)
        return s.lines.emplace(std::string(text), impl_->shapeItemized(s, text, copy, tabs, {})).first->second;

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

const ShapedLine& TextEngine::shape(FaceSlot slot, std::string_view text, const text::LineLevels& levels) {
    static const ShapedLine kEmptyLine;
    if (levels.size() != text.size())
        return shape(slot, text);
    const int i = slotIndex(slot);
    if (!impl_ || i < 0 || !impl_->slots[size_t(i)].hbFont)
        return kEmptyLine;
    Slot& s = impl_->slots[size_t(i)];
    // The levels are as long as the text, so text and levels part again.
    std::string key(text);
    key.append(levels.begin(), levels.end());
    if (auto hit = s.paragraphLines.find(key); hit != s.paragraphLines.end())
        return hit->second;
    if (s.paragraphLines.size() > kLineCacheLimit)
        s.paragraphLines.clear();
    bool tabs = false;
    const std::string copy = untabbed(text, tabs);
    return s.paragraphLines.emplace(std::move(key), impl_->shapeItemized(s, text, copy, tabs, levels)).first->second;
}

const GlyphImage* TextEngine::glyph(FaceSlot slot, uint32_t glyphIndex, int phase, uint16_t faceNumber) {
    const int i = slotIndex(slot);
    if (!impl_ || i < 0 || !impl_->slots[size_t(i)].ftFace)
        return nullptr;
    Slot& s = impl_->slots[size_t(i)];
    const Fallback* fallback =
        faceNumber > 0 && faceNumber <= s.fallbacks.size() ? s.fallbacks[faceNumber - 1u].get() : nullptr;
    if (faceNumber > 0 && (!fallback || !fallback->ftFace))
        return nullptr;
    // Colour bitmaps are not rendered at sub-pixel offsets.
    phase = fallback && fallback->color ? 0 : std::clamp(phase, 0, 3);
    const uint64_t key = (uint64_t(faceNumber) << 40) | (uint64_t(glyphIndex) << 8) | uint64_t(phase);
    if (auto hit = s.glyphs.find(key); hit != s.glyphs.end())
        return &hit->second;
    if (fallback && fallback->color)
        return &s.glyphs.emplace(key, impl_->colorGlyph(atlas.get(), *fallback, glyphIndex)).first->second;

    FT_Face face = fallback ? fallback->ftFace.get() : s.ftFace.get();
    FT_Vector shift{FT_Pos(phase * 16), 0};
    FT_Set_Transform(face, nullptr, &shift);
    const FT_Error err = FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
    FT_Set_Transform(face, nullptr, nullptr);

    GlyphImage image;
    if (err == 0 && face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        image.width = int32_t(bitmap.width);
        image.height = int32_t(bitmap.rows);
        image.left = face->glyph->bitmap_left;
        image.top = face->glyph->bitmap_top;
        if (image.width > 0 && image.height > 0 && !impl_->packer.full() &&
            coverageToRgba(bitmap, impl_->gamma, impl_->staging))
            impl_->upload(atlas.get(), image);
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
        s.paragraphLines.clear();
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

std::size_t TextEngine::fallbackFaces(FaceSlot slot) const {
    const int i = slotIndex(slot);
    return impl_ && i >= 0 ? impl_->slots[size_t(i)].fallbacks.size() : 0;
}

std::size_t TextEngine::missingCharacters() const {
    return impl_ ? impl_->missing.size() : 0;
}

std::size_t TextEngine::featureCount() const {
    return impl_ ? impl_->features.size() : 0;
}

bool TextEngine::atlasFull() const {
    return impl_ && impl_->packer.full();
}

}  // namespace zemlo
