// Input handling driven the way SDL drives it: synthetic key, text, pointer,
// wheel, drop and window events handed to App::handle, on an App that draws
// into a memory surface with the DejaVu faces so that every hit test uses
// the real layout. Positions are computed from the layout lengths and the
// menu geometry, never hard-coded.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "ui/windowrun.h"
#include "ui/fonts.h"
#include "bib/latex.h"
#include "support/testutil.h"
#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/input.h"

namespace zemlo {
namespace {

const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// ---- events as SDL delivers them

void key(App& app, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    // Zero-initialising the event leaves every field not set here at zero, including the repeat
    // flag, so the handler sees a fresh press rather than an auto-repeat.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    handle(app, e);
}

void text(App& app, const std::string& t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // SDL_strlcpy copies at most the event's fixed text buffer less one byte and always terminates
    // it, so a longer string would reach the handler cut short.
    SDL_strlcpy(e.text.text, t.c_str(), sizeof e.text.text);
    handle(app, e);
}

// Typing ASCII: each character's key press, then its text.
void type(App& app, const std::string& s) {
    // Each character gets its key-down followed by its text, in the order SDL delivers them. For
    // an upper-case letter the keycode is the lower-case one with left shift held, because SDL
    // letter keycodes are lower case; 'S' becomes key 's' with KMOD_LSHIFT, then text "S".
    for (char c : s) {
        const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        key(app, SDL_Keycode(std::tolower(static_cast<unsigned char>(c))), upper ? KMOD_LSHIFT : KMOD_NONE);
        text(app, std::string(1, c));
    }
}

void click(App& app, float x, float y, int clicks = 1, SDL_Keymod mod = KMOD_NONE) {
    // Mouse button events carry no modifier field, so the modifier is set as SDL's global key
    // state around the call and reset afterwards. That way a shift-click does not leak its shift
    // into later events.
    SDL_SetModState(mod);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = Uint8(clicks);
    // The float position is truncated to whole units, as SDL button events hold ints.
    e.button.x = int(x);
    e.button.y = int(y);
    handle(app, e);
    SDL_SetModState(KMOD_NONE);
}

void move(App& app, float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = int(x);
    e.motion.y = int(y);
    handle(app, e);
}

void wheel(App& app, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // Both wheel fields are filled. A fractional step such as -0.5 leaves y at 0 and only preciseY
    // at -0.5; the wheel test expects that half step to scroll by 1.5 rows.
    e.wheel.y = int(y);
    e.wheel.preciseY = y;
    handle(app, e);
}

void drop(App& app, const std::string& path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // As in a real SDL_DROPFILE event, the file name is a heap copy made with SDL's allocator
    // rather than a pointer into the caller's string.
    e.drop.file = SDL_strdup(path.c_str());
    handle(app, e);
}

// Plain fields for one shelf entry. fill copies each one into an Entry, so the char pointers only
// have to stay valid for the duration of that call. added is the date string that decides the
// on-screen order.
struct Seed {
    const char* key;
    const char* title;
    const char* author;
    const char* year;
    const char* added;
    std::vector<std::string> tags;
};

// Five entries, newest first on screen: ode, kim, berg, lind, abe.
const std::vector<Seed> kFive = {
    {"abe2018", "Old maps", "Abe, Kaito", "2018", "2020-01-01", {}},
    {"lind2020", "Shelves of glass", "Lind, Mia", "2020", "2020-01-02", {"ml"}},
    {"berg2019", "Deep water", "Berg, Jon", "2019", "2020-01-03", {}},
    {"kim2022", "Graph theory", "Kim, Soo", "2022", "2020-01-04", {"ml", "ai"}},
    {"ode2021", "Quiet rooms", "Ode, Ann", "2021", "2020-01-05", {}},
};

// The SDL video subsystem is initialised once for the suite. Each test then gets a new App drawing
// through a software renderer into a 1000 by 640 memory surface, with the DejaVu faces loaded and
// the five seed entries filled in, so that hit tests use the real layout.
class InputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps any driver already named in the environment. Otherwise the
        // dummy driver lets SDL run without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    void SetUp() override {
        ASSERT_TRUE(testutil::fileExists(kSerif) && testutil::fileExists(kMono))
            << "install fonts-dejavu-core";
        // Every position the helpers compute derives from this 1000 by 640 pixel size and the
        // layout built on it.
        surface.reset(SDL_CreateRGBSurfaceWithFormat(0, 1000, 640, 32, SDL_PIXELFORMAT_RGBA32));
        ASSERT_TRUE(surface);
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        ASSERT_TRUE(app.renderer);
        app.config.serifFont = kSerif;
        app.config.monoFont = kMono;
        app.config.splash = false;
        std::string error;
        // Font loading must succeed before the viewport is laid out, because the geometry helpers
        // read the loaded face metrics. The error text explains a failure.
        ASSERT_TRUE(loadScreenFonts(app, error)) << error;
        // Sets the bar and row sizes that rowY, sideRowY and the menu helpers read. The zen test
        // calls it again after changing the config so the bars are recomputed.
        updateViewport(app);
        fill(kFive);
    }

    void fill(const std::vector<Seed>& seeds) {
        for (const Seed& s : seeds) {
            Entry e;
            e.key = s.key;
            e.set("title", s.title);
            e.set("author", s.author);
            e.set("year", s.year);
            e.added = s.added;
            e.tags = s.tags;
            app.shelf.add(std::move(e));
        }
        // dirty is cleared after seeding, so a test that checks dirty sees only changes made by
        // the test itself.
        app.shelf.dirty = false;
        // refilter rebuilds app.visible from the shelf and the current search and filters. Without
        // it the seeded entries would not be on screen.
        app.refilter();
    }

    std::vector<std::string> visibleKeys() const {
        std::vector<std::string> keys;
        // visible holds indices into shelf.entries in display order, so it is mapped back to keys
        // here.
        for (std::size_t pos : app.visible) keys.push_back(app.shelf.entries[pos].key);
        return keys;
    }
    const Entry& entry(const std::string& k) const {
        const Entry* e = app.shelf.find(k);
        // EXPECT rather than ASSERT records the failure without leaving the helper. The static
        // empty Entry then gives the caller something to compare against, so its own checks fail
        // instead of dereferencing null.
        EXPECT_NE(e, nullptr) << k;
        static const Entry none;
        return e ? *e : none;
    }

    // Geometry, from the layout the frame uses.
    float s() const { return app.displayScale; }
    float lineHeight() const { return app.textEngine.metrics[std::size_t(FaceSlot::Ui)].lineHeight; }
    // The sidebar width is worked out from the window's pixel width, the config and the display
    // scale, the same way the frame lays it out.
    float sideW() const { return frame::sidebarWidth(float(app.pixelW), app.config, s()); }
    // 20 units right of the sidebar's edge lies inside the list's first column, the author column
    // in the header test.
    float listX() const { return sideW() + 20; }
    float rowY(std::size_t row) const {
        // Gives the vertical centre of a visible row, under the menu, search and header bars,
        // shifted up by the scroll (counted in rows). With scroll 0, row 2's centre is at the
        // bars' height plus 2.5 rowH; with scroll 2 the same row sits half a row below the header.
        return app.menuH + app.searchH + app.headerH + (float(row) - app.scroll + 0.5f) * app.rowH;
    }
    float sideRowY(std::size_t i) const {
        // Sidebar rows are spaced at the rounded sum of 9 scaled units and the UI line height, and
        // start 8 scaled units below the search bar. For example, at scale 1 with a 17-unit line
        // the spacing is 26, and row 0's centre is 8 + 13 below the search bar.
        const float r = std::round(9 * s() + lineHeight());
        return app.menuH + app.searchH + 8 * s() + (float(i) + 0.5f) * r;
    }
    std::size_t sideRowIndex(int kind, const std::string& label = "") const {
        // Returns the first row of the given kind; an empty label matches any row of that kind.
        for (std::size_t i = 0; i < app.sideRows.size(); ++i)
            if (app.sideRows[i].kind == kind && (label.empty() || app.sideRows[i].label == label)) return i;
        // If no row matches, the failure is recorded and 0 is returned, so the test goes on and
        // fails on its own checks rather than crashing.
        ADD_FAILURE() << "no side row " << kind << " " << label;
        return 0;
    }
    float menuTitleX(int m) {
        const MenuSpan t = menuTitleRect(app, m);
        // The horizontal middle of a menu title's span on the bar, where a click or hover lands on
        // that title.
        return t.x + t.w / 2;
    }
    // The centre of item k of the open menu.
    float menuItemY(int k) {
        const SDL_FRect r = menuPanelRect(app, app.menuOpen);
        // Items start 5 scaled units below the top of the panel. Each earlier item adds its own
        // height, and separators are shorter than items, so item 5 in a menu with a separator at 4
        // sits lower than five item heights.
        float top = r.y + 5 * s();
        const Menu& m = menus()[std::size_t(app.menuOpen)];
        for (int i = 0; i < k; ++i)
            top += m.items[std::size_t(i)].separator() ? menu::separatorHeight(s())
                                                       : menu::itemHeight(s(), lineHeight());
        const float h = m.items[std::size_t(k)].separator() ? menu::separatorHeight(s())
                                                            : menu::itemHeight(s(), lineHeight());
        // Returns the middle of item k itself, which lies inside a separator when k is one.
        return top + h / 2;
    }
    float menuItemX() {
        const SDL_FRect r = menuPanelRect(app, app.menuOpen);
        // The middle of the open menu's panel, across its width, hits every item in that column.
        return r.x + r.w / 2;
    }

    // The surface is declared first, so it is destroyed after the app, whose renderer draws into
    // it.
    sdl::Surface surface;
    App app;
};

// ---- typing and the search

TEST_F(InputTest, CaretKeysAndDeleteEditTheSearchBeingTyped) {
    // "manua", Left, Delete: the search loses its last letter and no entry
    // is deleted.
    type(app, "Shelv");
    // Only "Shelves of glass" contains "Shelv", so one row is left.
    ASSERT_EQ(visibleKeys(), std::vector<std::string>{"lind2020"});
    // The caret starts at the end (5); Left puts it before the "v".
    key(app, SDLK_LEFT);
    EXPECT_EQ(app.searchCaret, 4u);
    // Delete takes the character after the caret, the "v", and edits the search instead of
    // deleting an entry.
    key(app, SDLK_DELETE);
    EXPECT_EQ(app.search, "Shel");
    EXPECT_EQ(app.shelf.entries.size(), 5u);
    key(app, SDLK_DELETE);  // nothing after the caret: nothing happens
    EXPECT_EQ(app.search, "Shel");
    EXPECT_EQ(app.shelf.entries.size(), 5u);
    // From caret 0, Delete takes the leading "S", leaving "hel". Right then End puts the caret at
    // the end, byte 3.
    key(app, SDLK_HOME);
    EXPECT_EQ(app.searchCaret, 0u);
    key(app, SDLK_DELETE);
    EXPECT_EQ(app.search, "hel");
    key(app, SDLK_RIGHT);
    key(app, SDLK_END);
    EXPECT_EQ(app.searchCaret, 3u);
    EXPECT_EQ(app.shelf.entries.size(), 5u);
    // Search edits are not shelf changes, so no undo step exists.
    EXPECT_TRUE(app.undoStack.empty());

    // With the search empty, or the list focused, Delete deletes.
    key(app, SDLK_BACKSPACE);
    key(app, SDLK_BACKSPACE);
    key(app, SDLK_BACKSPACE);
    key(app, SDLK_DELETE);
    EXPECT_EQ(app.shelf.entries.size(), 4u);
    // "Deep" leaves berg2019 alone. Down moves the focus to the list and Up returns to row 0
    // without giving the focus back to the search.
    type(app, "Deep");
    key(app, SDLK_DOWN);
    key(app, SDLK_UP);
    ASSERT_FALSE(app.searchFocus);
    key(app, SDLK_DELETE);
    EXPECT_EQ(app.shelf.entries.size(), 3u);
    EXPECT_FALSE(app.shelf.find("berg2019"));
}

TEST_F(InputTest, TypingAnywhereSearchesAndBackspaceTakesWholeCharacters) {
    // Down moves the focus from the search to the list; typing a letter afterwards brings it back.
    key(app, SDLK_DOWN);
    ASSERT_FALSE(app.searchFocus);
    type(app, "Lin");
    EXPECT_TRUE(app.searchFocus);
    EXPECT_EQ(app.search, "Lin");
    EXPECT_EQ(visibleKeys(), std::vector<std::string>{"lind2020"});

    text(app, "\xC3\xA9");  // é, two bytes
    EXPECT_EQ(app.search, "Lin\xC3\xA9");
    EXPECT_TRUE(app.visible.empty());
    // One Backspace removes both bytes of é, and the caret counts bytes, so it is back at 3.
    key(app, SDLK_BACKSPACE);
    EXPECT_EQ(app.search, "Lin");
    EXPECT_EQ(app.searchCaret, 3u);
    EXPECT_EQ(visibleKeys(), std::vector<std::string>{"lind2020"});
    key(app, SDLK_BACKSPACE);
    key(app, SDLK_BACKSPACE);
    key(app, SDLK_BACKSPACE);
    // With the caret at 0, Backspace does nothing and the search stays empty, so all five rows
    // show again.
    key(app, SDLK_BACKSPACE);  // at 0: nothing more
    EXPECT_EQ(app.search, "");
    EXPECT_EQ(app.visible.size(), 5u);
}

TEST_F(InputTest, SpaceSlashAndColonAreTypedWithSearchFocusAndCommandsWithout) {
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        const char* typed;
    };
    // Each key is paired with the text SDL sends along with it; the colon is shift plus semicolon
    // here.
    const Case cases[] = {{SDLK_SPACE, KMOD_NONE, " "},
                          {SDLK_SLASH, KMOD_NONE, "/"},
                          {SDLK_SEMICOLON, KMOD_LSHIFT, ":"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The space round without focus marks a row, so the marks are cleared before each round to
        // check that the focused round marks nothing.
        app.marks.clear();
        app.searchFocus = true;
        text(app, "x");
        key(app, c.sym, c.mod);
        text(app, c.typed);
        EXPECT_EQ(app.search, std::string("x") + c.typed);
        EXPECT_FALSE(app.cmdOpen);
        EXPECT_TRUE(app.marks.empty());

        // Emptying the search, unfocusing it and putting the cursor on row 0 sends the same key to
        // the list as a command rather than into the search.
        app.search.clear();
        app.searchCaret = 0;
        app.refilter();
        app.searchFocus = false;
        app.cursor = 0;
        key(app, c.sym, c.mod);
        text(app, c.typed);  // the command's own text is dropped
        EXPECT_EQ(app.search, "");
        EXPECT_EQ(app.cmdText, "");
    }
    // The last round opened the command line; the first marked and moved on.
    EXPECT_TRUE(app.cmdOpen);
    EXPECT_EQ(app.cmdPrompt, ':');
    EXPECT_FALSE(app.searchFocus);
}

// ":" into an empty search opens the command line whichever key typed it
// (shift ; here, shift . on a German layout, a key of its own on French);
// inside a search with text it is searched for, as in Thanh:TB18.
TEST_F(InputTest, ColonIntoAnEmptySearchOpensTheCommandLineAndIsTextAfterText) {
    // Three keysym and modifier pairs that can each yield ":", so the behaviour depends on the
    // text, not on which key produced it.
    const std::pair<SDL_Keycode, Uint16> colonKeys[] = {
        {SDLK_SEMICOLON, KMOD_LSHIFT}, {SDLK_PERIOD, KMOD_LSHIFT}, {SDLK_COLON, KMOD_NONE}};
    for (const auto& [sym, mod] : colonKeys) {
        SCOPED_TRACE(sym);
        // Each round starts with the command line closed and the search focused, because Escape at
        // the end of the round returns the focus there.
        app.cmdOpen = false;
        app.searchFocus = true;
        key(app, sym, mod);
        text(app, ":");
        EXPECT_TRUE(app.cmdOpen);
        EXPECT_EQ(app.cmdText, "");
        EXPECT_EQ(app.search, "");
        // While the command line is open, typed text goes to cmdText, not to the search.
        type(app, "w");
        EXPECT_EQ(app.cmdText, "w");
        key(app, SDLK_ESCAPE);
        EXPECT_FALSE(app.cmdOpen);
        EXPECT_TRUE(app.searchFocus);  // back to the search, as after every command
    }

    // After a command the search has the focus again, and ":" opens the
    // command line once more rather than searching for ":w".
    key(app, SDLK_SEMICOLON, KMOD_LSHIFT);
    text(app, ":");
    type(app, "tag x");
    // Running "tag x" closes the command line and returns the focus to the empty search, so the
    // next colon opens it again.
    key(app, SDLK_RETURN);
    EXPECT_FALSE(app.cmdOpen);
    key(app, SDLK_SEMICOLON, KMOD_LSHIFT);
    text(app, ":");
    EXPECT_TRUE(app.cmdOpen);
    EXPECT_EQ(app.search, "");
    key(app, SDLK_ESCAPE);

    // With text in the search the colon is part of it.
    type(app, "Thanh");
    key(app, SDLK_SEMICOLON, KMOD_LSHIFT);
    text(app, ":");
    type(app, "TB");
    EXPECT_FALSE(app.cmdOpen);
    EXPECT_EQ(app.search, "Thanh:TB");
}

// F10 or Alt alone opens the first menu with its first item lit; the arrows
// walk menus and items (skipping separators, wrapping), Return runs the
// item, Escape closes, and nothing typed meanwhile reaches the search.
TEST_F(InputTest, MenusWorkFromTheKeyboard) {
    // F10 opens menu 0 with item 0 lit.
    key(app, SDLK_F10);
    ASSERT_EQ(app.menuOpen, 0);
    EXPECT_EQ(app.menuHot, 0);
    // The fourth Down lands on 5 because the separator at index 4 is skipped. Up from 5 skips it
    // again to 3.
    key(app, SDLK_DOWN);
    key(app, SDLK_DOWN);
    key(app, SDLK_DOWN);
    key(app, SDLK_DOWN);
    EXPECT_EQ(app.menuHot, 5);  // over the separator at 4
    key(app, SDLK_UP);
    EXPECT_EQ(app.menuHot, 3);
    key(app, SDLK_UP);
    key(app, SDLK_UP);
    key(app, SDLK_UP);
    EXPECT_EQ(app.menuHot, 0);
    // Up from item 0 wraps to the last item of the menu.
    key(app, SDLK_UP);
    EXPECT_EQ(app.menuHot, int(menus()[0].items.size()) - 1);  // wrapped to "quit"
    // Left from menu 0 wraps to the last menu and lights its first item. Right wraps back to 0.
    key(app, SDLK_LEFT);
    EXPECT_EQ(app.menuOpen, int(menus().size()) - 1);  // wrapped to "view"
    EXPECT_EQ(app.menuHot, 0);
    key(app, SDLK_RIGHT);
    EXPECT_EQ(app.menuOpen, 0);
    // While a menu is open, typed text is swallowed and the search stays empty.
    text(app, "q");
    EXPECT_EQ(app.search, "");

    // view: sort by year, run with Return.
    key(app, SDLK_LEFT);
    key(app, SDLK_DOWN);
    ASSERT_EQ(menus()[std::size_t(app.menuOpen)].items[std::size_t(app.menuHot)].command, "sort year");
    // Return runs the lit item and closes the menu, so the "g" typed next reaches the search.
    key(app, SDLK_RETURN);
    EXPECT_EQ(app.menuOpen, -1);
    EXPECT_EQ(app.sort, Sort::Year);
    EXPECT_EQ(app.status, "sorted by year");
    type(app, "g");  // the next key types again
    EXPECT_EQ(app.search, "g");

    key(app, SDLK_F10);
    EXPECT_EQ(app.menuOpen, 0);
    key(app, SDLK_ESCAPE);
    EXPECT_EQ(app.menuOpen, -1);
    EXPECT_EQ(app.search, "g");  // Escape closed the menu and did nothing else
    // A second F10 closes the menu the first one opened.
    key(app, SDLK_F10);
    key(app, SDLK_F10);
    EXPECT_EQ(app.menuOpen, -1);

    // Alt pressed and released alone opens and closes; Alt with another key
    // or a click between does not.
    auto alt = [&](bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = SDLK_LALT;
        e.key.keysym.mod = down ? KMOD_LALT : KMOD_NONE;
        handle(app, e);
    };
    alt(true);
    alt(false);
    EXPECT_EQ(app.menuOpen, 0);
    alt(true);
    alt(false);
    EXPECT_EQ(app.menuOpen, -1);
    // An Alt+x between press and release stops the release from opening the menu.
    alt(true);
    key(app, SDLK_x, KMOD_LALT);
    alt(false);
    EXPECT_EQ(app.menuOpen, -1);
    // A click between press and release also stops the release from opening the menu. The click
    // itself selects row 1.
    alt(true);
    click(app, listX(), rowY(1));
    alt(false);
    EXPECT_EQ(app.menuOpen, -1);
    // Not while a text is being typed into the command line.
    key(app, SDLK_SEMICOLON, KMOD_LSHIFT);
    text(app, ":");
    ASSERT_TRUE(app.cmdOpen);
    alt(true);
    alt(false);
    EXPECT_EQ(app.menuOpen, -1);
}

TEST_F(InputTest, SpaceMarksAndMovesOnAndOnTheLastRowStays) {
    app.searchFocus = false;
    // Space marks the row under the cursor and moves down: ode2021 from row 0, then kim2022 from
    // row 1, leaving the cursor on row 2.
    key(app, SDLK_SPACE);
    key(app, SDLK_SPACE);
    EXPECT_EQ(app.marks, (std::vector<std::string>{"ode2021", "kim2022"}));
    EXPECT_EQ(app.cursor, 2u);
    key(app, SDLK_END);
    // On the last row Space marks abe2018 and the cursor stays at 4. A second Space there unmarks
    // it.
    key(app, SDLK_SPACE);
    EXPECT_EQ(app.cursor, 4u);
    EXPECT_EQ(app.marks.back(), "abe2018");
    key(app, SDLK_SPACE);  // again: unmarked
    EXPECT_EQ(app.marks, (std::vector<std::string>{"ode2021", "kim2022"}));
}

TEST_F(InputTest, ArrowPageHomeAndEndMoveTheCursor) {
    key(app, SDLK_DOWN);
    key(app, SDLK_DOWN);
    EXPECT_EQ(app.cursor, 2u);
    EXPECT_FALSE(app.searchFocus);
    key(app, SDLK_UP);
    EXPECT_EQ(app.cursor, 1u);
    // PageDown moves at most one screenful, but with only five entries it stops on the last row.
    key(app, SDLK_PAGEDOWN);  // more rows fit than there are entries
    EXPECT_EQ(app.cursor, 4u);
    key(app, SDLK_PAGEUP);
    EXPECT_EQ(app.cursor, 0u);
    key(app, SDLK_END);
    EXPECT_EQ(app.cursor, 4u);
    key(app, SDLK_HOME);
    EXPECT_EQ(app.cursor, 0u);

    // With the search focused, End moves the search caret and the cursor stays on 0. The typed "o"
    // then lands in the search.
    app.searchFocus = true;  // with search focus Home and End move the search caret
    key(app, SDLK_END);
    EXPECT_EQ(app.cursor, 0u);
    text(app, "o");
    EXPECT_EQ(app.search, "o");
}

TEST_F(InputTest, EscapeClosesMenuThenUnmarksThenClearsFiltersThenSearchThenFocuses) {
    app.marks = {"kim2022"};
    app.query.tags = {"ml"};
    app.search = "g";
    app.searchCaret = 1;
    app.refilter();
    // Opening a menu by setting its fields directly puts all four layers (menu, marks, filters,
    // search) in place, so each Escape peels one.
    app.menuOpen = 2;
    app.menuHot = 1;
    app.searchFocus = false;

    // The first Escape only closes the menu; the mark survives.
    key(app, SDLK_ESCAPE);
    EXPECT_EQ(app.menuOpen, -1);
    EXPECT_EQ(app.menuHot, -1);
    EXPECT_EQ(app.marks.size(), 1u);

    key(app, SDLK_ESCAPE);
    EXPECT_TRUE(app.marks.empty());
    EXPECT_EQ(app.status, "unmarked");

    key(app, SDLK_ESCAPE);
    EXPECT_TRUE(app.query.tags.empty());
    EXPECT_EQ(app.status, "filters cleared");
    EXPECT_EQ(app.search, "g");  // the search survives the filters
    // With the "ml" tag filter gone, "g" matches Graph, Berg and glass, in newest-first order:
    // kim2022, berg2019, lind2020.
    EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"kim2022", "berg2019", "lind2020"}));

    // Clearing the search leaves the focus where it was. Only the next Escape moves it to the
    // search.
    key(app, SDLK_ESCAPE);
    EXPECT_EQ(app.search, "");
    EXPECT_EQ(app.visible.size(), 5u);
    EXPECT_FALSE(app.searchFocus);

    key(app, SDLK_ESCAPE);
    EXPECT_TRUE(app.searchFocus);
}

TEST_F(InputTest, CommandKeySwallowsItsTextUntilAPlainKeyAndHelpClosesOnEscapeOrF1) {
    app.searchFocus = false;
    // F1 opens the help. The text event that came with that key press is swallowed, so the "q" is
    // dropped.
    key(app, SDLK_F1);
    EXPECT_TRUE(app.showHelp);
    text(app, "q");  // the text that came with the command key
    EXPECT_EQ(app.search, "");
    // A plain key after that is typed into the search even with the help overlay still open.
    type(app, "o");  // a plain key: typed, with the overlay still up
    EXPECT_EQ(app.search, "o");
    EXPECT_TRUE(app.showHelp);
    key(app, SDLK_ESCAPE);
    EXPECT_FALSE(app.showHelp);
    EXPECT_EQ(app.search, "o");  // that Escape only closed the help
    // F1 toggles, so pressing it twice leaves the help closed.
    key(app, SDLK_F1);
    key(app, SDLK_F1);
    EXPECT_FALSE(app.showHelp);
}

// ---- ctrl shortcuts

TEST_F(InputTest, CtrlShortcutsActAndAltGrCharactersDoNot) {
    app.search = "e";
    app.searchCaret = 1;
    app.refilter();
    // Ctrl+A marks every visible row, in visible order. The status reports their count.
    key(app, SDLK_a, KMOD_LCTRL);
    EXPECT_EQ(app.marks, visibleKeys());
    EXPECT_EQ(app.status, std::to_string(app.visible.size()) + " marked");

    // Ctrl+L clears the search text and caret and shows all entries again.
    key(app, SDLK_l, KMOD_LCTRL);
    EXPECT_EQ(app.search, "");
    EXPECT_EQ(app.searchCaret, 0u);
    EXPECT_EQ(app.visible.size(), 5u);

    // Ctrl+R acts on the marks from Ctrl+A. Ctrl+Z and Ctrl+Y then undo and redo it as one step,
    // with the labels shown in the status.
    key(app, SDLK_r, KMOD_LCTRL);  // the marked entries become read
    EXPECT_EQ(app.status, "marked read");
    EXPECT_TRUE(app.shelf.dirty);
    key(app, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(app.status, "undid read");
    EXPECT_FALSE(entry("ode2021").read);
    key(app, SDLK_y, KMOD_LCTRL);
    EXPECT_EQ(app.status, "redid read");
    EXPECT_TRUE(entry("ode2021").read);

    EXPECT_FALSE(app.config.zen);
    // Shift turns Ctrl+Z into the zen toggle rather than a redo. Either side's Ctrl and Shift
    // work.
    key(app, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_TRUE(app.config.zen);
    EXPECT_TRUE(entry("ode2021").read);  // not a redo
    key(app, SDLK_z, KMOD_RCTRL | KMOD_RSHIFT);
    EXPECT_FALSE(app.config.zen);

    app.marks = {"kim2022"};
    // Ctrl+Shift+C copies a \cite command for the marked keys and reports what was copied.
    key(app, SDLK_c, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(app.status, "copied \\cite{kim2022}");

    // AltGr Q types "@" on a German keyboard; it arrives as ctrl alt Q.
    app.shelf.dirty = false;
    // Ctrl together with right Alt is taken as AltGr, so Ctrl+Q does not quit here and the "@"
    // that follows is typed.
    key(app, SDLK_q, KMOD_LCTRL | KMOD_RALT);
    text(app, "@");
    EXPECT_TRUE(app.running);
    EXPECT_EQ(app.search, "@");
    key(app, SDLK_q, KMOD_LCTRL);
    EXPECT_FALSE(app.running);
}

// ---- the command line

TEST_F(InputTest, CommandLineRunsOnReturnAndDropsOnEscape) {
    app.searchFocus = false;
    // Shift plus semicolon with the list focused opens the command line. The ":" text that follows
    // is not added to it.
    key(app, SDLK_SEMICOLON, KMOD_LSHIFT);
    text(app, ":");
    ASSERT_TRUE(app.cmdOpen);
    type(app, "tag x");
    EXPECT_EQ(app.cmdText, "tag x");
    EXPECT_EQ(app.search, "");
    // Return runs "tag x" on the current entry ode2021, empties and closes the command line, and
    // gives the focus to the search.
    key(app, SDLK_RETURN);
    EXPECT_FALSE(app.cmdOpen);
    EXPECT_EQ(app.cmdText, "");
    EXPECT_EQ(app.cmdCaret, 0u);
    EXPECT_TRUE(app.searchFocus);
    EXPECT_EQ(entry("ode2021").tags, std::vector<std::string>{"x"});

    app.searchFocus = false;
    key(app, SDLK_SEMICOLON, KMOD_LSHIFT);
    text(app, ":");
    type(app, "tag y");
    // Escape drops "tag y" unrun, so the tags stay as they were.
    key(app, SDLK_ESCAPE);
    EXPECT_FALSE(app.cmdOpen);
    EXPECT_EQ(app.cmdText, "");
    EXPECT_TRUE(app.searchFocus);
    EXPECT_EQ(entry("ode2021").tags, std::vector<std::string>{"x"});
}

TEST_F(InputTest, CommandLineCaretMovesByCharacters) {
    app.cmdOpen = true;
    // "añb" is four bytes, with ñ taking two, and the caret counts bytes, so it ends at 4.
    text(app, "a\xC3\xB1" "b");  // "añb"
    EXPECT_EQ(app.cmdCaret, 4u);
    key(app, SDLK_LEFT);
    EXPECT_EQ(app.cmdCaret, 3u);
    // Left from 3 jumps over both bytes of ñ to 1. Right from 1 jumps back to 3.
    key(app, SDLK_LEFT);
    EXPECT_EQ(app.cmdCaret, 1u);
    key(app, SDLK_RIGHT);
    EXPECT_EQ(app.cmdCaret, 3u);
    // Backspace at 3 removes the whole ñ, leaving "ab" with the caret at 1.
    key(app, SDLK_BACKSPACE);
    EXPECT_EQ(app.cmdText, "ab");
    EXPECT_EQ(app.cmdCaret, 1u);
    key(app, SDLK_HOME);
    key(app, SDLK_BACKSPACE);  // nothing before the caret
    EXPECT_EQ(app.cmdText, "ab");
    // Text is inserted at the caret: "<" at 0, then ">" at the end after End.
    text(app, "<");
    key(app, SDLK_END);
    text(app, ">");
    EXPECT_EQ(app.cmdText, "<ab>");
    // Delete and Up do nothing while the command line is open; the list cursor stays at 0 as well.
    key(app, SDLK_DELETE);  // not a key of the command line
    key(app, SDLK_UP);
    EXPECT_EQ(app.cmdText, "<ab>");
    EXPECT_EQ(app.cursor, 0u);
}

TEST_F(InputTest, PastedTextIsCleanedForEachInput) {
    // A line break, a bell, a stray continuation byte, a truncated sequence,
    // an encoded surrogate and a tab.
    const char* dirty = "ab\r\ncd\x07" "e\x80" "f\xE2\x82" "g\xED\xA0\x80h\ti";
    ASSERT_EQ(SDL_SetClipboardText(dirty), 0) << SDL_GetError();
    const std::string fffd = "\xEF\xBF\xBD";

    app.cmdOpen = true;
    text(app, "x");
    key(app, SDLK_v, KMOD_LCTRL);
    // In the one-line command text, CR LF becomes one space and the tab becomes a space. The bell
    // is dropped. The stray byte, each byte of the truncated sequence and each of the three bytes
    // of the encoded surrogate become U+FFFD.
    EXPECT_EQ(app.cmdText, "xab cde" + fffd + "f" + fffd + fffd + "g" + fffd + fffd + fffd + "h i");
    // After the paste the caret sits at the end of the pasted text, measured in bytes.
    EXPECT_EQ(app.cmdCaret, app.cmdText.size());
    key(app, SDLK_ESCAPE);

    // Shift+F2 opens the notes editor on the current entry.
    key(app, SDLK_F2, KMOD_LSHIFT);  // the notes
    ASSERT_TRUE(app.editing);
    key(app, SDLK_v, KMOD_RCTRL);
    // The multi-line notes keep a line break, with CR LF reduced to "\n", and keep the tab. The
    // invalid bytes are replaced exactly as in the command line.
    EXPECT_EQ(app.editText, "ab\ncde" + fffd + "f" + fffd + fffd + "g" + fffd + fffd + fffd + "h\ti");

    // Text events are cleaned the same way.
    key(app, SDLK_ESCAPE);
    // The control byte is dropped and the lone lead byte becomes U+FFFD.
    text(app, "q\x01\xC3");
    EXPECT_EQ(app.search, "q" + fffd);
}

// ---- the field editor

TEST_F(InputTest, F2EditsTheTitleKeepingTheFirstLetterTypedAndUndoBringsItBack) {
    // F2 opens the title of the current entry ode2021 with the caret at the end, so " 2" is
    // appended.
    key(app, SDLK_F2);
    ASSERT_TRUE(app.editing);
    EXPECT_EQ(app.editField, "title");
    EXPECT_EQ(app.editText, "Quiet rooms");
    type(app, " 2");
    EXPECT_EQ(app.editText, "Quiet rooms 2");
    EXPECT_EQ(app.search, "");
    // Return commits; the undo step is labelled "title", as the undo status shows.
    key(app, SDLK_RETURN);
    EXPECT_FALSE(app.editing);
    EXPECT_EQ(entry("ode2021").get("title"), "Quiet rooms 2");
    EXPECT_EQ(app.status, "set title");
    key(app, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(app.status, "undid title");
    EXPECT_EQ(entry("ode2021").get("title"), "Quiet rooms");
}

TEST_F(InputTest, ReturnAndShiftReturnSwapBetweenNotesAndOtherFields) {
    // In notes, Return and keypad Enter insert line breaks and Shift+Return commits. The note
    // therefore ends with both newlines.
    key(app, SDLK_F2, KMOD_LSHIFT);
    ASSERT_EQ(app.editField, "@notes");
    type(app, "one");
    key(app, SDLK_RETURN);
    type(app, "two");
    key(app, SDLK_KP_ENTER);
    EXPECT_TRUE(app.editing);
    key(app, SDLK_RETURN, KMOD_LSHIFT);
    EXPECT_FALSE(app.editing);
    EXPECT_EQ(entry("ode2021").note, "one\ntwo\n");

    key(app, SDLK_F2);
    // In any other field the roles swap: Shift+Return inserts a newline at the end of the title,
    // and keypad Enter commits.
    key(app, SDLK_RETURN, KMOD_RSHIFT);
    EXPECT_TRUE(app.editing);
    EXPECT_EQ(app.editText, "Quiet rooms\n");
    key(app, SDLK_KP_ENTER);
    EXPECT_FALSE(app.editing);
}

// The entry holds author, title and year; after them Tab offers the common
// fields of both dialects it lacks (date and journaltitle as well as journal).
TEST_F(InputTest, TabCommitsAndWalksTheFieldsOfTheSameEntry) {
    const std::pair<const char*, const char*> cases[] = {
        {"author", "title"},      {"title", "year"},     {"year", "date"},        {"date", "journal"},
        {"journal", "journaltitle"}, {"pages", "edition"}, {"abstract", "keywords"}, {"howpublished", "author"},
        {"@type", "author"},      {"@notes", "author"},  {"isbn", "issn"},         {"nosuchfield", "author"}};
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(from);
        // beginEdit opens the named field on the current entry directly. Fields outside the walk,
        // including @type, @notes and unknown names, go to author.
        app.beginEdit(from);
        key(app, SDLK_TAB);
        EXPECT_TRUE(app.editing);
        EXPECT_EQ(app.editField, to);
        EXPECT_EQ(app.editKey, "ode2021");
        // Escape between rounds drops each edit, so the next round starts with no editor open.
        key(app, SDLK_ESCAPE);
    }

    // What was typed before Tab is kept.
    app.beginEdit("year");
    // From "2021" with the caret at the end, Backspace and "5" give "2025". Tab commits that
    // before moving to date.
    key(app, SDLK_BACKSPACE);
    text(app, "5");
    key(app, SDLK_TAB);
    EXPECT_EQ(entry("ode2021").get("year"), "2025");
    EXPECT_EQ(app.editField, "date");

    // A commit that hides the entry closes the editor rather than moving on
    // to whatever entry is now current.
    key(app, SDLK_ESCAPE);
    // A search for "Quiet" shows only ode2021, so renaming it to "Loud rooms" takes it out of the
    // visible list on commit.
    app.search = "Quiet";
    app.searchCaret = 5;
    app.refilter();
    app.beginEdit("title");
    app.editText = "Loud rooms";
    key(app, SDLK_TAB);
    EXPECT_EQ(entry("ode2021").get("title"), "Loud rooms");
    EXPECT_FALSE(app.editing);
}

TEST_F(InputTest, EscapeInTheEditorRecordsNothingAndCaretKeysWork) {
    key(app, SDLK_F2);
    // The caret starts at the end. Home then Delete removes the "Q"; Right moves past "u"; ü goes
    // in at byte 1.
    key(app, SDLK_HOME);
    key(app, SDLK_DELETE);
    key(app, SDLK_RIGHT);
    text(app, "\xC3\xBC");  // ü
    // Each Left crosses a whole character, so two presses go from byte 3 over ü and u to 0.
    key(app, SDLK_LEFT);
    key(app, SDLK_LEFT);
    EXPECT_EQ(app.editCaret, 0u);
    key(app, SDLK_END);
    key(app, SDLK_BACKSPACE);
    EXPECT_EQ(app.editText, "u\xC3\xBCiet room");
    // Escape discards the edit. No open step, recording, undo entry or dirty flag is left behind,
    // and the title stays as it was.
    key(app, SDLK_ESCAPE);
    EXPECT_FALSE(app.editing);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_FALSE(app.shelf.recording());
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_EQ(entry("ode2021").get("title"), "Quiet rooms");
}

// ---- the pointer

TEST_F(InputTest, ClicksPickRowsToggleMarksAndDoubleClickOpens) {
    // A plain click moves the cursor to that row and gives the focus to the list.
    click(app, listX(), rowY(2));
    EXPECT_EQ(app.cursor, 2u);
    EXPECT_FALSE(app.searchFocus);
    EXPECT_TRUE(app.marks.empty());

    // Shift-click and Ctrl-click both toggle the mark on the clicked row, and the marks keep the
    // order they were made in. The Ctrl-click moves the cursor to row 3.
    click(app, listX(), rowY(0), 1, KMOD_LSHIFT);
    click(app, listX(), rowY(3), 1, KMOD_RCTRL);
    EXPECT_EQ(app.marks, (std::vector<std::string>{"ode2021", "lind2020"}));
    EXPECT_EQ(app.cursor, 3u);
    click(app, listX(), rowY(0), 1, KMOD_LSHIFT);
    EXPECT_EQ(app.marks, std::vector<std::string>{"lind2020"});

    click(app, listX(), rowY(7));  // below the last row
    EXPECT_EQ(app.cursor, 0u);

    // A double click opens the entry. With no paper attached, the status suggests Ctrl+D instead.
    click(app, listX(), rowY(1), 2);
    EXPECT_EQ(app.cursor, 1u);
    EXPECT_EQ(app.status, "no paper attached -- ctrl D to attach one");

    // Positions arrive in window units.
    app.pixelDensity = 2;
    // With pixelDensity 2, event positions are in window units, half the render pixels, and are
    // scaled up before the hit test.
    click(app, listX() / 2, rowY(4) / 2);
    EXPECT_EQ(app.cursor, 4u);
}

TEST_F(InputTest, HeaderClicksSortByYearNewestFirstAndByAuthorAscending) {
    // The vertical middle of the column header bar.
    const float headerY = app.menuH + app.searchH + app.headerH / 2;
    // The year column starts 58 scaled units left of the list's right edge; 4 more units lands
    // inside it.
    const float yearX = sideW() + listW(app) - 58 * s() + 4;
    // The first click on year sorts newest first, so kim2022 (2022) leads. A second click flips to
    // oldest first, abe2018.
    click(app, yearX, headerY);
    EXPECT_EQ(app.sort, Sort::Year);
    EXPECT_TRUE(app.reverse);
    EXPECT_EQ(visibleKeys().front(), "kim2022");
    click(app, yearX, headerY);
    EXPECT_FALSE(app.reverse);
    EXPECT_EQ(visibleKeys().front(), "abe2018");
    // Switching to the author column starts ascending (Abe first); clicking it again reverses to
    // Ode first.
    click(app, listX(), headerY);
    EXPECT_EQ(app.sort, Sort::Author);
    EXPECT_FALSE(app.reverse);
    EXPECT_EQ(visibleKeys().front(), "abe2018");
    click(app, listX(), headerY);
    EXPECT_TRUE(app.reverse);
    EXPECT_EQ(visibleKeys().front(), "ode2021");
}

TEST_F(InputTest, SidebarRowsToggleTheirFilters) {
    // Scroll starts at 2 so the test can show that toggling a filter resets it to 0.
    app.scroll = 2;
    // Filtering on "ml" leaves lind2020 and kim2022. Clicking "ai" adds a second tag; clicking
    // "ml" again removes only that one.
    click(app, 20, sideRowY(sideRowIndex(SideRow::TagRow, "ml")));
    EXPECT_EQ(app.query.tags, std::vector<std::string>{"ml"});
    EXPECT_EQ(app.visible.size(), 2u);
    EXPECT_EQ(app.scroll, 0);
    click(app, 20, sideRowY(sideRowIndex(SideRow::TagRow, "ai")));
    EXPECT_EQ(app.query.tags, (std::vector<std::string>{"ml", "ai"}));
    click(app, 20, sideRowY(sideRowIndex(SideRow::TagRow, "ml")));
    EXPECT_EQ(app.query.tags, std::vector<std::string>{"ai"});

    const Query before = app.query;
    // A heading row is not a filter, so clicking it leaves the query unchanged.
    click(app, 20, sideRowY(sideRowIndex(SideRow::HeadingRow)));
    EXPECT_EQ(app.query.tags, before.tags);

    // Without-paper replaces with-paper, and unread-only then clears without-paper, so at most one
    // of these three is set in this sequence.
    app.query.withPaper = true;
    click(app, 20, sideRowY(sideRowIndex(SideRow::NoPaperRow)));
    EXPECT_TRUE(app.query.withoutPaper);
    EXPECT_FALSE(app.query.withPaper);
    click(app, 20, sideRowY(sideRowIndex(SideRow::UnreadRow)));
    EXPECT_TRUE(app.query.unreadOnly);
    EXPECT_FALSE(app.query.withoutPaper);

    app.shelf.addToCollection("reading", "berg2019");
    app.refilter();
    // A collection row toggles: the first click sets the collection and the second clears it.
    click(app, 20, sideRowY(sideRowIndex(SideRow::CollectionRow, "reading")));
    EXPECT_EQ(app.query.collection, "reading");
    click(app, 20, sideRowY(sideRowIndex(SideRow::CollectionRow, "reading")));
    EXPECT_EQ(app.query.collection, "");

    // The Everything row clears every filter at once, bringing back all five rows.
    click(app, 20, sideRowY(sideRowIndex(SideRow::EverythingRow)));
    EXPECT_TRUE(app.query.tags.empty());
    EXPECT_FALSE(app.query.unreadOnly);
    EXPECT_EQ(app.visible.size(), 5u);
}

TEST_F(InputTest, ClicksOnBarsPanesAndOutsideTheWindow) {
    app.searchFocus = false;
    app.cursor = 2;
    const Query q = app.query;
    const float statusY = float(app.pixelH) - app.statusH / 2;
    const float detailX = float(app.pixelW) - 10;
    for (auto [x, y] : {std::pair{listX(), statusY}, {detailX, rowY(0)}, {-50.f, rowY(1)},
                        {5000.f, 5000.f}, {listX(), -4000.f}, {20.f, float(app.pixelH) - app.statusH - 2}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        click(app, x, y);
        EXPECT_EQ(app.cursor, 2u);
        EXPECT_EQ(app.menuOpen, -1);
        EXPECT_FALSE(app.searchFocus);
        EXPECT_EQ(app.query.tags, q.tags);
        EXPECT_EQ(app.status, "");
    }
    // A click in the search bar gives the search the focus.
    click(app, listX(), app.menuH + app.searchH / 2);
    EXPECT_TRUE(app.searchFocus);

    app.searchFocus = false;
    app.showHelp = true;
    // While the help is shown, a click only hides it, so the cursor stays on 2 instead of moving
    // to row 0.
    click(app, listX(), rowY(0));  // only hides the help
    EXPECT_FALSE(app.showHelp);
    EXPECT_EQ(app.cursor, 2u);
}

TEST_F(InputTest, MenusOpenOnClickFollowThePointerAndRunTheirItems) {
    // A click on a title opens that menu with no item lit, unlike F10.
    click(app, menuTitleX(0), app.menuH / 2);
    ASSERT_EQ(app.menuOpen, 0);
    EXPECT_EQ(app.menuHot, -1);
    move(app, menuItemX(), menuItemY(5));
    // Hover lights the item under the pointer. Index 5 counts the separator at 4.
    EXPECT_EQ(app.menuHot, 5);  // "import .bib...", separators counted
    move(app, menuItemX(), menuItemY(4));  // the separator
    EXPECT_EQ(app.menuHot, -1);
    // A click on the separator lands inside the panel on no item, so the menu stays open.
    click(app, menuItemX(), menuItemY(4));  // inside the panel on no item
    EXPECT_EQ(app.menuOpen, 0);

    // While a menu is open, hovering another title switches to it.
    move(app, menuTitleX(4), app.menuH / 2);  // hovering switches menus
    EXPECT_EQ(app.menuOpen, 4);
    move(app, menuItemX(), menuItemY(1));
    ASSERT_EQ(menus()[4].items[1].command, "sort year");
    // Clicking item 1 of menu 4 runs "sort year" and closes the menu.
    click(app, menuItemX(), menuItemY(1));
    EXPECT_EQ(app.menuOpen, -1);
    EXPECT_EQ(app.menuHot, -1);
    EXPECT_EQ(app.sort, Sort::Year);
    EXPECT_EQ(app.status, "sorted by year");

    // A click outside closes the menu and still does its own work.
    click(app, menuTitleX(3), app.menuH / 2);
    EXPECT_EQ(app.menuOpen, 3);
    // A click outside the open menu closes it and still moves the cursor to row 3.
    click(app, listX(), rowY(3));
    EXPECT_EQ(app.menuOpen, -1);
    EXPECT_EQ(app.cursor, 3u);

    // Pointer motion without an open menu changes nothing; in zen mode the
    // bar is gone.
    move(app, menuTitleX(2), app.menuH / 2);
    EXPECT_EQ(app.menuOpen, -1);
    // In zen mode updateViewport removes the menu bar, so a click 2 units from the top falls in
    // the search bar and gives it the focus.
    app.config.zen = true;
    updateViewport(app);
    click(app, menuTitleX(1), 2);
    EXPECT_EQ(app.menuOpen, -1);
    EXPECT_TRUE(app.searchFocus);
}

TEST_F(InputTest, WheelScrollsWithinTheListAndLeavesTheCursor) {
    std::vector<Seed> more;
    // keys is sized once before any Seed takes a c_str pointer from it. That way no reallocation
    // moves the strings while the pointers are still to be read by fill.
    std::vector<std::string> keys(60);
    for (int i = 0; i < 60; ++i) {
        keys[std::size_t(i)] = "more" + std::to_string(i);
        more.push_back({keys[std::size_t(i)].c_str(), "A title", "Roe, Al", "2000", "2019-01-01", {}});
    }
    fill(more);
    // Counts how many rows fit in the window height once the menu, status, search and header bars
    // are taken off.
    const int fit = frame::rowsFit(float(app.pixelH), {app.menuH, app.statusH, app.searchH, app.headerH, app.rowH});
    // With fewer rows than the 65 entries, the list can scroll.
    ASSERT_LT(fit, 65);
    // A downward notch of -1 scrolls three rows, and the half notch adds 1.5, giving 4.5.
    wheel(app, -1);
    EXPECT_EQ(app.scroll, 3);
    wheel(app, -0.5f);
    EXPECT_EQ(app.scroll, 4.5f);
    // Two notches up would take the scroll to -1.5, which is clamped to 0.
    wheel(app, 2);
    EXPECT_EQ(app.scroll, 0);
    // A huge downward step stops at the last page: 65 entries minus the rows that fit.
    wheel(app, -1000);
    EXPECT_EQ(app.scroll, float(65 - fit));
    EXPECT_EQ(app.cursor, 0u);
}

// ---- dropped files

class DropTest : public InputTest {
protected:
    // Fixture files under the test data directory.
    std::string data(const std::string& name) const { return testutil::dataDir() + "/jobs/" + name; }
    // Writes a copy of a fixture under a new name in the temporary directory and returns the new
    // path.
    std::string copy(const std::string& from, const std::string& name) {
        const std::string to = dir / name;
        testutil::writeFile(to, testutil::readFile(from));
        return to;
    }
    testutil::TempDir dir;
};

TEST_F(DropTest, PdfBecomesANewEntrySayingWhereItsDetailsCameFrom) {
    struct Case {
        const char* file;
        const char* phrase;  // after "added <key>"
        const char* title;
        const char* doi;
    };
    // Each phrase names where the details came from: document info, embedded XMP, a DOI found in
    // the text, or nothing, with a hint to use F2.
    const Case cases[] = {
        {"info.pdf", ", from its document info, doi found in the text", "A Study of Shelves",
         "10.1234/shelf.2020.7"},
        {"xmp.pdf", ", from its embedded metadata", nullptr, "10.5555/xmp.1234"},
        {"textdoi.pdf", ", doi found in the text", "textdoi", "10.48550/arXiv.2101.00001"},
        {"bare scan.pdf", " -- F2 to fill it in", "bare scan", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::size_t before = app.shelf.entries.size();
        drop(app, data(c.file));
        ASSERT_EQ(app.shelf.entries.size(), before + 1);
        // Each new entry is appended at the back of shelf.entries, becomes the current entry and
        // is of type "article".
        const Entry& e = app.shelf.entries.back();
        EXPECT_EQ(app.status, "added " + e.key + c.phrase);
        EXPECT_EQ(app.currentKey(), e.key);
        EXPECT_EQ(e.type, "article");
        if (c.title) {
            EXPECT_EQ(e.get("title"), c.title);
        }
        EXPECT_EQ(e.get("doi"), c.doi);
        // The paper is stored under the file's base name, with the same bytes as the dropped file.
        ASSERT_EQ(e.docs, std::vector<std::string>{c.file});
        ASSERT_NE(app.shelf.doc(c.file), nullptr);
        EXPECT_EQ(app.shelf.doc(c.file)->data, testutil::readFile(data(c.file)));
        // Each drop is a single undo step named after the new key.
        EXPECT_EQ(app.undoStack.back().label, "add " + e.key);
    }
    // The XMP title and authors went through bib::escape.
    const Entry& xmp = *app.shelf.find(app.shelf.entries[6].key);
    EXPECT_EQ(xmp.get("title"), bib::escape("Gr\xC3\xBCne Regale & Kisten"));
    EXPECT_EQ(xmp.get("author"), bib::escape("J\xC3\xBCrgen \xC3\x96konom") + " and Ada Lovelace");
    EXPECT_EQ(xmp.get("journal"), "Journal of Shelving");
    EXPECT_EQ(xmp.get("year"), "2021");

    // One undo takes the entry and its paper away again.
    key(app, SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(app.shelf.entries.size(), 8u);
    EXPECT_EQ(app.shelf.doc("bare scan.pdf"), nullptr);
}

TEST_F(DropTest, PdfMetadataIsNotReadWhenTheSettingIsOff) {
    app.config.readPdfMeta = false;
    drop(app, data("info.pdf"));
    const Entry& e = app.shelf.entries.back();
    // With the setting off, the title falls back to the file name without its extension, and no
    // DOI is looked for.
    EXPECT_EQ(e.get("title"), "info");
    EXPECT_FALSE(e.has("doi"));
    EXPECT_EQ(app.status, "added " + e.key + " -- F2 to fill it in");
}

TEST_F(DropTest, PdfWithAKnownDoiIsAttachedToThatEntryEachTime) {
    // berg2019 already holds the DOI from info.pdf's metadata, so each drop attaches the paper to
    // that entry and adds no new one.
    app.shelf.find("berg2019")->set("doi", "10.1234/shelf.2020.7");
    app.cursor = 0;
    drop(app, data("info.pdf"));
    drop(app, data("info.pdf"));
    EXPECT_EQ(app.shelf.entries.size(), 5u);
    // The second copy gets " (2)" before the extension, so the two attachment names do not
    // collide.
    EXPECT_EQ(entry("berg2019").docs, (std::vector<std::string>{"info.pdf", "info (2).pdf"}));
    EXPECT_EQ(app.status, "already had that doi -- attached info (2).pdf to berg2019");
    // The current entry moves to berg2019 even though the cursor started on row 0.
    EXPECT_EQ(app.currentKey(), "berg2019");
    EXPECT_EQ(app.undoStack.back().label, "attach");
}

TEST_F(DropTest, ExtensionsDecideAndCaseDoesNot) {
    // An upper-case PDF extension is a PDF.
    drop(app, copy(data("bare scan.pdf"), "SCAN.PDF"));
    EXPECT_EQ(app.shelf.entries.back().get("title"), "SCAN");

    // A .bibtex file is imported.
    testutil::writeFile(dir / "two.bibtex",
                        "@article{one, title={One}, year=2001}\n@book{two, title={Two}}\n");
    // A .bibtex extension is imported like .bib. Both records are added and counted in the status.
    drop(app, dir / "two.bibtex");
    EXPECT_EQ(app.status, "2 added");
    EXPECT_NE(app.shelf.find("one"), nullptr);

    // Any other file is attached to the current entry.
    app.selectKey("kim2022");
    testutil::writeFile(dir / "notes.txt", "hello");
    drop(app, dir / "notes.txt");
    EXPECT_EQ(app.status, "attached notes.txt to kim2022");
    EXPECT_EQ(entry("kim2022").docs, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(app.undoStack.back().label, "attach");
    // The attach step records the document together with the entry change, as withDocs shows.
    EXPECT_TRUE(app.undoStack.back().withDocs);
}

TEST_F(DropTest, ShelfFilesAreOpened) {
    Shelf other;
    Entry e;
    e.key = "solo";
    e.set("title", "Alone");
    other.add(e);
    std::string error;
    // A second shelf saved to disk, so dropping its file has something to open.
    ASSERT_TRUE(other.save(dir / "other.zeshelf", error)) << error;

    drop(app, dir / "other.zeshelf");
    // Dropping a shelf file switches the app to it: the path changes and the entries are replaced
    // by its single one.
    EXPECT_EQ(app.shelfPath, dir / "other.zeshelf");
    ASSERT_EQ(app.shelf.entries.size(), 1u);
    EXPECT_EQ(app.shelf.entries[0].key, "solo");
}

TEST_F(DropTest, BadDropsReportAndChangeNothing) {
    testutil::writeFile(dir / "fake.pdf", "this is not a pdf {at all}");
    mkdir((dir / "folder.pdf").c_str(), 0755);
    mkfifo((dir / "pipe.pdf").c_str(), 0644);
    mkfifo((dir / "pipe.dat").c_str(), 0644);
    // Sparse: big on paper, nothing on disk.
    testutil::writeFile(dir / "huge.pdf", "");
    // 268435457 bytes is one byte over 256 MiB (268435456). The sparse file therefore trips the
    // size limit without taking space.
    ASSERT_EQ(truncate((dir / "huge.pdf").c_str(), 268435457), 0);
    testutil::writeFile(dir / "huge.iso", "");
    // Three gibibytes; the shift is done in long long so it does not overflow int.
    ASSERT_EQ(truncate((dir / "huge.iso").c_str(), 3LL << 30), 0);
    testutil::writeFile(dir / "locked.pdf", "%PDF-1.4");
    // Mode 0 makes the file unreadable for anyone but root.
    chmod((dir / "locked.pdf").c_str(), 0);
    testutil::writeFile(dir / "junk.zeshelf", "not a zip");

    struct Case {
        std::string file;
        std::string status;
    };
    const bool root = geteuid() == 0;  // root reads any file
    const std::vector<Case> cases = {
        {"missing.pdf", "cannot read missing.pdf"},
        {"folder.pdf", "cannot read folder.pdf"},
        {"pipe.pdf", "cannot read pipe.pdf"},
        {"pipe.dat", "cannot read pipe.dat"},
        {"huge.pdf", "huge.pdf is over 256 MB"},
        {"huge.iso", "huge.iso is over 256 MB"},
        {"missing.bib", "cannot read missing.bib"},
    };
    // Putting the cursor on row 0 gives a current entry, so the non-PDF pipe.dat gets as far as
    // the read and fails there, rather than needing an entry to attach to.
    app.cursor = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        app.status.clear();
        // After every bad drop the shelf, its documents and the undo stack are unchanged, and no
        // undo step is left open.
        drop(app, dir / c.file);
        EXPECT_EQ(app.status, c.status);
        EXPECT_EQ(app.shelf.entries.size(), 5u);
        EXPECT_TRUE(app.shelf.docs.empty());
        EXPECT_TRUE(app.undoStack.empty());
        EXPECT_FALSE(app.stepOpen);
    }
    // Skipped as root, since root can read the file despite its mode.
    if (!root) {
        drop(app, dir / "locked.pdf");
        EXPECT_EQ(app.status, "cannot read locked.pdf");
    }

    // Files that are not what their names say: the open or the import
    // reports, and the shelf stays as it was.
    testutil::writeFile(dir / "junk.bib", std::string("\0\x01\xFF garbage {{{ @", 17));
    for (const char* name : {"junk.zeshelf", "junk.bib"}) {
        SCOPED_TRACE(name);
        app.status.clear();
        drop(app, dir / name);
        EXPECT_FALSE(app.status.empty());
        EXPECT_EQ(app.shelf.entries.size(), 5u);
        // A failed shelf open leaves the shelf path empty and the entries untouched.
        EXPECT_EQ(app.shelfPath, "");
        EXPECT_TRUE(app.undoStack.empty());
    }

    // With no current entry another kind of file has nowhere to go.
    app.search = "nothing like this";
    app.refilter();
    drop(app, dir / "pipe.dat");
    EXPECT_EQ(app.status, "select an entry to attach that to");

    // A file that only claims to be a PDF still becomes an entry, named by
    // the file, with the name's braces kept out of the shelf text raw.
    testutil::writeFile(dir / "odd {name} 50%.pdf", "plain text");
    drop(app, dir / "odd {name} 50%.pdf");
    const Entry& e = app.shelf.entries.back();
    // The title is the escaped file name. Serialising and parsing the shelf again must give the
    // same title, so the braces and percent sign round-trip.
    EXPECT_EQ(e.get("title"), bib::escape("odd {name} 50%"));
    Shelf reread;
    std::string error;
    ASSERT_TRUE(reread.parse(app.shelf.serialize(), error)) << error;
    ASSERT_NE(reread.find(e.key), nullptr);
    EXPECT_EQ(reread.find(e.key)->get("title"), e.get("title"));
}

TEST_F(DropTest, DropWhileEditingKeepsTheEditAsItsOwnStep) {
    key(app, SDLK_F2);
    type(app, "!");
    // The drop first commits the open title edit as its own "title" step, then adds the entry as a
    // separate "add" step.
    drop(app, data("bare scan.pdf"));
    EXPECT_FALSE(app.editing);
    EXPECT_EQ(entry("ode2021").get("title"), "Quiet rooms!");
    ASSERT_EQ(app.undoStack.size(), 2u);
    EXPECT_EQ(app.undoStack[0].label, "title");
    EXPECT_EQ(app.undoStack[1].label.rfind("add ", 0), 0u);
}

// ---- window events

TEST_F(InputTest, DisplayScaleChangeReloadsTheFontsAndReportsFailure) {
    // A window half as wide as the output: two render pixels per unit.
    app.window.reset(SDL_CreateWindow("t", 0, 0, 500, 320, 0));
    ASSERT_TRUE(app.window) << SDL_GetError();
    // The window is 500 by 320 over a 1000 by 640 output, so the display scale is 2. Zoom 1.5 on
    // top of that gives a UI scale of 3.
    app.zoom = 1.5f;
    const float before = lineHeight();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    handle(app, e);
    EXPECT_EQ(app.displayScale, 2.0f);
    EXPECT_EQ(app.uiScale, 3.0f);
    // The fonts are reloaded at the new scale, so the line height more than doubles relative to
    // the earlier 1.5 zoom alone... at least past 1.8 times its old value.
    EXPECT_GT(lineHeight(), 1.8f * before);

    // A change within 0.01 is no change: the fonts are not touched.
    app.config.serifFont = "/nonexistent/serif.ttf";
    // 2.005 differs from the computed 2.0 by less than 0.01, so nothing is reloaded. The bad font
    // path is therefore never read and no error appears.
    app.displayScale = 2.005f;
    handle(app, e);
    EXPECT_EQ(app.displayScale, 2.005f);
    EXPECT_EQ(app.status, "");

    // From 1 to 2 is a real change, so the reload runs and fails on the bad path. The scale still
    // becomes 2, and the failure is reported in the status.
    app.displayScale = 1;
    handle(app, e);
    EXPECT_EQ(app.displayScale, 2.0f);
    EXPECT_EQ(app.status, "cannot read font: /nonexistent/serif.ttf");
}

TEST_F(InputTest, QuitRequestAsksOnlyWhenThereAreUnsavedChanges) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // With unsaved changes, a quit request keeps the app running when there is no window to ask
    // in. A clean shelf lets it stop.
    app.shelf.dirty = true;  // no window to ask in: the changes are kept
    handle(app, quit);
    EXPECT_TRUE(app.running);
    app.shelf.dirty = false;
    handle(app, quit);
    EXPECT_FALSE(app.running);
}

}  // namespace
}  // namespace zemlo
