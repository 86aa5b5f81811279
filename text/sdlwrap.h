// Owning handles for SDL objects: each releases its object exactly once, on
// destruction or reset. A texture belongs to its renderer, and SDL frees a
// renderer's textures with it, so a texture handle must be reset before its
// renderer is destroyed.
#pragma once

#include <memory>

#include <SDL.h>

namespace zemlo::sdl {

struct WindowFree {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererFree {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureFree {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

using Window = std::unique_ptr<SDL_Window, WindowFree>;
using Renderer = std::unique_ptr<SDL_Renderer, RendererFree>;
using Texture = std::unique_ptr<SDL_Texture, TextureFree>;
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

}  // namespace zemlo::sdl
