// The frame: layout lengths, pane widths, the scroll rule and word wrapping
// as plain numbers; then the drawing primitives and a whole frame drawn by a
// software renderer into memory, checked by pixels where the layout puts the
// bars, pane edges and the empty-shelf message.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "ui/windowrun.h"
#include "ui/fonts.h"
#include "support/testutil.h"
#include "ui/frame.h"

using namespace zemlo;

namespace {

const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

TEST(FrameLayout, PaneWidthsFollowTheFractionsWithinTheirBounds) {
    Config c;  // sidebar 0.17, detail 0.34, both panes on
    struct Case {
        float W, s, sidebar, detail, list;
    };
    const Case cases[] = {
        {1000, 1, 170, 340, 490},   // both fractions inside their bounds
        {600, 1, 130, 240, 230},    // both raised to their floors
        {2400, 1, 300, 620, 1480},  // both held at their ceilings
        {2000, 1, 300, 620, 1080},
        {500, 1, 130, 240, 130},
        {450, 1, 130, 240, 120},  // the list keeps its floor; the panes overlap it
        {1000, 2, 260, 480, 260},  // the floors scale with the display
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "W=" << k.W << " s=" << k.s);
        EXPECT_EQ(frame::sidebarWidth(k.W, c, k.s), k.sidebar);
        EXPECT_EQ(frame::detailWidth(k.W, c, k.s), k.detail);
        EXPECT_EQ(frame::listWidth(k.W, c, k.s), k.list);
    }
}

TEST(FrameLayout, PanesOffOrZenLeaveTheWidthToTheList) {
    Config c;
    c.showSidebar = false;
    EXPECT_EQ(frame::sidebarWidth(1000, c, 1), 0);
    EXPECT_EQ(frame::detailWidth(1000, c, 1), 340);
    c.showSidebar = true;
    c.showDetail = false;
    EXPECT_EQ(frame::detailWidth(1000, c, 1), 0);
    EXPECT_EQ(frame::listWidth(1000, c, 1), 830);
    c.showDetail = true;
    c.zen = true;
    EXPECT_EQ(frame::sidebarWidth(1000, c, 1), 0);
    EXPECT_EQ(frame::detailWidth(1000, c, 1), 0);
    EXPECT_EQ(frame::listWidth(1000, c, 1), 1000);
}

TEST(FrameLayout, LengthsRoundFromTheLineHeights) {
    const frame::LineHeights lines{14.6f, 18.2f, 15.1f};
    const frame::Lengths l = frame::layoutLengths(lines, 1.5f, 3.0f, 7.0f, false);
    EXPECT_EQ(l.statusH, std::round(18.0f + 14.6f));  // 33
    EXPECT_EQ(l.searchH, 39);                         // 24 + 14.6 = 38.6
    EXPECT_EQ(l.menuH, 34);                           // 19.5 + 14.6 = 34.1
    EXPECT_EQ(l.headerH, 27);                         // 12 + 14.6 = 26.6
    EXPECT_EQ(l.rowH, 75);                            // 42 + 18.2 + 15.1 = 75.3

    // Halves round away from zero: 13 + 11.5 = 24.5.
    EXPECT_EQ(frame::layoutLengths({11.5f, 0, 0}, 1, 1, 0, false).menuH, 25);

    const frame::Lengths zen = frame::layoutLengths(lines, 1.5f, 3.0f, 7.0f, true);
    EXPECT_EQ(zen.menuH, 0);
    EXPECT_EQ(zen.headerH, 0);
    EXPECT_EQ(zen.statusH, l.statusH);
    EXPECT_EQ(zen.searchH, l.searchH);
    EXPECT_EQ(zen.rowH, l.rowH);
}

TEST(FrameLayout, CentredBaselineRoundsTheHalfGap) {
    EXPECT_EQ(frame::centredBaseline(100, 30, 12, 3), 100 + 20);  // (30 + 9) / 2 = 19.5
    EXPECT_EQ(frame::centredBaseline(0, 20, 10, 4), 13);
}

TEST(FrameScroll, RowsFitBetweenHeaderAndStatus) {
    frame::Lengths l{20, 20, 30, 20, 40};
    EXPECT_EQ(frame::rowsFit(490, l), 10);  // 400 / 40
    EXPECT_EQ(frame::rowsFit(489, l), 9);
    EXPECT_EQ(frame::rowsFit(50, l), 1);  // no room at all still gives one row
    l.rowH = 1;
    EXPECT_EQ(frame::rowsFit(10000, l), 1);
}

TEST(FrameScroll, ScrollKeepsTheCursorInView) {
    struct Case {
        float scroll;
        std::size_t cursor, count;
        int fit;
        float expect;
    };
    const Case cases[] = {
        {95, 50, 100, 10, 50},  // the cursor row becomes the top
        {0, 99, 100, 10, 90},   // the cursor row becomes the bottom
        {0, 0, 5, 10, 0},       // everything fits
        {7, 2, 5, 10, 0},
        {-3, 4, 100, 10, 0},  // a negative scroll starts from 0
        {12, 15, 100, 10, 12},  // already in view: unchanged
        {2.5f, 5, 100, 10, 2.5f},  // fractional scroll survives
        {80, 0, 0, 10, 0},         // empty list
        {0, 1000, 100, 10, 90},    // a cursor past the end holds the last page
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scroll " << k.scroll << " cursor " << k.cursor);
        EXPECT_EQ(frame::clampedScroll(k.scroll, k.cursor, k.count, k.fit), k.expect);
    }
}

TEST(FrameWrap, BreaksAtSpacesAndLineFeedsAndInsideOverlongWords) {
    // Every byte is 10 pixels wide.
    const auto width = [](std::string_view s) { return float(s.size()) * 10.0f; };
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        float max;
        Lines expect;
    };
    const Case cases[] = {
        {"", 100, {}},
        {"a\nb", 100, {"a", "b"}},
        {"ab\n", 100, {"ab", ""}},
        {"\n", 100, {"", ""}},
        {"aa bb cc", 50, {"aa bb", "cc"}},  // "aa bb" is exactly 50: it fits
        {"aa bb cc", 49, {"aa", "bb", "cc"}},
        {"x enormousword y", 40, {"x", "enor", "mous", "word", "y"}},
        {"abcdefgh ij", 60, {"abcdef", "gh ij"}},  // the last piece takes the next word
        {"http://a.b/cdefgh", 80, {"http://", "a.b/cdef", "gh"}},  // after a slash when late enough
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 40,
         {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9"}},  // whole characters
        {"w", 5, {"w"}},  // one character wider than the line still shows
        {"a  b", 100, {"a  b"}},                               // two spaces kept
        {"one two\n\nthree", 70, {"one two", "", "three"}},
        // Ideographs (3 bytes, 30 px each) break between characters, with
        // no space added, and a full stop stays with the character before.
        {"深度学习研究。", 90, {"深度学", "习研", "究。"}},
        {"see 深度学习", 90, {"see 深", "度学习"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(frame::wrapWords(k.text, k.max, width), k.expect);
    }
}

// An App drawing into a memory surface through a software renderer, with
// the DejaVu faces.
class FrameDraw : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::fileExists(kSerif) && testutil::fileExists(kMono))
            << "install fonts-dejavu-core";
        surface.reset(SDL_CreateRGBSurfaceWithFormat(0, 1000, 640, 32, SDL_PIXELFORMAT_RGBA32));
        ASSERT_TRUE(surface);
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        ASSERT_TRUE(app.renderer);
        SDL_SetRenderDrawBlendMode(app.renderer.get(), SDL_BLENDMODE_BLEND);
        app.config.serifFont = kSerif;
        app.config.monoFont = kMono;
        app.config.splash = false;
        std::string error;
        ASSERT_TRUE(loadScreenFonts(app, error)) << error;
        updateViewport(app);
    }

    Color pixel(int x, int y) const {
        const auto* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2], 255};
    }

    // Columns in [x0, x1) of row band [y0, y1) that hold anything but `ground`.
    struct Span {
        int first = -1;
        int last = -1;
    };
    Span inkSpan(int x0, int x1, int y0, int y1, Color ground) const {
        Span span;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (!(pixel(x, y) == ground)) {
                    if (span.first < 0) span.first = x;
                    span.last = x;
                }
        return span;
    }

    sdl::Surface surface;
    App app;
};

TEST_F(FrameDraw, ViewportReadsTheOutputAndUiLineHeight) {
    EXPECT_EQ(app.pixelW, 1000);
    EXPECT_EQ(app.pixelH, 640);
    const float L = app.textEngine.metrics[int(FaceSlot::Ui)].lineHeight;
    ASSERT_GT(L, 5);
    EXPECT_EQ(app.statusH, std::round(12 + L));
    EXPECT_EQ(app.searchH, std::round(16 + L));
    EXPECT_EQ(app.menuH, std::round(13 + L));
    EXPECT_EQ(app.headerH, std::round(8 + L));
    EXPECT_GT(app.rowH, 2 * 7 + L);
    EXPECT_EQ(listW(app), 1000 - 170 - 340);
}

TEST_F(FrameDraw, GlyphsAreBatchedUntilFlushedAndFaintTextIsDropped) {
    const ShapedLine& line = app.textEngine.shape(FaceSlot::Ui, "frame");
    drawGlyphs(app, FaceSlot::Ui, line, 10, 30, theme::gold, 0.002f, -1e9f, 1e9f);
    EXPECT_TRUE(app.glyphVerts.empty());
    // The colour's own alpha counts too: 128/255 x 0.005 is below the limit.
    drawGlyphs(app, FaceSlot::Ui, line, 10, 30, Color{255, 255, 255, 128}, 0.005f, -1e9f, 1e9f);
    EXPECT_TRUE(app.glyphVerts.empty());

    drawString(app, 10, 30, "frame", theme::gold, 0.5f);
    ASSERT_EQ(app.glyphVerts.size(), 5u * 4);
    ASSERT_EQ(app.glyphIndices.size(), 5u * 6);
    EXPECT_EQ(app.glyphVerts[0].color.r, theme::gold.r);
    EXPECT_EQ(app.glyphVerts[0].color.a, 128);
    EXPECT_EQ(std::vector<int>(app.glyphIndices.begin() + 6, app.glyphIndices.begin() + 12),
              (std::vector<int>{4, 5, 6, 4, 6, 7}));
    // Quads sit on the baseline and advance left to right.
    EXPECT_LT(app.glyphVerts[0].position.y, 30);
    EXPECT_LT(app.glyphVerts[0].position.x, app.glyphVerts[4].position.x);

    SDL_SetRenderDrawColor(app.renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(app.renderer.get());
    flushGlyphs(app);
    EXPECT_TRUE(app.glyphVerts.empty());
    EXPECT_TRUE(app.glyphIndices.empty());
    EXPECT_GE(inkSpan(0, 200, 10, 35, Color{0, 0, 0, 255}).first, 10);
}

TEST_F(FrameDraw, ClippingStopsAtTheRightEdgeAndSkipsGlyphsLeftOfTheLeftEdge) {
    const ShapedLine& line = app.textEngine.shape(FaceSlot::Ui, "abcdefgh");
    const float adv = line.penX[1];
    drawGlyphs(app, FaceSlot::Ui, line, 0, 30, theme::vellum, 1, -1e9f, 3.5f * adv);
    EXPECT_EQ(app.glyphVerts.size(), 4u * 4);  // pens 0, 1, 2 and 3 advances
    app.glyphVerts.clear();
    app.glyphIndices.clear();
    drawGlyphs(app, FaceSlot::Ui, line, 0, 30, theme::vellum, 1, 5.0f * adv + 0.5f, 1e9f);
    EXPECT_EQ(app.glyphVerts.size(), 3u * 4);  // f, g and h end right of the clip
    app.glyphVerts.clear();
    app.glyphIndices.clear();
}

TEST_F(FrameDraw, ClippedTextFitsWholeOrEndsInAnEllipsis) {
    const std::string text = "Sequential Data";
    const float w = app.textEngine.shape(FaceSlot::Title, text).width();
    EXPECT_EQ(drawClipped(app, FaceSlot::Title, 20, 40, w, text, theme::vellum), w);
    EXPECT_EQ(app.glyphVerts.size(), 14u * 4);  // no quad for the space, no ellipsis
    for (const SDL_Vertex& v : app.glyphVerts) EXPECT_EQ(v.color.a, 255);
    app.glyphVerts.clear();
    app.glyphIndices.clear();

    EXPECT_EQ(drawClipped(app, FaceSlot::Title, 20, 40, w - 1, text, theme::vellum), w - 1);
    ASSERT_GE(app.glyphVerts.size(), 8u);
    // The ellipsis comes last, at 0.8 alpha; the text before it is whole.
    EXPECT_EQ(app.glyphVerts.back().color.a, 204);
    EXPECT_EQ(app.glyphVerts[app.glyphVerts.size() - 5].color.a, 255);
    // Kept: the glyphs that end within the room left for the ellipsis.
    const float avail = w - 1 - app.textEngine.shape(FaceSlot::Title, "\xE2\x80\xA6").width();
    const ShapedLine& line = app.textEngine.shape(FaceSlot::Title, text);
    std::size_t kept = 0;
    for (std::size_t i = 0; i + 1 < line.glyphs.size() && line.penX[i + 1] <= avail; ++i)
        if (text[line.glyphs[i].cluster] != ' ') ++kept;
    ASSERT_GT(kept, 0u);
    EXPECT_EQ(app.glyphVerts.size(), (kept + 1) * 4);
    app.glyphVerts.clear();
    app.glyphIndices.clear();
}

TEST_F(FrameDraw, WrapTextMeasuresWithTheSlot) {
    const float word = app.textEngine.shape(FaceSlot::Body, "papers").width();
    const auto lines = wrapText(app, FaceSlot::Body, "papers papers papers", 2 * word + word / 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"papers papers", "papers"}));
}

TEST_F(FrameDraw, FramePutsBarsAndPanesWhereTheLayoutSays) {
    app.refilter();
    render(app);
    const int W = 1000;
    const int H = 640;
    const int menu = int(app.menuH);
    const int search = int(app.searchH);
    const int status = int(app.statusH);
    const int header = int(app.headerH);
    const int x = 600;  // inside the list, clear of the centred message
    EXPECT_EQ(pixel(x, 1), frame::panel);                      // menu bar
    EXPECT_EQ(pixel(x, menu - 1), frame::rule);                // its bottom line
    EXPECT_EQ(pixel(x, menu), frame::panel);                   // search bar
    EXPECT_EQ(pixel(x, menu + search - 1), frame::rule);
    EXPECT_EQ(pixel(x, menu + search + 1), frame::background);  // column header
    EXPECT_EQ(pixel(x, menu + search + header - 1), frame::rule);
    EXPECT_EQ(pixel(x, menu + search + header + 5), frame::background);
    EXPECT_EQ(pixel(x, H - status - 1), frame::background);
    EXPECT_EQ(pixel(x, H - status), frame::rule);  // status line's top line
    EXPECT_EQ(pixel(x, H - 1), frame::panel);

    const int y = H - status - 20;  // in the pane band, below any text
    EXPECT_EQ(pixel(0, y), frame::panel);      // sidebar
    EXPECT_EQ(pixel(169, y), frame::rule);     // its right edge
    EXPECT_EQ(pixel(170, y), frame::background);  // list
    EXPECT_EQ(pixel(W - 341, y), frame::background);
    EXPECT_EQ(pixel(W - 340, y), frame::rule);  // detail pane's left edge
    EXPECT_EQ(pixel(W - 339, y), frame::detailFill);
    EXPECT_EQ(pixel(W - 1, y), frame::detailFill);
}

TEST_F(FrameDraw, EmptyShelfMessageIsCentredInTheList) {
    app.refilter();
    render(app);
    const float top = app.menuH + app.searchH + app.headerH;
    const float bottom = float(app.pixelH) - app.statusH;
    const int baseline = int(top + 0.42f * (bottom - top));
    const int asc = int(app.textEngine.metrics[int(FaceSlot::Ui)].ascent);
    const auto span = inkSpan(170, 660, baseline - asc, baseline + 2, frame::background);
    ASSERT_GE(span.first, 170);
    const float textW =
        app.textEngine.shape(FaceSlot::Ui, "an empty shelf -- drop a PDF or a .bib on the window").width();
    EXPECT_NEAR(span.last - span.first + 1, textW, 4);
    EXPECT_NEAR(span.first - 170, 660 - 1 - span.last, 4);  // centred in the list
    // The hint below it, in rule.
    const int hint = baseline + int(1.8f * app.textEngine.metrics[int(FaceSlot::Ui)].lineHeight);
    const auto hintSpan = inkSpan(170, 660, hint - asc, hint + 2, frame::background);
    EXPECT_GT(hintSpan.first, span.first);
    EXPECT_LT(hintSpan.last, span.last);
}

TEST_F(FrameDraw, ZenDropsTheMenuBarHeaderAndSidePanes) {
    app.config.zen = true;
    app.refilter();
    render(app);
    EXPECT_EQ(app.menuH, 0);
    EXPECT_EQ(app.headerH, 0);
    EXPECT_EQ(listW(app), 1000);
    EXPECT_EQ(pixel(2, 1), frame::panel);  // the search bar is now on top
    EXPECT_EQ(pixel(2, int(app.searchH) - 1), frame::rule);
    EXPECT_EQ(pixel(2, int(app.searchH) + 3), frame::background);
    EXPECT_EQ(pixel(999, 300), frame::background);
}

// A frame does not clear the output first, so the bars and panes must tile
// it in every layout: whatever the last frame left (here magenta) must be
// painted over everywhere.
TEST_F(FrameDraw, PanesCoverTheWholeOutputInEveryLayout) {
    struct Case {
        const char* name;
        int w, h;
        bool zen, sidebar, detail;
        int entries;
    };
    const Case cases[] = {
        {"both panes, rows", 1000, 640, false, true, true, 40},
        {"empty shelf", 1000, 640, false, true, true, 0},
        {"zen", 1000, 640, true, true, true, 40},
        {"no side panes", 1000, 640, false, false, false, 40},
        {"sidebar only", 700, 500, false, true, false, 3},
        {"list at its floor under the detail pane", 450, 400, false, true, true, 40},
        {"panes wider than the output, bars overlapping", 200, 90, false, true, true, 40},
    };
    const Uint32 magenta = SDL_MapRGBA(surface->format, 255, 0, 255, 255);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        app.textEngine.reset();
        app.renderer.reset();
        surface.reset(SDL_CreateRGBSurfaceWithFormat(0, k.w, k.h, 32, SDL_PIXELFORMAT_RGBA32));
        ASSERT_TRUE(surface);
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        ASSERT_TRUE(app.renderer);
        std::string error;
        ASSERT_TRUE(loadScreenFonts(app, error)) << error;
        app.config.zen = k.zen;
        app.config.showSidebar = k.sidebar;
        app.config.showDetail = k.detail;
        app.shelf.entries.clear();
        for (int i = 0; i < k.entries; ++i) {
            Entry e;
            e.key = "k" + std::to_string(i);
            e.set("title", "Row " + std::to_string(i));
            app.shelf.entries.push_back(std::move(e));
        }
        app.shelf.reindex();
        app.refilter();
        app.cursor = 0;
        app.scroll = 0.5f;  // a row cut by the column header
        updateViewport(app);

        SDL_FillRect(surface.get(), nullptr, magenta);
        render(app);
        int left = 0;
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x)
                if (pixel(x, y) == Color{255, 0, 255, 255}) ++left;
        EXPECT_EQ(left, 0);
    }
}

TEST_F(FrameDraw, SplashEndsWhenItsTimeIsOver) {
    while (SDL_GetTicks64() < 3) SDL_Delay(1);
    app.splashStart = 1;
    app.splashEnd = 2;
    render(app);
    EXPECT_EQ(app.splashEnd, 0u);

    app.splashStart = SDL_GetTicks64();
    app.splashEnd = app.splashStart + 100000;
    render(app);
    EXPECT_NE(app.splashEnd, 0u);
    // The veil is at full strength: the menu bar is covered by background.
    EXPECT_EQ(pixel(600, 1), frame::background);
}

}  // namespace
