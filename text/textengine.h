// The screen's text engine: up to five font faces, HarfBuzz shaping through a
// per-face line cache, and FreeType glyphs rasterised at quarter-pixel phases
// into one shared 1024 x 1024 atlas texture of the window's renderer.
// Characters a slot's face lacks are shaped and drawn with fallback faces
// found through fontconfig, right-to-left text is laid out in visual order,
// and colour (emoji) glyphs keep their colours. Everything runs on the
// window's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/sdlwrap.h"

namespace zemlo {

enum class FaceSlot : int { Title = 0, Body = 1, Ui = 2, Splash = 3, Runes = 4 };
inline constexpr int kFaceSlots = 5;

struct ShapedGlyph {
    uint32_t id = 0;       // glyph index in the face
    float dx = 0;          // offset from the pen, pixels
    float dy = 0;          // vertical offset, pixels, upward positive
    uint32_t cluster = 0;  // byte index of the source character
    uint16_t face = 0;     // 0: the slot's face; n: its n-th fallback face
};

struct ShapedLine {
    std::vector<ShapedGlyph> glyphs;  // visual order
    // Pen position before each glyph, plus the line's advance at the end.
    std::vector<float> penX;
    float width() const { return penX.empty() ? 0.0f : penX.back(); }
};

// One rasterised glyph in the atlas.
struct GlyphImage {
    float texLeft = 0, texTop = 0, texRight = 0, texBottom = 0;  // 0..1
    int32_t width = 0, height = 0;  // bitmap size, pixels
    int32_t left = 0;               // pen to the bitmap's left edge
    int32_t top = 0;                // baseline up to the bitmap's top edge
    bool empty = true;              // nothing to draw
    bool color = false;             // has its own colours: draw untinted
};

struct FaceMetrics {
    bool loaded = false;  // a load of the slot has succeeded (never cleared)
    float ascent = 0;     // pixels above the baseline
    float descent = 0;    // pixels below the baseline, positive
    float lineHeight = 0; // baseline to baseline
    float xHeight = 0;
};

class TextEngine {
public:
    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    std::array<FaceMetrics, kFaceSlots> metrics{};
    SDL_Renderer* renderer = nullptr;  // not owned
    sdl::Texture atlas;
    // Coverage-to-alpha exponent; read by init, setFeatures and dropCaches.
    float gamma = 1.18f;

    // Starts FreeType and the shaping buffer and creates the atlas.
    bool init(SDL_Renderer* target, std::string& error);
    // (Re)loads one slot; the pixel size is rounded and at least 6, and the
    // weight sets the "wght" axis of a variable font.
    bool loadFace(FaceSlot slot, const std::string& path, float pixelSize, float weight,
                  std::string& error);
    // Replaces the OpenType features used for shaping and drops every cache.
    void setFeatures(std::string_view text);
    // The shaped line, from the slot's line cache. The reference stays valid
    // until the next loadFace of the slot, setFeatures, dropCaches or shape.
    const ShapedLine& shape(FaceSlot slot, std::string_view text);
    // The same for a line broken out of a longer paragraph, with that
    // paragraph's bidirectional levels for its bytes (text::lineLevels);
    // levels that do not match the text shape it as a paragraph of its own.
    const ShapedLine& shape(FaceSlot slot, std::string_view text, const std::vector<uint8_t>& levels);
    // The glyph of the slot's face (or of the fallback face a ShapedGlyph
    // names) at a quarter-pixel phase (0..3); null without a face. Valid as
    // long as a reference from shape.
    const GlyphImage* glyph(FaceSlot slot, uint32_t glyphIndex, int phase, uint16_t face = 0);
    // 0 when the face lacks the code point or the slot has no face.
    uint32_t glyphIndex(FaceSlot slot, uint32_t codePoint) const;
    bool faceLoaded(FaceSlot slot) const;
    // Empties the line and glyph caches and the atlas.
    void dropCaches();
    // Back to the state of a new engine except `metrics`: faces, caches,
    // FreeType and the atlas are released. Call before the renderer is
    // destroyed, since SDL frees the renderer's textures with it.
    void reset();

    // What the caches and the atlas hold, for diagnostics and tests.
    float pixelSize(FaceSlot slot) const;  // 0 without a face
    std::size_t cachedLines(FaceSlot slot) const;
    std::size_t cachedGlyphs(FaceSlot slot) const;
    std::size_t featureCount() const;
    std::size_t fallbackFaces(FaceSlot slot) const;
    // Characters no installed font has, each counted once.
    std::size_t missingCharacters() const;
    bool atlasFull() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zemlo
