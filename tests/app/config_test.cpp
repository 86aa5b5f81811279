// The settings file: defaults, the exact commented layout it is written in,
// how lines are read, and the repairs of values out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/config.h"
#include "support/testutil.h"

using namespace zemlo;

namespace {

// The exact text that save writes for a default Config: every key in a fixed order, section
// comments, and blank lines between groups. Empty values keep the space after "=", as in
// "serif_font = ". The tests compare whole files, so any change to the layout, the order, the
// comments or a default must also be made here.
const char* const kDefaultsFile =
    "# zemlo cite. Written on exit; edit it while the shelf is closed.\n"
    "# Empty font paths mean discover one -- see findSystemFont.\n"
    "serif_font = \n"
    "mono_font = \n"
    "features = calt,liga,kern,tnum\n"
    "title_size = 15\n"
    "body_size = 12\n"
    "ui_font_size = 11.5\n"
    "weight = 400\n"
    "gamma = 1.18\n"
    "\n"
    "# The three panes. Fractions of the window, so a resize keeps the\n"
    "# proportions you chose.\n"
    "sidebar = 0.17\n"
    "detail = 0.34\n"
    "row_pad = 7\n"
    "banded_rows = 1\n"
    "show_detail = 1\n"
    "show_sidebar = 1\n"
    "zen = 0\n"
    "zoom = 1\n"
    "\n"
    "# Citation keys, and which dialect to export.\n"
    "key_style = authoryearword\n"
    "biblatex = 0\n"
    "\n"
    "# Read a dropped PDF for its title, authors and DOI.\n"
    "read_pdf_meta = 1\n"
    "\n"
    "# The startup mark.\n"
    "splash = 1\n"
    "splash_ms = 1200\n"
    "\n"
    "# Printing a bibliography. Ink on cream.\n"
    "pdf_font_size_pt = 10\n"
    "pdf_margin_pt = 54\n"
    "pdf_a4 = 0\n"
    "style = authoryear\n";

// Every member, so two configs can be compared whole.
std::string dump(const Config& c) {
    // Saves into a temporary folder that exists only for this call, and reads the text back before
    // the folder goes away.
    testutil::TempDir dir;
    EXPECT_TRUE(c.save(dir / "c.cfg"));
    return testutil::readFile(dir / "c.cfg");
}

// Loads into a default Config, so any key the text leaves out keeps its default value.
Config loaded(const std::string& text) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "c.cfg", text);
    Config c;
    EXPECT_TRUE(c.load(dir / "c.cfg"));
    return c;
}

}  // namespace

TEST(Config, DefaultsAreWrittenInTheCommentedLayoutAndReadBack) {
    EXPECT_EQ(dump(Config{}), kDefaultsFile);

    // Loading the defaults file over changed members resets each of them (zoom 2.5 back to 1,
    // splashMs 5 back to 1200, serifFont back to empty). So load assigns every key that is
    // present, including an empty font path.
    Config changed;
    changed.zoom = 2.5f;
    changed.serifFont = "/x/serif.ttf";
    changed.splashMs = 5;
    changed.pdfA4 = true;
    testutil::TempDir dir;
    testutil::writeFile(dir / "c.cfg", kDefaultsFile);
    ASSERT_TRUE(changed.load(dir / "c.cfg"));
    EXPECT_EQ(dump(changed), kDefaultsFile);
}

TEST(Config, ChangedValuesSurviveARoundTrip) {
    Config c;
    c.serifFont = "C:/Fonts/My Serif.otf";
    c.features = "";
    c.gamma = 2.2f;
    c.sidebar = 0.2f;
    c.zen = true;
    c.splash = false;
    c.splashMs = 0;
    c.style = "numeric";
    c.pdfMarginPt = 36.5f;
    testutil::TempDir dir;
    ASSERT_TRUE(c.save(dir / "c.cfg"));
    const std::string text = testutil::readFile(dir / "c.cfg");
    // An empty string is written as "features = " with the trailing space, the same way the
    // default font paths are written.
    EXPECT_NE(text.find("\nfeatures = \n"), std::string::npos) << "an empty value keeps its trailing space";
    EXPECT_NE(text.find("\npdf_margin_pt = 36.5\n"), std::string::npos);
    Config back;
    // A non-empty starting value makes the later check prove that load assigns an empty value
    // rather than skipping it.
    back.features = "something";
    ASSERT_TRUE(back.load(dir / "c.cfg"));
    EXPECT_EQ(dump(back), text);
    EXPECT_EQ(back.features, "");
    EXPECT_EQ(back.serifFont, "C:/Fonts/My Serif.otf");
}

TEST(Config, LinesAreReadLikeThis) {
    const Config c = loaded(
        "   # indented = comment\n"
        "zoom=2\n"
        "splash_ms\n"                 // no "=": ignored
        "Zen = 1\n"                    // keys are case-sensitive
        "unknown_key = 7\n"
        "\tmono_font =  /f/mono.ttf \r\n"
        "title_size = 20\n"
        "title_size = 22\n"            // the later line wins
        "weight = 350.5abc\n"
        "splash_ms = 900ms\n"
        "key_style = a = b\n");        // only the first "=" splits
    // "zoom=2" has no spaces around "=" and still parses.
    EXPECT_EQ(c.zoom, 2.0f);
    // "Zen" matches no key, so zen keeps its default of false.
    EXPECT_FALSE(c.zen);
    // The leading tab, the spaces around the value and the trailing "\r" are all trimmed.
    EXPECT_EQ(c.monoFont, "/f/mono.ttf");
    EXPECT_EQ(c.titleSize, 22.0f);
    // A number is taken from the front of the value and the rest is dropped: "350.5abc" gives
    // 350.5, and "900ms" gives 900.
    EXPECT_EQ(c.weight, 350.5f);
    EXPECT_EQ(c.splashMs, 900);
    // Only the first "=" splits the line, so the value "a = b" keeps its inner "=" and spaces.
    EXPECT_EQ(c.keyStyle, "a = b");
}

// Only the exact lowercase "1", "true" and "yes" turn a flag on. Any other value, including "on",
// "True", "2" and empty, turns it off. It does not fall back to the default: splash defaults to
// on, yet "splash = on" loads as off.
TEST(Config, BoolValues) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"true", true}, {"yes", true}, {"on", false}, {"True", false},
                 {"2", false}, {"", false}, {"YES", false}, {"0", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(loaded(std::string("splash = ") + c.value + "\n").splash, c.on) << c.value;
        EXPECT_EQ(loaded(std::string("biblatex = ") + c.value + "\n").biblatex, c.on) << c.value;
    }
}

TEST(Config, ValuesOutOfRangeAreRepaired) {
    const struct {
        const char* line;
        // A pointer to a float member lets one table cover several fields; ".*c.member" reads the
        // chosen one from the loaded Config.
        float Config::*member;
        float expected;
    } cases[] = {
        {"zoom = 4", &Config::zoom, 4},           {"zoom = 4.5", &Config::zoom, 1},
        {"zoom = 0.4", &Config::zoom, 0.4f},      {"zoom = 0.3", &Config::zoom, 1},
        {"zoom = abc", &Config::zoom, 1},         {"zoom = nan", &Config::zoom, 1},
        {"sidebar = 0.5", &Config::sidebar, 0.17f}, {"sidebar = 0.05", &Config::sidebar, 0.05f},
        {"sidebar = 0.4", &Config::sidebar, 0.4f}, {"sidebar = 0.01", &Config::sidebar, 0.17f},
        {"detail = 0.15", &Config::detail, 0.15f}, {"detail = 0.6", &Config::detail, 0.6f},
        {"detail = 0.61", &Config::detail, 0.34f}, {"detail = 0.1", &Config::detail, 0.34f},
        {"title_size = 3", &Config::titleSize, 6}, {"title_size = x", &Config::titleSize, 6},
        {"body_size = 5.9", &Config::bodySize, 6}, {"body_size = 40", &Config::bodySize, 40},
    };
    // Two kinds of repair appear here. zoom (0.4..4), sidebar (0.05..0.4) and detail (0.15..0.6)
    // fall back to their defaults when out of range, unparsable or nan. The font sizes are instead
    // raised to 6: 3 gives 6, 5.9 gives 6, and even "x" gives 6.
    for (const auto& c : cases) EXPECT_EQ(loaded(std::string(c.line) + "\n").*c.member, c.expected) << c.line;

    // The repaired value, not the value read, is what save writes.
    EXPECT_NE(dump(loaded("title_size = 3\n")).find("\ntitle_size = 6\n"), std::string::npos);
}

// Absurd numbers must leave a window that starts, draws and can be used:
// sizes are held within their range, meaningless values fall back to the
// default, and sensible values are taken exactly as written.
TEST(Config, AbsurdNumbersAreHeldToUsableValues) {
    const struct {
        const char* line;
        float Config::*member;
        float expected;
    } cases[] = {
        {"ui_font_size = 11", &Config::uiFontSize, 11},  {"ui_font_size = 2", &Config::uiFontSize, 6},
        {"ui_font_size = -3", &Config::uiFontSize, 6},   {"ui_font_size = 0", &Config::uiFontSize, 6},
        {"ui_font_size = 1e9", &Config::uiFontSize, 96}, {"ui_font_size = inf", &Config::uiFontSize, 96},
        {"ui_font_size = nan", &Config::uiFontSize, 11.5f}, {"ui_font_size = 96", &Config::uiFontSize, 96},
        {"title_size = 1e9", &Config::titleSize, 96},    {"title_size = -inf", &Config::titleSize, 6},
        {"title_size = nan", &Config::titleSize, 6},     {"body_size = inf", &Config::bodySize, 96},
        {"body_size = 95.5", &Config::bodySize, 95.5f},
        {"weight = 350", &Config::weight, 350},          {"weight = 0", &Config::weight, 1},
        {"weight = -700", &Config::weight, 1},           {"weight = 1e9", &Config::weight, 1000},
        {"weight = nan", &Config::weight, 400},          {"weight = -inf", &Config::weight, 1},
        {"gamma = 2.2", &Config::gamma, 2.2f},           {"gamma = 0", &Config::gamma, 1.18f},
        {"gamma = -1", &Config::gamma, 1.18f},           {"gamma = 1e9", &Config::gamma, 1.18f},
        {"gamma = nan", &Config::gamma, 1.18f},          {"gamma = inf", &Config::gamma, 1.18f},
        {"row_pad = 0", &Config::rowPad, 0},             {"row_pad = -20", &Config::rowPad, 0},
        {"row_pad = 1e9", &Config::rowPad, 64},          {"row_pad = nan", &Config::rowPad, 7},
        {"row_pad = 12.5", &Config::rowPad, 12.5f},
    };
    // ui_font_size, title_size and body_size are clamped to 6..96, with infinities going to the
    // nearest bound. weight is clamped to 1..1000 and row_pad to 0..64, and fractions such as 12.5
    // are kept. On nan the cases differ: ui_font_size gives 11.5, weight 400 and row_pad 7, but
    // title_size gives 6. gamma is never clamped: zero, negative, huge or non-finite values all
    // give the default 1.18.
    for (const auto& c : cases) EXPECT_EQ(loaded(std::string(c.line) + "\n").*c.member, c.expected) << c.line;

    const struct {
        const char* value;
        int expected;
    } splash[] = {{"1500", 1500}, {"0", 0}, {"-5", 0}, {"10000", 10000}, {"10001", 10000},
                  {"1000000000", 10000}, {"99999999999", 10000}, {"-99999999999", 0}, {"x", 0}};
    // splash_ms is an integer held to 0..10000. Values beyond 32 bits, such as 99999999999, still
    // end at a bound instead of wrapping, and "x" gives 0.
    for (const auto& c : splash)
        EXPECT_EQ(loaded(std::string("splash_ms = ") + c.value + "\n").splashMs, c.expected) << c.value;

    // What was repaired is what the file records on exit.
    const std::string text = dump(loaded("gamma = -1\nui_font_size = inf\nsplash_ms = -5\n"));
    EXPECT_NE(text.find("\ngamma = 1.18\n"), std::string::npos);
    EXPECT_NE(text.find("\nui_font_size = 96\n"), std::string::npos);
    EXPECT_NE(text.find("\nsplash_ms = 0\n"), std::string::npos);
}

TEST(Config, MissingOrUnwritableFiles) {
    testutil::TempDir dir;
    Config c;
    c.zoom = 2;
    // A missing file makes load return false and leaves the members untouched, so zoom is still 2.
    EXPECT_FALSE(c.load(dir / "absent.cfg"));
    EXPECT_EQ(c.zoom, 2.0f);
    EXPECT_FALSE(c.load(""));
    EXPECT_FALSE(c.save(dir / "no/such/folder/c.cfg"));

    testutil::writeFile(dir / "old.cfg", std::string(5000, 'x'));
    // Saving over a longer existing file replaces it entirely; none of the 5000 old bytes remain
    // after the new text.
    ASSERT_TRUE(Config{}.save(dir / "old.cfg"));
    EXPECT_EQ(testutil::readFile(dir / "old.cfg"), kDefaultsFile) << "the old content is replaced";
}

// The preferences folder follows XDG_DATA_HOME, and an empty value counts as
// unset instead of pointing at the root of the file system.
TEST(Config, PreferencesFolderTreatsAnEmptyXdgDataHomeAsUnset) {
    testutil::TempDir dir;
    // Both variables are copied into strings before setenv runs, because getenv's pointer may not
    // stay valid after the environment changes. They are put back at the end so later tests see
    // the original environment.
    const char* oldHome = std::getenv("HOME");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string savedXdg = oldXdg ? oldXdg : "";

    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // With XDG_DATA_HOME set, the folder is "quasmere/zemlo-cite/" beneath it, with a trailing
    // slash.
    EXPECT_EQ(prefFolder(), dir / "data/quasmere/zemlo-cite/");
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(prefFolder(), dir / ".local/share/quasmere/zemlo-cite/");
    // prefFolder also creates the folder it returns.
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".local/share/quasmere/zemlo-cite"));

    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
    oldXdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
}
