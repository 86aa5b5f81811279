// A software renderer drawing into a memory surface, so tests can look at
// the glyph atlas and at drawn text pixel by pixel without any window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/sdlwrap.h"
#include "text/textengine.h"

namespace texttest {

inline const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const std::string kKarla = "/usr/share/fonts/truetype/karla-variable/Karla[wght].ttf";
inline const std::string kRunic = "/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf";

class SoftTarget {
public:
    explicit SoftTarget(int width = 1024, int height = 1024);
    SDL_Renderer* renderer() const { return renderer_.get(); }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }

    // The whole atlas texture, copied unblended: 1024 x 1024 RGBA bytes.
    std::vector<uint8_t> atlasPixels(zemlo::TextEngine& engine);
    // Clears to opaque black and draws a shaped line in white with its
    // glyph quads, the way the screen batches text.
    void drawLine(zemlo::TextEngine& engine, zemlo::FaceSlot slot, std::string_view text,
                  float x, float baseline);
    // The red channel at a pixel of the surface (text is white on black).
    int redAt(int x, int y) const;

private:
    zemlo::sdl::Surface surface_;
    zemlo::sdl::Renderer renderer_;
};

// Sum of the alpha bytes inside the glyph's atlas rectangle.
long alphaSum(const std::vector<uint8_t>& atlas, const zemlo::GlyphImage& g);
// Alpha of the atlas pixel at (x, y).
inline int atlasAlpha(const std::vector<uint8_t>& atlas, int x, int y) {
    return atlas[(size_t(y) * 1024 + size_t(x)) * 4 + 3];
}

}  // namespace texttest
