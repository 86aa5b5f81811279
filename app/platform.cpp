// SDL 2 has no single "display scale": on macOS and Wayland a high-density
// display shows as a drawable larger than the window, while Windows keeps
// them equal (with DPI awareness) and reports the desktop's scale as its
// logical DPI. The DPI is only trusted on Windows; elsewhere SDL 2 derives it
// from the monitor's physical size, which says nothing about the desktop's
// chosen scale.
#include "app/platform.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace zemlo::platform {

void prepareVideo() {
#ifdef _WIN32
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
#endif
}

float pixelDensity(int outputWidth, int windowWidth) {
    if (windowWidth <= 0 || outputWidth <= 0)
        return 1.0f;
    return float(outputWidth) / float(windowWidth);
}

float dpiScale(float dpi) {
    if (!(dpi > 0.0f))
        return 1.0f;
    const float quarters = std::round(dpi / 96.0f * 4.0f) / 4.0f;
    return quarters < 1.0f ? 1.0f : quarters;
}

float displayScale(SDL_Window* window, SDL_Renderer* renderer) {
    if (!window)
        return 1.0f;
    int winW = 0;
    int winH = 0;
    SDL_GetWindowSize(window, &winW, &winH);
    int outW = 0;
    int outH = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0)
        outW = winW;
    float scale = pixelDensity(outW, winW);
#ifdef _WIN32
    const int display = SDL_GetWindowDisplayIndex(window);
    float hdpi = 0.0f;
    if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0)
        scale *= dpiScale(hdpi);
#endif
    return scale;
}

bool createFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directory(path, ec);
    return !ec;
}

void syncWindow(SDL_Window* window, int width, int height) {
    if (!window)
        return;
    const Uint64 until = SDL_GetTicks64() + 500;
    while (true) {
        SDL_PumpEvents();
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if ((w == width && h == height) || SDL_GetTicks64() >= until)
            return;
        SDL_Delay(5);
    }
}

}  // namespace zemlo::platform
