// Key to frame on a shelf of 100,000 references: what one held-down Down
// key costs (handle alone, and handle followed by the frame that shows it,
// at 1340 x 840 on SDL's software renderer), one scroll of the wheel, and one
// letter typed into the search, which refilters the whole shelf. Holding
// Down repeats at 30 or so presses a second, so each press with its frame
// must stay well under 5 ms of CPU to scroll smoothly.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "ui/windowrun.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/input.h"

namespace {

constexpr int kEntries = 100000;

SDL_Event keyEvent(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = 1;
    e.key.keysym.sym = sym;
    return e;
}

// An App drawing into memory with the DejaVu faces and 100,000 entries.
struct Bench {
    zemlo::sdl::Surface surface{SDL_CreateRGBSurfaceWithFormat(0, 1340, 840, 32, SDL_PIXELFORMAT_RGBA32)};
    zemlo::App app;
    std::string error;

    Bench() {
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        SDL_SetRenderDrawBlendMode(app.renderer.get(), SDL_BLENDMODE_BLEND);
        app.config.serifFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
        app.config.monoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
        app.config.splash = false;
        if (!zemlo::loadScreenFonts(app, error)) return;
        const char* const surnames[] = {"Lind", "Berg", "M{\\\"u}ller", "Nguyen", "Tanaka", "Rossi"};
        app.shelf.entries.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            zemlo::Entry e;
            e.key = "k" + std::to_string(i);
            e.set("title", "On the row number " + std::to_string(i) + " of a long shelf of papers");
            e.set("author", std::string(surnames[i % 6]) + ", Mia and " + surnames[(i / 6) % 6] + ", Jon");
            e.set("journal", "Journal of Examples");
            e.set("year", std::to_string(1950 + i % 70));
            e.added = "2024-01-" + std::to_string(10 + i % 19);
            e.read = i % 3 == 0;
            app.shelf.entries.push_back(std::move(e));
        }
        app.shelf.reindex();
        updateViewport(app);
        app.refilter();
        app.searchFocus = false;
        render(app);  // fills the caches
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

// Down, wrapping to the top with Home at the end of the list.
void press(zemlo::App& app) {
    static const SDL_Event down = keyEvent(SDLK_DOWN);
    static const SDL_Event home = keyEvent(SDLK_HOME);
    handle(app, app.cursor + 1 >= app.visible.size() ? home : down);
}

void BM_HoldDown(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    b.app.cursor = 50000;
    for (auto _ : state) press(b.app);
}
BENCHMARK(BM_HoldDown);

void BM_HoldDownWithFrame(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    b.app.cursor = 50000;
    for (auto _ : state) {
        press(b.app);
        render(b.app);
    }
}
BENCHMARK(BM_HoldDownWithFrame)->Unit(benchmark::kMillisecond);

void BM_WheelWithFrame(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    wheel.wheel.preciseY = -1;
    b.app.scroll = 0;
    for (auto _ : state) {
        if (b.app.scroll > kEntries - 100) b.app.scroll = 0;
        handle(b.app, wheel);
        render(b.app);
    }
}
BENCHMARK(BM_WheelWithFrame)->Unit(benchmark::kMillisecond);

// A letter (its key, then its text) and a Backspace, each refiltering all 100,000 entries, then the
// frame: the price of one typed character, twice.
void BM_TypeAndEraseWithFrames(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    const SDL_Event m = keyEvent(SDLK_m);
    SDL_Event letter{};
    letter.type = SDL_TEXTINPUT;
    letter.text.text[0] = 'm';
    const SDL_Event backspace = keyEvent(SDLK_BACKSPACE);
    for (auto _ : state) {
        handle(b.app, m);
        handle(b.app, letter);
        render(b.app);
        handle(b.app, backspace);
        render(b.app);
    }
    b.app.searchFocus = false;
}
BENCHMARK(BM_TypeAndEraseWithFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
