// The main screen's costs on a shelf of 100,000 references, at 1500 x 950 on
// SDL's software renderer into memory (an upper bound for a GPU renderer):
//   BM_Frame       one whole frame with warm caches; only the rows on
//                  screen are visited, so the shelf's size does not count.
// Each runs twice: /0 with the software rasteriser, /1 with the renderer
// clipped to one pixel, which leaves what the program itself spends
// (layout, text, batching, refiltering) without the rasteriser's share that
// a GPU renderer would take over.
//   BM_TypeSearch  one typed (or erased) search character: refilter the
//                  whole shelf, then draw the frame.
//   BM_HoldDown    one step of a held Down key: moveCursor, then a frame,
//                  which brings one new row (new text to shape) into view.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "ui/windowrun.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/list.h"

namespace {

constexpr int kEntries = 100000;

const char* const kSurnames[] = {"Lind", "Berg", "Holm", "Sand", "Dahl", "Ek", "Falk", "Grahn",
                                 "Hed", "Isak", "Jarl", "Kron", "Lund", "Moe", "Nord", "Olin"};
const char* const kJournals[] = {"Journal of Shelves", "Annals of Paper", "Letters on Ice",
                                 "Review of Rivers", "Proceedings of the Sea"};
const char* const kWords[] = {"frames", "ice", "rivers", "sediment", "models", "drift",
                              "papers", "currents", "shelves", "tides", "storms", "glaciers"};

// An App drawing into memory with the DejaVu faces and a full shelf.
struct Screen {
    zemlo::sdl::Surface surface;
    zemlo::App app;
    std::string error;

    bool open() {
        surface.reset(SDL_CreateRGBSurfaceWithFormat(0, 1500, 950, 32, SDL_PIXELFORMAT_RGBA32));
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        SDL_SetRenderDrawBlendMode(app.renderer.get(), SDL_BLENDMODE_BLEND);
        app.config.serifFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
        app.config.monoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
        app.config.splash = false;
        if (!zemlo::loadScreenFonts(app, error)) return false;
        app.shelf.entries.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            zemlo::Entry e;
            e.key = "k" + std::to_string(i);
            e.set("title", std::string("On the ") + kWords[i % 12] + " and " + kWords[(i / 12) % 12] +
                               " of shelf number " + std::to_string(i));
            e.set("author", std::string(kSurnames[i % 16]) + ", Mia and " + kSurnames[(i / 16) % 16] +
                                ", Jon");
            e.set("journal", kJournals[i % 5]);
            e.set("year", std::to_string(1950 + i % 70));
            e.read = i % 3 == 0;
            if (i % 4 == 0) e.docs.push_back("p" + std::to_string(i) + ".pdf");
            app.shelf.entries.push_back(std::move(e));
        }
        app.shelf.reindex();
        app.refilter();
        return true;
    }

    void clipIf(const benchmark::State& state) {
        if (state.range(0) == 0) return;
        const SDL_Rect pixel{0, 0, 1, 1};
        SDL_RenderSetClipRect(app.renderer.get(), &pixel);
    }
};

void BM_Frame(benchmark::State& state) {
    Screen screen;
    if (!screen.open()) {
        state.SkipWithError(screen.error.c_str());
        return;
    }
    zemlo::App& app = screen.app;
    app.cursor = kEntries / 2;
    app.clampScroll();
    render(app);  // fills the caches
    screen.clipIf(state);
    for (auto _ : state) render(app);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


void BM_TypeSearch(benchmark::State& state) {
    Screen screen;
    if (!screen.open()) {
        state.SkipWithError(screen.error.c_str());
        return;
    }
    zemlo::App& app = screen.app;
    screen.clipIf(state);
    // Typing the last letter of "drif" and erasing it again, in turn.
    bool longer = false;
    for (auto _ : state) {
        app.search = longer ? "drift" : "drif";
        app.searchCaret = app.search.size();
        app.refilter();
        render(app);
        longer = !longer;
    }
    state.counters["shown"] = double(app.visible.size());
}
BENCHMARK(BM_TypeSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HoldDown(benchmark::State& state) {
    Screen screen;
    if (!screen.open()) {
        state.SkipWithError(screen.error.c_str());
        return;
    }
    zemlo::App& app = screen.app;
    render(app);
    screen.clipIf(state);
    for (auto _ : state) {
        if (app.cursor + 1 >= app.visible.size()) app.cursor = 0;
        moveCursor(app, 1);
        render(app);
    }
}
BENCHMARK(BM_HoldDown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
