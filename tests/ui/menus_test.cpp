// The layers over the panes: the menu table, the panel rows that both the
// drawing and the pointer use, the splash's timing and rune placement as
// plain numbers; then the menu bar, an open menu, the help box and the
// splash drawn by a software renderer into memory and checked by pixels
// where the layout puts them, with the colour of the text they carry.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/commands.h"
#include "ui/windowrun.h"
#include "ui/fonts.h"
#include "support/testutil.h"
#include "ui/frame.h"
#include "ui/help.h"
#include "ui/menus.h"
#include "ui/splash.h"
#include "ui/input.h"

using namespace zemlo;

namespace {

const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

const Menu& menuNamed(const std::string& title) {
    for (const Menu& m : menus())
        if (m.title == title) return m;
    static const Menu none;
    ADD_FAILURE() << "no menu " << title;
    return none;
}

TEST(MenuTable, FiveMenusInBarOrderWithTheirSeparators) {
    const std::vector<Menu>& all = menus();
    ASSERT_EQ(all.size(), 5u);
    const char* titles[] = {"shelf", "entry", "paper", "cite", "view"};
    const std::size_t sizes[] = {11, 11, 6, 4, 17};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i].title, titles[i]);
        EXPECT_EQ(all[i].items.size(), sizes[i]) << titles[i];
        for (const MenuItem& item : all[i].items) {
            // A separator carries nothing; every labelled item runs a command.
            if (item.separator()) EXPECT_TRUE(item.hint.empty() && item.command.empty());
            else EXPECT_FALSE(item.command.empty()) << item.label;
        }
    }
    EXPECT_EQ(&menus(), &all);  // built once

    // Indices count separators.
    EXPECT_EQ(all[0].items[5].label, "import .bib...");
    EXPECT_TRUE(all[0].items[4].separator());
    EXPECT_EQ(all[3].items[1].label, "copy \\cite{...}");
    EXPECT_EQ(all[3].items[1].command, "copycite");
    // ctrl shift Z is the zen toggle; redo stays on ctrl Y.
    const MenuItem& zen = menuNamed("view").items[9];
    EXPECT_EQ(zen.label, "zen mode");
    EXPECT_EQ(zen.hint, "ctrl shift Z");
    EXPECT_EQ(zen.command, "set zen!");
    EXPECT_EQ(menuNamed("view").items.back().command, "help");
}

TEST(MenuTable, HelpRowsNameZenAndRedoKeys) {
    ASSERT_EQ(kHelpRows.size(), 21u);
    EXPECT_EQ(kHelpRows.front().keys, "just type");
    EXPECT_EQ(kHelpRows[1].keys, "/ then words");  // the search inside the papers
    EXPECT_EQ(kHelpRows[16].keys, "ctrl Z / ctrl Y");
    EXPECT_EQ(kHelpRows[16].description, "undo / redo");
    EXPECT_EQ(kHelpRows[18].keys, "ctrl shift Z");
    EXPECT_EQ(kHelpRows[18].description, "zen mode, and the way back out");
    EXPECT_EQ(kHelpRows.back().keys, ":");
}

// The view and cite menus run through the window commands on an empty
// shelf and do what their labels say (the other menus open dialogs).
TEST(MenuCommands, ViewAndCiteItemsAreWindowCommands) {
    App app;
    app.refilter();
    for (const Menu* m : {&menuNamed("view"), &menuNamed("cite")})
        for (const MenuItem& item : m->items) {
            if (item.separator()) continue;
            SCOPED_TRACE(item.command);
            app.status.clear();
            app.exCommand(item.command);
            EXPECT_FALSE(app.status.starts_with("no such command")) << app.status;
        }

    struct Case {
        std::string command;
        bool App::*flag;
        bool Config::*setting;
    };
    const Case toggles[] = {
        {"help", &App::showHelp, nullptr},
        {"set zen!", nullptr, &Config::zen},
        {"set sidebar!", nullptr, &Config::showSidebar},
        {"set detail!", nullptr, &Config::showDetail},
        {"set bands!", nullptr, &Config::bandedRows},
    };
    for (const Case& k : toggles) {
        SCOPED_TRACE(k.command);
        bool& value = k.flag ? app.*k.flag : app.config.*k.setting;
        const bool before = value;
        app.exCommand(k.command);
        EXPECT_NE(value, before);
    }
    app.exCommand("sort year");
    EXPECT_EQ(app.sort, Sort::Year);
    app.exCommand("filter unread");
    EXPECT_TRUE(app.query.unreadOnly);
    app.exCommand("filter none");
    EXPECT_FALSE(app.query.unreadOnly);
}

TEST(MenuRows, BandsWalkItemsAndSeparatorsFromTheTopPad) {
    const Menu& shelf = menus()[0];
    // s = 1, L = 15: items 24 high, separators 7, rows start at 30 + 5.
    EXPECT_EQ(menu::itemHeight(1, 15), 24);
    EXPECT_EQ(menu::separatorHeight(1), 7);
    EXPECT_EQ(menu::itemHeight(1.5f, 15.2f), 29);  // 13.5 + 15.2 = 28.7
    EXPECT_EQ(menu::separatorHeight(1.5f), 11);    // 10.5 rounds up
    EXPECT_EQ(menu::panelHeight(shelf, 1, 15), 9 * 24 + 2 * 7 + 10);
    EXPECT_EQ(menu::panelHeight(menus()[3], 2, 15), 4 * 33 + 20);

    struct Case {
        float y;
        int row;
    };
    const Case cases[] = {
        {34.9f, -1},  // in the top pad
        {35, 0},
        {58.9f, 0},
        {59, 1},
        {131, 4},  // the separator after "save as..."
        {137.9f, 4},
        {138, 5},  // "import .bib..."
        {35 + 9 * 24 + 2 * 7 - 0.1f, 10},  // the last item, "quit"
        {35 + 9 * 24 + 2 * 7, -1},         // the bottom pad
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.y);
        EXPECT_EQ(menu::rowAt(shelf, 30, k.y, 1, 15), k.row);
    }
}

TEST(SplashTiming, FullForTwoThirdsThenFadingToTheEnd) {
    struct Case {
        uint64_t start, end, now;
        float a;
    };
    const Case cases[] = {
        {0, 1200, 0, 1},    {0, 1200, 800, 1}, {0, 1200, 1000, 0.5f},
        {0, 1200, 1100, 0.25f}, {0, 1200, 1200, 0}, {0, 1200, 5000, 0},
        {500, 500, 500, 0},  // a splash of 0 ms is over at once
        {100, 100100, 1000, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start << ".." << k.end << " at " << k.now);
        EXPECT_NEAR(splash::strength(k.start, k.end, k.now), k.a, 1e-5);
    }
}

TEST(SplashRunes, DriftWrapsAroundAndEntersPastTheEdges) {
    const splash::RuneField field{1000, 600, 2, 300, 1};
    RuneParticle p;
    p.lane = 0.25f;
    p.phase = 0.75f;
    p.speed = 0.5f;
    p.alpha = 0.1f;
    p.angle = 1;
    p.spin = 0.04f;
    // u = 0.5 x 1 + 0.75 = 1.25: a quarter of the way down again.
    splash::RunePose pose = splash::runePose(p, 1, field);
    EXPECT_NEAR(pose.y, 0.25f * (600 + 240) - 120, 1e-3);
    EXPECT_NEAR(pose.x, 250 + std::sin(2 * 3.14159265f * 0.75f) * 0, 1e-3);
    EXPECT_NEAR(pose.angle, 1.04f, 1e-5);
    EXPECT_NEAR(pose.alpha, 0.1f, 1e-6);  // far above the text: no thinning

    // Sideways runes cross the width instead; the wobble moves them across.
    p.sideways = true;
    p.wobble = 10;
    p.wobbleRate = 0.5f;  // 2 pi (0.5 + 0.75): a quarter turn past the start
    pose = splash::runePose(p, 1, field);
    EXPECT_NEAR(pose.x, 0.25f * (1000 + 240) - 120, 1e-3);
    EXPECT_NEAR(pose.y, 0.25f * 600 + 10, 1e-3);

    // At the start of the drift a rune sits 60 s before the edge.
    p.sideways = false;
    p.speed = 0;
    p.phase = 0;
    p.wobble = 0;
    EXPECT_NEAR(splash::runePose(p, 7, field).y, -120, 1e-3);
}

TEST(SplashRunes, RunesThinInsideTheEllipseRoundTheWords) {
    // W 1000, H 600, s 1, motto 500 wide: the ellipse is centred at
    // (500, 0.44 x 600 + 78) = (500, 342), 310 wide and 172 high (half axes).
    const splash::RuneField field{1000, 600, 1, 500, 0.5f};
    RuneParticle p;
    p.lane = 0.5f;  // x = 500
    p.alpha = 0.2f;
    const auto atY = [&](float y) {
        p.phase = (y + 60) / (600 + 120);
        return splash::runePose(p, 0, field);
    };
    struct Case {
        float y, factor;
    };
    const Case cases[] = {
        {342, 0.18f},                     // the centre: 18 %
        {342 + 86, 0.82f * 0.25f + 0.18f},  // half way out
        {342 + 172, 1},                   // on the edge: untouched
        {100, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.y);
        const splash::RunePose pose = atY(k.y);
        EXPECT_NEAR(pose.y, k.y, 1e-3);
        EXPECT_NEAR(pose.alpha, 0.5f * 0.2f * k.factor, 1e-4);
    }
    // The width of the ellipse follows the motto when it is wide: 0.62 T.
    const splash::RuneField wide{1000, 600, 1, 800, 1};
    p.phase = (342 + 60) / 720.0f;
    p.lane = (500 + 0.5f * 0.62f * 800) / 1000;
    EXPECT_NEAR(splash::runePose(p, 0, wide).alpha, 0.2f * (0.82f * 0.25f + 0.18f), 1e-4);
}

TEST(SplashRunes, AboutOneGlyphInSevenIsDark) {
    // The choice hashes the glyph id; the glyph id alone would make 7 dark.
    for (uint32_t id : {0u, 29u, 32u, 35u}) EXPECT_EQ(splash::runeColor(id), theme::oxblood) << id;
    for (uint32_t id : {1u, 7u, 14u, 28u}) EXPECT_EQ(splash::runeColor(id), theme::gold) << id;
}

// ---- Drawn layers -----------------------------------------------------------

int channelGap(Color a, Color b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// `ink` drawn over `ground` at alpha (0..255), as ordinary blending gives it.
Color blend(Color ground, Color ink, int alpha) {
    const auto mix = [alpha](int g, int i) { return uint8_t((i * alpha + g * (255 - alpha)) / 255); };
    return {mix(ground.r, ink.r), mix(ground.g, ink.g), mix(ground.b, ink.b), 255};
}

// True when p is `ink` over `ground` at some strength.
bool isTint(Color p, Color ground, Color ink) {
    for (int a = 0; a <= 255; ++a)
        if (channelGap(p, blend(ground, ink, a)) <= 3) return true;
    return false;
}

class LayerDraw : public ::testing::Test {
protected:
    static constexpr int kW = 1000;
    static constexpr int kH = 640;

    void SetUp() override {
        ASSERT_TRUE(testutil::fileExists(kSerif) && testutil::fileExists(kMono))
            << "install fonts-dejavu-core";
        surface.reset(SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32));
        ASSERT_TRUE(surface);
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        ASSERT_TRUE(app.renderer);
        SDL_SetRenderDrawBlendMode(app.renderer.get(), SDL_BLENDMODE_BLEND);
        app.config.serifFont = kSerif;
        app.config.monoFont = kMono;
        app.config.splash = withSplash();
        std::string error;
        ASSERT_TRUE(loadScreenFonts(app, error)) << error;
        updateViewport(app);
        app.refilter();
        L = ui().lineHeight;
    }
    virtual bool withSplash() const { return false; }

    const FaceMetrics& ui() const { return app.textEngine.metrics[int(FaceSlot::Ui)]; }
    float width(std::string_view text) { return app.textEngine.shape(FaceSlot::Ui, text).width(); }

    Color pixel(int x, int y) const {
        const auto* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2], 255};
    }

    // What is drawn over `ground` in a box [x0, x1) x [y0, y1).
    struct Ink {
        int first = -1;  // leftmost and rightmost inked columns
        int last = -1;
        int count = 0;
        Color strongest;          // the pixel farthest from the ground
        bool onlyTints = true;    // every inked pixel is `tint` over the ground
    };
    Ink ink(int x0, int x1, int y0, int y1, Color ground, Color tint) const {
        Ink out;
        int best = -1;
        for (int x = std::max(0, x0); x < std::min(kW, x1); ++x)
            for (int y = std::max(0, y0); y < std::min(kH, y1); ++y) {
                const Color p = pixel(x, y);
                if (channelGap(p, ground) <= 1) continue;
                if (out.first < 0) out.first = x;
                out.last = x;
                ++out.count;
                if (channelGap(p, ground) > best) {
                    best = channelGap(p, ground);
                    out.strongest = p;
                }
                if (!isTint(p, ground, tint)) out.onlyTints = false;
            }
        return out;
    }

    // Text of one colour on one ground: some of its pixels reach the colour.
    void expectText(const Ink& k, Color colour) const {
        EXPECT_GT(k.count, 0);
        EXPECT_TRUE(k.onlyTints);
        EXPECT_LE(channelGap(k.strongest, colour), 8)
            << int(k.strongest.r) << "," << int(k.strongest.g) << "," << int(k.strongest.b);
    }

    sdl::Surface surface;
    App app;
    float L = 0;
};

TEST_F(LayerDraw, TitlesFollowTheMarkAndHitTheirWidenedRectangles) {
    const float markEnd = 12 + width("\xC6\xB6") + 14;
    float x = markEnd;
    for (int i = 0; i < 5; ++i) {
        const MenuSpan t = menuTitleRect(app, i);
        SCOPED_TRACE(i);
        EXPECT_NEAR(t.x, x, 1e-3);
        EXPECT_NEAR(t.w, width(menus()[std::size_t(i)].title), 1e-3);
        x += t.w + 18;
        EXPECT_EQ(menuAtX(app, t.x - 6.9f), i);
        EXPECT_EQ(menuAtX(app, t.x + t.w + 6.9f), i);
        EXPECT_EQ(menuAtX(app, t.x + t.w + 8), -1);  // the gap between titles
    }
    EXPECT_EQ(menuAtX(app, 20), -1);  // the mark opens nothing
    EXPECT_EQ(menuAtX(app, 900), -1);
}

TEST_F(LayerDraw, PanelsHangUnderTheirTitlesAndFitTheirWidestRow) {
    for (int i = 0; i < 5; ++i) {
        const Menu& m = menus()[std::size_t(i)];
        float widest = 0;
        for (const MenuItem& item : m.items)
            if (!item.separator()) widest = std::max(widest, width(item.label) + width(item.hint) + 46);
        const SDL_FRect r = menuPanelRect(app, i);
        SCOPED_TRACE(m.title);
        EXPECT_NEAR(r.x, menuTitleRect(app, i).x - 7, 1e-3);
        EXPECT_EQ(r.y, app.menuH);
        EXPECT_NEAR(r.w, std::max(200.0f, widest), 1e-3);
        EXPECT_EQ(r.h, menu::panelHeight(m, 1, L));
    }
    const SDL_FRect none = menuPanelRect(app, 5);
    EXPECT_EQ(none.w, 0);

    // Scaled up, the floor of 200 s wins for a panel of short rows.
    app.displayScale = 3;
    const SDL_FRect cite = menuPanelRect(app, 3);
    float widest = 0;
    for (const MenuItem& item : menus()[3].items)
        widest = std::max(widest, width(item.label) + width(item.hint) + 138);
    EXPECT_NEAR(cite.w, std::max(600.0f, widest), 1e-3);
    EXPECT_EQ(cite.w, 600.0f);
}

TEST_F(LayerDraw, PointerRowsCountSeparatorsInsideTheOpenPanelOnly) {
    EXPECT_EQ(menuRowAt(app, 100, 100), -1);  // nothing open
    app.menuOpen = 0;
    const SDL_FRect r = menuPanelRect(app, 0);
    const float ih = menu::itemHeight(1, L);
    const float importY = r.y + 5 + 4 * ih + 7 + ih / 2;
    EXPECT_EQ(menuRowAt(app, r.x + 20, importY), 5);
    EXPECT_EQ(menuRowAt(app, r.x + 20, r.y + 5 + 4 * ih + 3), 4);  // the separator
    EXPECT_EQ(menuRowAt(app, r.x + r.w + 1, importY), -1);          // right of the panel
    EXPECT_EQ(menuRowAt(app, r.x + 20, r.y + 2), -1);               // its top pad
}

TEST_F(LayerDraw, ViewMenuMarksTheTogglesThatAreOn) {
    const int view = 4;
    ASSERT_EQ(menus()[view].title, "view");
    app.sort = Sort::Year;
    app.config.bandedRows = true;
    app.config.showDetail = false;
    app.query.unreadOnly = true;
    app.menuOpen = view;
    render(app);
    const SDL_FRect r = menuPanelRect(app, view);
    const float ih = menu::itemHeight(1, L);
    float t = r.y + 5;
    std::vector<std::string> on;
    for (const MenuItem& item : menus()[view].items) {
        if (item.separator()) {
            t += menu::separatorHeight(1);
            continue;
        }
        // The mark sits in the margin left of the label, at the row's middle.
        if (pixel(int(r.x + 7), int(t + ih / 2)) == theme::gold) on.push_back(item.label);
        t += ih;
    }
    EXPECT_EQ(on, (std::vector<std::string>{"sort by year", "sidebar", "banded rows", "only unread"}));
}

TEST_F(LayerDraw, CommandHelpListsEveryCommandInColumnsThatFitTheWindow) {
    const std::vector<CommandHelp> rows = commandHelp();
    std::string words;
    for (const CommandHelp& row : rows) {
        EXPECT_FALSE(row.about.empty()) << row.words;
        words += row.words + ", ";
    }
    for (const char* command :
         {"q", "quit", "q!", "quit!", "w", "save", "saveas", "e", "open", "new", "import", "export", "pdf",
          "print", "attach", "opendoc", "doi", "detach", "extract", "entry", "delete", "read", "tag",
          "untag", "collect", "uncollect", "edit", "notes", "type", "set", "rekey", "sort", "reverse",
          "filter", "find", "title", "copykey", "copycite", "copyref", "copybib", "help", "keys"})
        EXPECT_NE(words.find(std::string(command) + ", "), std::string::npos) << command;
    // Every name in the help is one the command line knows.
    for (std::size_t at = 0, comma; (comma = words.find(", ", at)) != std::string::npos; at = comma + 2) {
        const std::string word = words.substr(at, comma - at);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const CommandHelp& r) { return r.words.find(word) == 0 || r.words.find(", " + word) != std::string::npos; }));
    }

    app.exCommand("help");
    ASSERT_TRUE(app.showHelp);
    ASSERT_TRUE(app.helpCommands);
    render(app);
    // The box fits the 1000 x 640 window: the veiled background shows at all
    // four edges, and the title is the commands' one.
    const Color veiled = blend(frame::background, frame::background, 188);
    EXPECT_LE(channelGap(pixel(kW / 2, kH - 2), veiled), 2);
    EXPECT_LE(channelGap(pixel(1, kH / 2), blend(frame::panel, frame::background, 188)), 2);
    EXPECT_LE(channelGap(pixel(kW - 2, kH / 2), veiled), 2);
    // F1 shows the keys instead.
    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.sym = SDLK_F1;
    handle(app, f1);
    handle(app, f1);
    EXPECT_TRUE(app.showHelp);
    EXPECT_FALSE(app.helpCommands);
}

TEST_F(LayerDraw, OpenMenuCutsOutItsTitleAndHighlightsTheHotItem) {
    app.menuOpen = 0;
    app.menuHot = 5;  // "import .bib..."
    render(app);
    const float s = 1;
    const MenuSpan t = menuTitleRect(app, 0);
    const float b = std::round((app.menuH + ui().ascent - ui().descent) / 2);
    const int top = int(b - ui().ascent);
    const int bottom = int(b + ui().descent) + 1;

    // The open title stands on background in vellum; the next is dim on panel.
    EXPECT_EQ(pixel(int(std::ceil(t.x - 7 * s)), 1), frame::background);
    EXPECT_EQ(pixel(int(std::floor(t.x - 7 * s)) - 1, 1), frame::panel);
    expectText(ink(int(t.x) - 2, int(t.x + t.w) + 2, top, bottom, frame::background, theme::vellum),
               theme::vellum);
    const MenuSpan next = menuTitleRect(app, 1);
    expectText(ink(int(next.x) - 2, int(next.x + next.w) + 2, top, bottom, frame::panel,
                   theme::vellumDim),
               theme::vellumDim);
    // The mark in oxblood.
    expectText(ink(10, int(t.x - 8), top, bottom, frame::panel, theme::oxblood), theme::oxblood);

    // The panel: border, fill, shadow.
    const SDL_FRect r = menuPanelRect(app, 0);
    const int x = int(r.x);
    const int y = int(r.y);
    const int w = int(r.w);
    const int h = int(r.h);
    ASSERT_EQ(float(y), app.menuH);
    ASSERT_LT(y + h + 2, kH);
    // Rectangles cover the pixels their left and top edges fall in.
    EXPECT_EQ(pixel(x, y + h / 2), frame::rule);  // left border
    EXPECT_EQ(pixel(int(r.x + r.w - 1), y + h / 2), frame::rule);
    EXPECT_EQ(pixel(int(r.x + r.w - 1) - 1, y + h / 2), frame::panel);
    EXPECT_EQ(pixel(x + w / 2, int(r.y + r.h - 1)), frame::rule);
    EXPECT_EQ(pixel(x + w - 3, y + 2), frame::panel);
    // The shadow, 2 pixels out, darkens what lies below the panel.
    const Color under = pixel(x + w / 2, y + h + 5);
    EXPECT_LE(channelGap(pixel(x + w / 2, y + h + 1), blend(under, Color{0, 0, 0, 255}, 102)), 2);

    // The hot row: an oxblood tint with the label in vellum and the hint in dim.
    const float ih = menu::itemHeight(1, L);
    const int rowTop = int(r.y + 5 + 4 * ih + 7);
    const Color hotFill = blend(frame::panel, theme::oxblood, 56);
    EXPECT_LE(channelGap(pixel(x + 3, rowTop + 1), hotFill), 2);
    EXPECT_LE(channelGap(pixel(x + w - 3, rowTop + int(ih) - 1), hotFill), 2);
    EXPECT_EQ(pixel(x + 3, rowTop - 1), frame::panel);  // the separator's band above
    const float rowBase = rowTop + std::round((ih + ui().ascent - ui().descent) / 2);
    const int ry0 = int(rowBase - ui().ascent);
    const int ry1 = int(rowBase + ui().descent) + 1;
    const Ink label = ink(x + 2, int(x + w / 2), ry0, ry1, pixel(x + 3, rowTop + 1), theme::vellum);
    expectText(label, theme::vellum);
    EXPECT_NEAR(label.first, x + 14, 2);
    const Ink hint = ink(int(x + w / 2), x + w - 2, ry0, ry1, pixel(x + 3, rowTop + 1), theme::dim);
    expectText(hint, theme::dim);
    EXPECT_NEAR(hint.last + 1, x + w - 14, 2);
    EXPECT_NEAR(hint.last + 1 - hint.first, width("ctrl I"), 3);

    // The row above the separator is not hot: its label is dim on panel.
    const int prevTop = int(r.y + 5 + 3 * ih);
    const float prevBase = prevTop + std::round((ih + ui().ascent - ui().descent) / 2);
    expectText(ink(x + 2, int(x + w / 2), int(prevBase - ui().ascent), int(prevBase + ui().descent) + 1,
                   frame::panel, theme::vellumDim),
               theme::vellumDim);
    // "export selection..." has no hint: nothing right of its label.
    const int selTop = int(r.y + 5 + 6 * ih + 7);
    EXPECT_EQ(ink(x + int(14 + width("export selection...")) + 4, x + w - 2, selTop + 2,
                  selTop + int(ih) - 2, frame::panel, theme::dim)
                  .count,
              0);
}

TEST_F(LayerDraw, FileNameIsGoldAndStarredWhenUnsaved) {
    const float b = std::round((app.menuH + ui().ascent - ui().descent) / 2);
    const int y0 = int(b - ui().ascent);
    const int y1 = int(b + ui().descent) + 1;
    const int from = int(menuTitleRect(app, 4).x + menuTitleRect(app, 4).w) + 10;

    app.shelf.dirty = true;
    render(app);
    Ink name = ink(from, kW, y0, y1, frame::panel, theme::gold);
    expectText(name, theme::gold);
    EXPECT_NEAR(name.last + 1, kW - 12, 2);
    // Ink is narrower than the advance by the outer side bearings.
    EXPECT_NEAR(name.last + 1 - name.first, width("[no name] *") - 2, 3);

    app.shelf.dirty = false;
    app.shelfPath = "/tmp/some folder/papers.zeshelf";
    render(app);
    name = ink(from, kW, y0, y1, frame::panel, theme::dim);
    expectText(name, theme::dim);
    EXPECT_NEAR(name.last + 1 - name.first, width("papers.zeshelf"), 3);
}

// The help box's rectangle as the layout fixes it.
struct HelpBox {
    float x, y, w, h, pad, pitch, keysW;
};

HelpBox helpBox(App& app, float menuH) {
    const float L = app.textEngine.metrics[int(FaceSlot::Ui)].lineHeight;
    float kw = 0;
    float dw = 0;
    for (const HelpRow& row : kHelpRows) {
        kw = std::max(kw, app.textEngine.shape(FaceSlot::Ui, row.keys).width());
        dw = std::max(dw, app.textEngine.shape(FaceSlot::Ui, row.description).width());
    }
    const float pad = 26;
    const float p = L + 5;
    HelpBox box{0, 0, kw + dw + 3 * pad, float(kHelpRows.size()) * p + 2.4f * pad, pad, p, kw};
    box.x = (float(app.pixelW) - box.w) / 2;
    box.y = std::max((float(app.pixelH) - box.h) / 2, menuH + 6);
    return box;
}

TEST_F(LayerDraw, HelpBoxIsCentredOverAVeilWithItsRowsInTheirColours) {
    app.showHelp = true;
    render(app);
    const HelpBox box = helpBox(app, app.menuH);
    ASSERT_GT(box.y, app.menuH + 6);  // 640 pixels leave room to centre it
    const int x = int(box.x);
    const int y = int(box.y);
    const int w = int(box.w);
    const int h = int(box.h);

    // Everything outside the box is dimmed: the sidebar's panel under the veil.
    EXPECT_LE(channelGap(pixel(2, kH / 2), blend(frame::panel, frame::background, 188)), 2);
    EXPECT_LE(channelGap(pixel(x - 3, y + h / 2), blend(frame::background, frame::background, 188)), 2);
    // Border in oxblood at 204 over the veil, panel inside.
    const Color veiled = pixel(x - 3, y + h / 2);
    EXPECT_LE(channelGap(pixel(x, y + h / 2), blend(veiled, theme::oxblood, 204)), 3);
    EXPECT_LE(channelGap(pixel(x + w / 2, y), blend(pixel(x + w / 2, y - 3), theme::oxblood, 204)), 3);
    EXPECT_LE(channelGap(pixel(int(box.x + box.w - 1), y + h / 2), blend(veiled, theme::oxblood, 204)),
              3);
    EXPECT_EQ(pixel(int(box.x + box.w - 1) - 1, y + h / 2), frame::panel);
    EXPECT_EQ(pixel(x + w - 3, y + h - 3), frame::panel);

    const float A = ui().ascent;
    const float D = ui().descent;
    const float titleBase = box.y + 0.9f * box.pad + A;
    const Ink title = ink(x + 2, x + w - 2, int(titleBase - A), int(titleBase + D) + 1, frame::panel,
                          theme::gold);
    expectText(title, theme::gold);
    EXPECT_NEAR(title.first, box.x + box.pad, 2);
    EXPECT_NEAR(title.last + 1 - title.first, width(kHelpTitle), 3);

    const float descX = box.x + 2 * box.pad + box.keysW;
    for (std::size_t i : {std::size_t(0), std::size_t(8), std::size_t(17)}) {
        SCOPED_TRACE(i);
        const float base = titleBase + 1.5f * box.pitch + float(i) * box.pitch;
        const int y0 = int(base - A);
        const int y1 = int(base + D) + 1;
        const Ink keys = ink(x + 2, int(descX) - 2, y0, y1, frame::panel, theme::ember);
        expectText(keys, theme::ember);
        EXPECT_NEAR(keys.first, box.x + box.pad, 3);
        const Ink desc = ink(int(descX) - 1, x + w - 2, y0, y1, frame::panel, theme::vellumDim);
        expectText(desc, theme::vellumDim);
        EXPECT_NEAR(desc.first, descX, 2);
        EXPECT_NEAR(desc.last + 1 - desc.first, width(kHelpRows[i].description), 3);
    }
}

TEST_F(LayerDraw, HelpBoxOnAShortWindowStartsUnderTheMenuBarAndRunsPastTheBottom) {
    app.showHelp = true;
    app.pixelH = 300;  // the box is taller than this: the layout, not the output, is short
    drawHelp(app);
    const HelpBox box = helpBox(app, app.menuH);
    EXPECT_EQ(box.y, app.menuH + 6);
    EXPECT_GT(box.y + box.h, 300);
    EXPECT_EQ(pixel(int(box.x) + 5, int(app.menuH) + 6 + 5), frame::panel);
    EXPECT_EQ(pixel(int(box.x) + 5, 400), frame::panel);  // drawn on past the short edge
    EXPECT_NE(pixel(int(box.x) + 5, int(app.menuH) + 3), frame::panel);

    // In zen mode there is no menu bar: the box rises to 6 pixels from the top.
    app.config.zen = true;
    render(app);
    app.pixelH = 300;
    drawHelp(app);
    EXPECT_EQ(helpBox(app, app.menuH).y, 6);
    EXPECT_EQ(pixel(int(box.x) + 5, 6 + 3), frame::panel);
}

TEST_F(LayerDraw, SplashOfNoTimeEndsAtItsFirstFrameUnseen) {
    app.splashStart = SDL_GetTicks64();
    app.splashEnd = app.splashStart;
    render(app);
    EXPECT_EQ(app.splashEnd, 0u);
    EXPECT_EQ(pixel(600, 1), frame::panel);  // the menu bar is not veiled
}

class SplashDraw : public LayerDraw {
protected:
    bool withSplash() const override { return true; }

    // A splash at full strength that began `ago` milliseconds before now.
    void drawSplashAt(uint64_t ago) {
        while (SDL_GetTicks64() < ago) SDL_Delay(10);
        const uint64_t now = SDL_GetTicks64();
        app.splashStart = now - ago;
        app.splashEnd = now + 100000;
        render(app);
        ASSERT_NE(app.splashEnd, 0u);
    }
};

TEST_F(SplashDraw, MarkNameLineMottoAndVersionAreCentredAndColoured) {
    ASSERT_TRUE(app.textEngine.faceLoaded(FaceSlot::Splash));
    app.runes.clear();
    drawSplashAt(1000);
    const float s = 1;
    const float cx = kW / 2.0f;
    const float A = ui().ascent;
    const float D = ui().descent;
    const FaceMetrics& mm = app.textEngine.metrics[int(FaceSlot::Splash)];
    const float y0 = 0.44f * kH + mm.xHeight / 2;

    // The mark with its glow: ink spread evenly round the centre line, the
    // strongest of it the mark's own gold.
    const Ink mark = ink(0, kW, int(y0 - mm.ascent), int(y0), frame::background, theme::gold);
    ASSERT_GT(mark.count, 0);
    EXPECT_NEAR((mark.first + mark.last + 1) / 2.0f, cx, 2);
    EXPECT_LE(channelGap(mark.strongest, theme::gold), 8);
    const float M = app.textEngine.shape(FaceSlot::Splash, "\xC6\xB6").width();
    EXPECT_GT(mark.last - mark.first, M * 0.6f);  // a large letter

    const float y1 = y0 + 1.9f * A;
    const Ink name = ink(0, kW, int(y1 - A), int(y1 + D) + 1, frame::background, theme::vellum);
    expectText(name, theme::vellum);
    EXPECT_NEAR((name.first + name.last + 1) / 2.0f, cx, 2);
    EXPECT_NEAR(name.last + 1 - name.first, width("zemlo cite"), 3);

    const float lw = std::max(220 * s, 1.9f * width("zemlo cite"));
    const int lineY = int(y1 + D + 10 * s);
    EXPECT_LE(channelGap(pixel(int(cx), lineY), blend(frame::background, theme::oxblood, 178)), 3);
    EXPECT_LE(channelGap(pixel(int(cx - lw / 2) + 1, lineY), blend(frame::background, theme::oxblood, 178)),
              3);
    EXPECT_EQ(pixel(int(cx - lw / 2) - 2, lineY), frame::background);
    EXPECT_EQ(pixel(int(cx), lineY + 2), frame::background);

    const float mottoBase = y1 + D + 30 * s + A;
    const Ink motto =
        ink(0, kW, int(mottoBase - A), int(mottoBase + D) + 1, frame::background, theme::vellumDim);
    EXPECT_GT(motto.count, 0);
    EXPECT_TRUE(motto.onlyTints);
    EXPECT_LE(channelGap(motto.strongest, blend(frame::background, theme::vellumDim, 229)), 8);
    EXPECT_NEAR((motto.first + motto.last + 1) / 2.0f, cx, 2);
    EXPECT_NEAR(motto.last + 1 - motto.first, width(splash::kMotto), 3);

    const float vBase = kH - 14 * s;
    const Ink version = ink(kW / 2, kW, int(vBase - A), int(vBase + D) + 1, frame::background, theme::dim);
    EXPECT_GT(version.count, 0);
    EXPECT_TRUE(version.onlyTints);
    EXPECT_NEAR(version.last + 1, kW - 16, 2);
    EXPECT_NEAR(version.last + 1 - version.first, width("0.1.0"), 3);

    // With no runes nothing else is drawn: the top of the window is bare veil.
    EXPECT_EQ(ink(0, kW, 0, int(y0 - mm.ascent) - 10, frame::background, theme::gold).count, 0);
}

TEST_F(SplashDraw, RunesDriftFaintlyInGoldAndOxblood) {
    ASSERT_FALSE(app.runes.empty());
    ASSERT_EQ(app.runes.size(), 96u);
    drawSplashAt(1000);
    // Above the mark, where only runes are drawn.
    const int bandBottom = int(0.44f * kH) - 120;
    int gold = 0;
    int dark = 0;
    int other = 0;
    Color strongest{};
    int best = 0;
    for (int x = 0; x < kW; ++x)
        for (int y = 0; y < bandBottom; ++y) {
            const Color p = pixel(x, y);
            const int gap = channelGap(p, frame::background);
            if (gap <= 1) continue;
            if (gap > best) {
                best = gap;
                strongest = p;
            }
            if (isTint(p, frame::background, theme::gold)) ++gold;
            else if (isTint(p, frame::background, theme::oxblood)) ++dark;
            else ++other;
        }
    EXPECT_GT(gold, 200);
    EXPECT_GT(dark, 0);
    EXPECT_LT(other, (gold + dark) / 20);  // only where two runes overlap
    // The most opaque rune is at alpha 0.205: faint even where runes overlap.
    EXPECT_LE(channelGap(strongest, frame::background), (theme::gold.r - frame::background.r) * 2 / 5);
}

TEST_F(SplashDraw, StrengthFallsInTheLastThird) {
    app.runes.clear();
    // 1000 ms into a 1200 ms splash: a = 0.5, less the time the frame takes.
    while (SDL_GetTicks64() < 1000) SDL_Delay(10);
    app.splashStart = SDL_GetTicks64() - 1000;
    app.splashEnd = app.splashStart + 1200;
    render(app);
    ASSERT_NE(app.splashEnd, 0u);
    const FaceMetrics& mm = app.textEngine.metrics[int(FaceSlot::Splash)];
    const float y1 = 0.44f * kH + mm.xHeight / 2 + 1.9f * ui().ascent;
    const Ink name = ink(0, kW, int(y1 - ui().ascent), int(y1 + ui().descent) + 1, frame::background,
                         theme::vellum);
    ASSERT_GT(name.count, 0);
    // The name's solid strokes: vellum at a over the veiled list.
    EXPECT_LE(name.strongest.r, blend(frame::background, theme::vellum, 128).r + 4);
    EXPECT_GE(name.strongest.r, blend(frame::background, theme::vellum, 100).r);
}

TEST_F(SplashDraw, RunesFadeInOverTheirFirstHalfSecond) {
    // At the start the runes' fade is near 0: a frame drawn within the first
    // tens of milliseconds shows them at under a hundredth of their strength.
    drawSplashAt(0);
    const int bandBottom = int(0.44f * kH) - 120;
    const int early = ink(0, kW, 0, bandBottom, frame::background, theme::gold).count;
    drawSplashAt(1000);
    const int later = ink(0, kW, 0, bandBottom, frame::background, theme::gold).count;
    EXPECT_LT(early * 4, later);
}

// The help box as the program draws it after the "help" command, the one
// the view menu's last item runs.
TEST(HelpShot, HelpCommandShowsTheBox) {
    testutil::TempDir dir;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string old = saved ? saved : "";
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const std::string png = dir / "help.png";
    const auto r = testutil::runZemlo({"--no-splash", "--shot", png, "--size", "1000x640", "--do",
                                       menuNamed("view").items.back().command});
    if (saved) setenv("XDG_DATA_HOME", old.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(r.code, 0) << r.err;

    // Down the middle column: the veiled menu bar, then the box's oxblood
    // border and its panel fill, then the border again and the veil.
    const auto py = testutil::run(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from PIL import Image\n"
         "im = Image.open(sys.argv[1]).convert('RGB')\n"
         "w, h = im.size\n"
         "col = ['%02x%02x%02x' % im.getpixel((w // 2, y)) for y in range(h)]\n"
         "panel = [y for y, c in enumerate(col) if c == '131218']\n"
         "print(*im.getpixel((w // 2, 2)), min(panel), max(panel), len(panel))\n",
         png});
    ASSERT_EQ(py.code, 0) << py.err;
    std::istringstream out(py.out);
    int red = 0, green = 0, blue = 0, first = 0, last = 0, count = 0;
    out >> red >> green >> blue >> first >> last >> count;
    // The menu bar's panel under the veil of background at 188.
    EXPECT_LE(channelGap(Color{uint8_t(red), uint8_t(green), uint8_t(blue), 255},
                         blend(frame::panel, frame::background, 188)),
              1);
    // A box some 420 pixels high, centred with room above and below; the
    // column crosses its rows of text, so not all of it is bare panel.
    EXPECT_GT(first, 80);
    EXPECT_LT(last, 640 - 80);
    EXPECT_NEAR((first + last) / 2.0, 320, 12);
    EXPECT_GT(count, 300);
}

// The start-up mark as the program draws it with --splash-shot.
TEST(SplashShot, PictureShowsTheMarkOverTheVeil) {
    testutil::TempDir dir;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string old = saved ? saved : "";
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const std::string png = dir / "splash.png";
    const auto r = testutil::runZemlo({"--splash-shot", "--shot", png, "--size", "900x600"});
    if (saved) setenv("XDG_DATA_HOME", old.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(r.code, 0) << r.err;

    // The middle column of the picture: veil at the top and bottom, the
    // gold mark near 0.44 of the height.
    const auto py = testutil::run(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from PIL import Image\n"
         "im = Image.open(sys.argv[1]).convert('RGB')\n"
         "w, h = im.size\n"
         "col = [im.getpixel((x, y)) for y in range(int(0.30 * h), int(0.46 * h)) for x in range(w // 2 - 40, w // 2 + 40)]\n"
         "best = max(col, key=lambda p: p[0] + p[1] + p[2])\n"
         "print(w, h, '%02x%02x%02x' % best, '%02x%02x%02x' % im.getpixel((w // 2, h - 2)))\n",
         png});
    ASSERT_EQ(py.code, 0) << py.err;
    EXPECT_EQ(py.out, "900 600 b08d57 0c0b0e\n");
}

}  // namespace
