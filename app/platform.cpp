// SDL 2 has no single "display scale": on macOS and Wayland a high-density
// display shows as a drawable larger than the window, while Windows keeps
// them equal (with DPI awareness) and reports the desktop's scale as its
// logical DPI. The DPI is only trusted on Windows; elsewhere SDL 2 derives it
// from the monitor's physical size, which says nothing about the desktop's
// chosen scale.
#include "app/platform.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace zemlo::platform {

void prepareVideo() {
#ifdef _WIN32
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
#endif
}

bool videoShown() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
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

#ifdef __linux__
// xdg-open hands the link to the program the desktop chose and exits, with
// a non-zero status when there is none; some openers stay until the viewer
// closes. So a status that comes within a second decides, and an opener
// still running then counts as having opened the link; a thread of its own
// waits for it so that it never lingers as a zombie.
bool openUrl(const std::string& url) {
    char program[] = "xdg-open";
    std::string arg = url;
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    for (int waited = 0; waited < 100; ++waited) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        SDL_Delay(10);
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
#else
bool openUrl(const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; }
#endif

}  // namespace zemlo::platform
