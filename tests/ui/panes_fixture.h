// Shared by the pane tests: an App drawing into a memory surface through a
// software renderer with the DejaVu faces, and the means to read its
// pixels: where ink lies on a line, how wide it is, and which hue it has.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/app.h"
#include "ui/windowrun.h"
#include "ui/fonts.h"
#include "support/testutil.h"
#include "ui/frame.h"

namespace panes_test {

using namespace zemlo;

const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

inline Entry makeEntry(const std::string& key,
                std::initializer_list<std::pair<const char*, const char*>> fields) {
    Entry e;
    e.key = key;
    for (const auto& [name, value] : fields) e.set(name, value);
    return e;
}

// dst with src laid over it at alpha a/255.
inline Color over(Color dst, Color src, int a) {
    auto mix = [a](int d, int s) { return uint8_t((s * a + d * (255 - a)) / 255); };
    return {mix(dst.r, src.r), mix(dst.g, src.g), mix(dst.b, src.b), 255};
}

inline bool near(Color a, Color b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

inline std::string hex(Color c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

enum class Hue { None, Cool, Gold, Ember };

class Panes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::fileExists(kSerif) && testutil::fileExists(kMono))
            << "install fonts-dejavu-core";
        app.config.serifFont = kSerif;
        app.config.monoFont = kMono;
        app.config.splash = false;
        app.reverse = false;  // ties on the empty added date go by key: k00, k01, ...
        resize(1000, 640);
        std::string error;
        ASSERT_TRUE(loadScreenFonts(app, error)) << error;
        updateViewport(app);
    }

    void resize(int w, int h) {
        app.textEngine.reset();
        app.renderer.reset();
        surface.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
        ASSERT_TRUE(surface);
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        ASSERT_TRUE(app.renderer);
        SDL_SetRenderDrawBlendMode(app.renderer.get(), SDL_BLENDMODE_BLEND);
    }
    void resizeAndReload(int w, int h) {
        resize(w, h);
        std::string error;
        ASSERT_TRUE(loadScreenFonts(app, error)) << error;
        updateViewport(app);
    }

    void addEntries(int n) {
        for (int i = 0; i < n; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "k%02d", i);
            Entry e = makeEntry(key, {{"title", "A title"}, {"year", "2001"}});
            e.read = true;
            app.shelf.entries.push_back(std::move(e));
        }
        app.shelf.reindex();
    }
    void show() {
        app.refilter();
        render(app);
    }

    const FaceMetrics& m(FaceSlot slot) const { return app.textEngine.metrics[int(slot)]; }
    float width(FaceSlot slot, const std::string& text) { return app.textEngine.shape(slot, text).width(); }

    Color pixel(int x, int y) const {
        const auto* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2], 255};
    }

    struct Span {
        int first = -1;
        int last = -1;
        int width() const { return first < 0 ? 0 : last - first + 1; }
    };
    // Columns in [x0, x1) of rows [y0, y1) holding anything but `ground`.
    Span inkSpan(float x0, float x1, float y0, float y1, Color ground) const {
        Span span;
        for (int x = std::max(0, int(x0)); x < std::min(surface->w, int(x1)); ++x)
            for (int y = std::max(0, int(y0)); y < std::min(surface->h, int(y1)); ++y)
                if (!near(pixel(x, y), ground, 1)) {
                    if (span.first < 0) span.first = x;
                    span.last = x;
                    break;
                }
        return span;
    }
    // The hue of the strongest ink in the box.
    Hue hue(float x0, float x1, float y0, float y1, Color ground) const {
        Color best = ground;
        for (int x = std::max(0, int(x0)); x < std::min(surface->w, int(x1)); ++x)
            for (int y = std::max(0, int(y0)); y < std::min(surface->h, int(y1)); ++y)
                if (pixel(x, y).r > best.r) best = pixel(x, y);
        if (near(best, ground, 1)) return Hue::None;
        if (best.r < 1.6f * best.b) return Hue::Cool;
        return best.g > 0.65f * best.r ? Hue::Gold : Hue::Ember;
    }
    // A line of text drawn from x on the baseline: its ink starts at x and is
    // as wide as the shaped text.
    void expectText(FaceSlot slot, float x, float baseline, const std::string& text, Color ground,
                    float room = 400) {
        SCOPED_TRACE("text \"" + text + "\"");
        const Span s = inkSpan(x - 3, x + room, baseline - 0.7f * m(slot).ascent, baseline, ground);
        ASSERT_GE(s.first, 0) << "no ink";
        EXPECT_NEAR(s.first, x, 3);
        EXPECT_NEAR(s.width(), width(slot, text), 4);
    }
    void expectNoText(float x0, float x1, float baseline, FaceSlot slot, Color ground) {
        EXPECT_EQ(inkSpan(x0, x1, baseline - 0.7f * m(slot).ascent, baseline, ground).first, -1);
    }

    // From a list row's first baseline to the top of its second line's
    // ascent: the title's line, or its ink with a pixel to spare.
    float titleDrop() const {
        const FaceMetrics& t = m(FaceSlot::Title);
        return std::max(t.lineHeight, t.ascent + t.descent + 1.0f);
    }
    float listX() const { return frame::sidebarWidth(float(app.pixelW), app.config, app.displayScale); }
    float listTop() const { return app.menuH + app.searchH + app.headerH; }
    float paneBottom() const { return float(app.pixelH) - app.statusH; }
    int fit() const {
        return frame::rowsFit(float(app.pixelH),
                              {app.menuH, app.statusH, app.searchH, app.headerH, app.rowH});
    }

    sdl::Surface surface;
    App app;
};

}  // namespace panes_test
