// Progress of long work in the window: after a short grace time the status
// line names the work with a percentage, and the window is redrawn and its
// events taken about twenty times a second, which costs the work little
// while the screen stays current and the window is never "not responding".
#include "app/progress.h"

#include <algorithm>
#include <utility>

#include <SDL.h>

#include "app/app.h"

namespace zemlo {

namespace {

constexpr uint64_t kFrameMs = 50;

}  // namespace

Progress::Progress(App& app, std::string what, bool cancellable)
    : app_(app), what_(std::move(what)), cancellable_(cancellable), start_(SDL_GetTicks64()) {}

Progress::~Progress() {
    if (!quitAsked_) return;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

std::string Progress::text(const std::string& what, std::size_t done, std::size_t total,
                           bool cancellable) {
    const std::size_t percent = total == 0 ? 100 : std::min<std::size_t>(100, done * 100 / total);
    std::string out = what + " " + std::to_string(percent) + "%";
    if (cancellable) out += " -- esc to stop";
    return out;
}

bool Progress::step(std::size_t done, std::size_t total) {
    if (cancelled_) return false;
    const uint64_t now = SDL_GetTicks64();
    if (now - start_ < app_.progressAfterMs) return true;
    if (shown_ && now - lastFrame_ < kFrameMs) return true;
    shown_ = true;
    lastFrame_ = now;
    takeEvents();
    if (cancelled_) return false;
    app_.status = text(what_, done, total, cancellable_);
    app_.statusAt = now;
    if (app_.renderer && app_.redraw) app_.redraw(app_);
    return true;
}

void Progress::takeEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            quitAsked_ = true;
        } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE && cancellable_) {
            cancelled_ = true;
        }
        // Window events need nothing: the next frame reads the new size.
    }
}

}  // namespace zemlo
