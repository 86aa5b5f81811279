// Cost of one whole frame (App::render) at 1500 x 950 on SDL's software
// renderer into memory, with 10,000 references on the shelf: the frame only
// visits the rows on screen and takes shaped text from the line cache, so
// this is the price of every idle redraw and every frame after a key press.
// The software renderer makes it an upper bound for a GPU renderer.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "app/windowrun.h"

namespace {

void BM_Frame(benchmark::State& state) {
    zemlo::sdl::Surface surface(SDL_CreateRGBSurfaceWithFormat(0, 1500, 950, 32, SDL_PIXELFORMAT_RGBA32));
    zemlo::App app;
    app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
    SDL_SetRenderDrawBlendMode(app.renderer.get(), SDL_BLENDMODE_BLEND);
    app.config.serifFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    app.config.monoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    app.config.splash = false;
    std::string error;
    if (!zemlo::loadScreenFonts(app, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < 10000; ++i) {
        zemlo::Entry e;
        e.key = "k";
        e.key += std::to_string(i);
        std::string title = "On the frame number ";
        title += std::to_string(i);
        title += " of a shelf of papers";
        e.set("title", title);
        e.set("author", "Lind, Mia and Berg, Jon");
        e.set("year", std::to_string(1950 + i % 70));
        app.shelf.entries.push_back(std::move(e));
    }
    app.shelf.reindex();
    app.refilter();
    app.cursor = 5000;
    app.clampScroll();
    app.render();  // fills the caches
    for (auto _ : state) app.render();
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
