// The text engine's cost for one screenful of list rows: about 60 lines of
// 100 characters, shaped and turned into glyph quads the way the screen
// batches text. With warm caches this is one line-cache lookup per row and
// one glyph-cache lookup per glyph; the cold cases show what a first frame
// or a changed row costs.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "text/sdlwrap.h"
#include "text/textengine.h"

using namespace zemlo;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
constexpr int kRows = 60;

// Rows like the reference list's: author, year, title, venue, 100 bytes.
std::vector<std::string> screenRows(int salt) {
    static const char* const words[] = {
        "Kowalski", "2019", "Efficient", "shaping", "of", "OpenType", "text", "with",
        "ligatures", "and", "kerning", "Journal", "Typography", "Vol.", "12", "pp.",
        "Affine", "variational", "fonts", "Wave", "AVATAR", "office"};
    std::vector<std::string> rows;
    unsigned state = 2463534242u + unsigned(salt) * 7919u;
    for (int r = 0; r < kRows; ++r) {
        std::string row;
        while (row.size() < 100) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row += words[state % (sizeof words / sizeof *words)];
            row += ' ';
        }
        row.resize(100);
        rows.push_back(row);
    }
    return rows;
}

struct Screen {
    sdl::Surface surface{SDL_CreateRGBSurfaceWithFormat(0, 1500, 950, 32, SDL_PIXELFORMAT_RGBA32)};
    sdl::Renderer renderer{SDL_CreateSoftwareRenderer(surface.get())};
    TextEngine engine;
    std::vector<SDL_Vertex> verts;
    std::vector<int> indices;

    bool open(benchmark::State& state) {
        std::string err;
        if (!renderer || !engine.init(renderer.get(), err) ||
            !engine.loadFace(FaceSlot::Body, kFont, 15, 400, err)) {
            state.SkipWithError(err.empty() ? SDL_GetError() : err.c_str());
            return false;
        }
        engine.setFeatures("calt,liga,kern,tnum");
        return true;
    }

    // Shapes and batches every row, as the list pane does each frame.
    void batch(const std::vector<std::string>& rows) {
        verts.clear();
        indices.clear();
        const float lineH = engine.metrics[size_t(FaceSlot::Body)].lineHeight;
        float baseline = 20;
        for (const std::string& row : rows) {
            const ShapedLine& line = engine.shape(FaceSlot::Body, row);
            for (size_t i = 0; i < line.glyphs.size(); ++i) {
                const float pen = 10.5f + line.penX[i] + line.glyphs[i].dx;
                const float whole = std::floor(pen);
                const GlyphImage* g =
                    engine.glyph(FaceSlot::Body, line.glyphs[i].id, int((pen - whole) * 4));
                if (!g || g->empty)
                    continue;
                const float left = whole + float(g->left);
                const float top = std::round(baseline - line.glyphs[i].dy) - float(g->top);
                const float right = left + float(g->width);
                const float bottom = top + float(g->height);
                const SDL_Color c{207, 198, 182, 255};
                const int n = int(verts.size());
                verts.push_back({{left, top}, c, {g->texLeft, g->texTop}});
                verts.push_back({{right, top}, c, {g->texRight, g->texTop}});
                verts.push_back({{right, bottom}, c, {g->texRight, g->texBottom}});
                verts.push_back({{left, bottom}, c, {g->texLeft, g->texBottom}});
                for (int k : {0, 1, 2, 0, 2, 3})
                    indices.push_back(n + k);
            }
            baseline += lineH;
        }
    }

    void draw() {
        SDL_RenderGeometry(renderer.get(), engine.atlas.get(), verts.data(), int(verts.size()),
                           indices.data(), int(indices.size()));
        SDL_RenderFlush(renderer.get());
    }
};

// The figure that matters: an unchanged frame's text work.
void BM_ScreenfulWarm(benchmark::State& state) {
    Screen s;
    if (!s.open(state))
        return;
    const std::vector<std::string> rows = screenRows(0);
    s.batch(rows);
    for (auto _ : state) {
        s.batch(rows);
        benchmark::DoNotOptimize(s.verts.data());
    }
    state.counters["glyphs"] = double(s.indices.size() / 6);
}
BENCHMARK(BM_ScreenfulWarm)->Unit(benchmark::kMicrosecond);

// The same plus SDL's software rasteriser filling every glyph quad, an upper
// bound for a renderer without a GPU.
void BM_ScreenfulWarmSoftwareDraw(benchmark::State& state) {
    Screen s;
    if (!s.open(state))
        return;
    const std::vector<std::string> rows = screenRows(0);
    s.batch(rows);
    for (auto _ : state) {
        s.batch(rows);
        s.draw();
    }
}
BENCHMARK(BM_ScreenfulWarmSoftwareDraw)->Unit(benchmark::kMicrosecond);

// Every row new to the line cache, their glyphs already in the atlas: the
// cost of scrolling by a full page.
void BM_ScreenfulNewRows(benchmark::State& state) {
    Screen s;
    if (!s.open(state))
        return;
    int salt = 0;
    for (; salt < 50; ++salt)
        s.batch(screenRows(salt));
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> rows = screenRows(salt++);
        state.ResumeTiming();
        s.batch(rows);
    }
}
BENCHMARK(BM_ScreenfulNewRows)->Unit(benchmark::kMicrosecond);

// A first frame: empty caches and atlas, every glyph rasterised and uploaded.
void BM_ScreenfulCold(benchmark::State& state) {
    Screen s;
    if (!s.open(state))
        return;
    const std::vector<std::string> rows = screenRows(0);
    for (auto _ : state) {
        state.PauseTiming();
        s.engine.dropCaches();
        state.ResumeTiming();
        s.batch(rows);
    }
}
BENCHMARK(BM_ScreenfulCold)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
