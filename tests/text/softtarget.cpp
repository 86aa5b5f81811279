/*
 * Gives tests an RGBA32 memory surface with a software renderer drawing into it, so text output
 * can be read back as bytes without a window. The constructor has to succeed before any other
 * member is used. atlasPixels copies the engine's 1024 x 1024 atlas into a byte buffer. drawLine
 * shapes a line through the engine and draws all its glyph quads in one geometry call. redAt and
 * alphaSum read the results back.
 */
#include "text/softtarget.h"

#include <cmath>
#include <stdexcept>

namespace texttest {

SoftTarget::SoftTarget(int width, int height)
    : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32)) {
    // Failure throws with SDL's own message, so a test never goes on with a null surface or
    // renderer.
    if (!surface_)
        throw std::runtime_error(SDL_GetError());
    // The renderer draws straight into surface_, so redAt reads what drawLine drew once the
    // renderer is flushed.
    renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
    if (!renderer_)
        throw std::runtime_error(SDL_GetError());
}

std::vector<uint8_t> SoftTarget::atlasPixels(zemlo::TextEngine& engine) {
    std::vector<uint8_t> out(size_t(1024) * 1024 * 4, 0);
    SDL_Renderer* r = renderer_.get();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
    SDL_RenderClear(r);
    // Blending is off so texels, alpha included, are copied exactly rather than mixed with the
    // cleared background; the mode is set back to blending, which is what the engine's atlas is
    // created with.
    SDL_SetTextureBlendMode(engine.atlas.get(), SDL_BLENDMODE_NONE);
    const SDL_Rect all{0, 0, 1024, 1024};
    SDL_RenderCopy(r, engine.atlas.get(), &all, &all);
    // The pitch of 1024 * 4 bytes matches the tightly packed rows of out.
    SDL_RenderReadPixels(r, &all, SDL_PIXELFORMAT_RGBA32, out.data(), 1024 * 4);
    SDL_SetTextureBlendMode(engine.atlas.get(), SDL_BLENDMODE_BLEND);
    return out;
}

void SoftTarget::drawLine(zemlo::TextEngine& engine, zemlo::FaceSlot slot, std::string_view text,
                          float x, float baseline) {
    SDL_Renderer* r = renderer_.get();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    const zemlo::ShapedLine& line = engine.shape(slot, text);
    std::vector<SDL_Vertex> verts;
    std::vector<int> idx;
    for (size_t i = 0; i < line.glyphs.size(); ++i) {
        // The pen is fractional: its floor picks the pixel column and a quarter-pixel step picks
        // the glyph image, e.g. pen 10.6 gives column 10 and (0.6 * 4) = 2.4, so variant 2.
        const float pen = x + line.penX[i] + line.glyphs[i].dx;
        const float floorPen = std::floor(pen);
        const zemlo::GlyphImage* g =
            engine.glyph(slot, line.glyphs[i].id, int((pen - floorPen) * 4), line.glyphs[i].face);
        if (!g || g->empty)
            continue;
        const float left = floorPen + float(g->left);
        const float right = left + float(g->width);
        // The vertical position is rounded to a whole pixel, since only horizontal placement has
        // subpixel images; dy is subtracted because y grows downward.
        const float top = std::round(baseline - line.glyphs[i].dy) - float(g->top);
        const float bottom = top + float(g->height);
        const int n = int(verts.size());
        const SDL_Color white{255, 255, 255, 255};
        verts.push_back({{left, top}, white, {g->texLeft, g->texTop}});
        verts.push_back({{right, top}, white, {g->texRight, g->texTop}});
        verts.push_back({{right, bottom}, white, {g->texRight, g->texBottom}});
        verts.push_back({{left, bottom}, white, {g->texLeft, g->texBottom}});
        // Two triangles, 0-1-2 and 0-2-3, cover the quad.
        for (int k : {0, 1, 2, 0, 2, 3})
            idx.push_back(n + k);
    }
    // The geometry call is skipped when no glyph had ink.
    if (!idx.empty())
        SDL_RenderGeometry(r, engine.atlas.get(), verts.data(), int(verts.size()), idx.data(),
                           int(idx.size()));
    SDL_RenderFlush(r);
}

int SoftTarget::redAt(int x, int y) const {
    const auto* px = static_cast<const uint8_t*>(surface_->pixels);
    // Red is the first byte of an RGBA32 pixel; rows are stepped by the surface's pitch, not by
    // width * 4.
    return px[size_t(y) * size_t(surface_->pitch) + size_t(x) * 4];
}

long alphaSum(const std::vector<uint8_t>& atlas, const zemlo::GlyphImage& g) {
    // Texture coordinates are normalised over the 1024-pixel atlas, so they are scaled back and
    // rounded to find the glyph's pixel origin.
    const int x0 = int(std::lround(g.texLeft * 1024));
    const int y0 = int(std::lround(g.texTop * 1024));
    long sum = 0;
    for (int y = y0; y < y0 + g.height; ++y)
        for (int x = x0; x < x0 + g.width; ++x)
            sum += atlasAlpha(atlas, x, y);
    return sum;
}

}  // namespace texttest
