// The window run's option scan, and the --shot run as a user meets it: the
// built program drawing headless (SDL's dummy video driver with the software
// renderer), its PNG opened with Pillow and checked by pixels where the
// layout fixes bars and pane edges, its messages and exit codes, and the
// settings file its stop order writes into a private preferences folder.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/windowrun.h"
#include "support/testutil.h"
#include "ui/frame.h"

extern char** environ;

using namespace zemlo;
using testutil::readFile;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

namespace {

TEST(WindowOptions, SecondScanTakesWindowOptionsAndTheLastShelf) {
    struct Case {
        std::vector<std::string> args;
        std::string shelf, shot, script;
        int w, h;
        bool splashShot;
    };
    const Case cases[] = {
        {{}, "", "", "", 1500, 950, false},
        {{"a.zeshelf", "b.zeshelf"}, "b.zeshelf", "", "", 1500, 950, false},
        {{"--shot", "o.png", "s.zeshelf", "--size", "640x480"}, "s.zeshelf", "o.png", "", 640, 480, false},
        // An operand without "x" is consumed and changes nothing.
        {{"--size", "800", "--shot", "o.png"}, "", "o.png", "", 1500, 950, false},
        {{"--size", "x12", "--splash-shot"}, "", "", "", 0, 12, true},
        {{"--size", "1e3x7junk"}, "", "", "", 1, 7, false},
        // Operands are positional, whatever they look like.
        {{"--do", "search x;cursor 3", "--shot", "-o.png"}, "", "-o.png", "search x;cursor 3", 1500, 950, false},
        // An option without its operand at the end is ignored.
        {{"s.zeshelf", "--shot"}, "s.zeshelf", "", "", 1500, 950, false},
        {{"--do"}, "", "", "", 1500, 950, false},
        {{"", "-x", "--unknown"}, "", "", "", 1500, 950, false},
    };
    for (const Case& k : cases) {
        std::string joined;
        for (const auto& a : k.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        Config c;
        const WindowOptions o = scanWindowOptions(k.args, c);
        EXPECT_EQ(o.shelf, k.shelf);
        EXPECT_EQ(o.shotPath, k.shot);
        EXPECT_EQ(o.script, k.script);
        EXPECT_EQ(o.shotWidth, k.w);
        EXPECT_EQ(o.shotHeight, k.h);
        EXPECT_EQ(o.splashShot, k.splashShot);
        EXPECT_TRUE(c.splash);
        EXPECT_FALSE(c.zen);
    }
}

TEST(WindowOptions, SplashAndZenSwitchTheSettings) {
    Config c;
    scanWindowOptions({"--zen", "--no-splash"}, c);
    EXPECT_FALSE(c.splash);
    EXPECT_TRUE(c.zen);
}

TEST(WindowOptions, LeadingIntReadsLikeAtoi) {
    const std::pair<std::string, int> cases[] = {
        {"800", 800}, {"  42px", 42}, {"-7", -7}, {"+3", 3}, {"", 0}, {"x", 0},
        {"99999999999999999999", 2147483647},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(leadingInt(text), value) << text;
}

// Colour runs down one column and along one row of a PNG, read by Pillow.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::pair<Color, int>> column;
    std::vector<std::pair<Color, int>> row;
};

std::vector<std::pair<Color, int>> parseRuns(const std::string& line) {
    std::vector<std::pair<Color, int>> runs;
    std::istringstream in(line);
    std::string item;
    while (in >> item) {
        const unsigned long rgb = std::stoul(item.substr(0, 6), nullptr, 16);
        runs.push_back({Color{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255},
                        std::stoi(item.substr(7))});
    }
    return runs;
}

Picture readPicture(const std::string& path, int x, int y) {
    const auto r = testutil::run(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from PIL import Image\n"
         "im = Image.open(sys.argv[1]).convert('RGB')\n"
         "w, h = im.size\n"
         "x, y = int(sys.argv[2]), int(sys.argv[3])\n"
         "def runs(px):\n"
         "    out = []\n"
         "    for p in px:\n"
         "        if out and out[-1][0] == p: out[-1][1] += 1\n"
         "        else: out.append([p, 1])\n"
         "    return ' '.join('%02x%02x%02x:%d' % (p[0], p[1], p[2], n) for p, n in out)\n"
         "print(w, h)\n"
         "print(runs([im.getpixel((x, j)) for j in range(h)]))\n"
         "print(runs([im.getpixel((i, y)) for i in range(w)]))\n",
         path, std::to_string(x), std::to_string(y)});
    Picture p;
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream in(r.out);
    std::string line;
    in >> p.width >> p.height;
    std::getline(in, line);
    std::getline(in, line);
    p.column = parseRuns(line);
    std::getline(in, line);
    p.row = parseRuns(line);
    return p;
}

// Every test gets its own preferences folder and a headless display.
class ShotRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::fileExists("/usr/bin/python3"));
        for (const char* name : kEnv) {
            const char* value = std::getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
    // The rest of the test program keeps its own environment.
    void TearDown() override {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i]) setenv(kEnv[i], saved[i]->c_str(), 1);
            else unsetenv(kEnv[i]);
        }
    }
    std::string settingsPath() const { return dir / "quasmere/zemlo-cite/zemlo-cite.cfg"; }
    void writeSettings(const std::string& text) {
        std::filesystem::create_directories(dir / "quasmere/zemlo-cite");
        writeFile(settingsPath(), text);
    }
    std::string smallShelf() {
        const std::string shelf = dir / "small.zeshelf";
        const auto r = runZemlo({"--import", testutil::dataDir() + "/jobs/small.bib", shelf});
        EXPECT_EQ(r.code, 0) << r.err;
        return shelf;
    }

    static constexpr const char* kEnv[] = {"XDG_DATA_HOME", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "DISPLAY",
                                           "WAYLAND_DISPLAY"};
    std::vector<std::optional<std::string>> saved;
    TempDir dir;
};

// Only the script's own report lines; SDL's log shares standard error.
std::string scriptLines(const std::string& err) {
    std::istringstream in(err);
    std::string line;
    std::string out;
    while (std::getline(in, line))
        if (line.starts_with(": ")) out += line + "\n";
    return out;
}

TEST_F(ShotRun, EmptyShelfPictureHasTheBarsAndPanesOfTheLayout) {
    const std::string png = dir / "empty.png";
    const auto r = runZemlo({"--shot", png, "--size", "1000x640"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + png + " (1000x640)\n");

    // Column 640 lies in the list, clear of every text.
    const Picture p = readPicture(png, 640, 500);
    ASSERT_EQ(p.width, 1000);
    ASSERT_EQ(p.height, 640);
    using frame::background, frame::panel, frame::rule;
    ASSERT_EQ(p.column.size(), 9u);
    const Color expect[] = {panel, rule, panel, rule, background, rule, background, rule, panel};
    int total = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(p.column[i].first, expect[i]) << "run " << i;
        total += p.column[i].second;
    }
    EXPECT_EQ(total, 640);
    for (std::size_t i : {1u, 3u, 5u, 7u}) EXPECT_EQ(p.column[i].second, 1) << "rule " << i;
    // The bars differ only by their padding around one interface line.
    const int menuH = p.column[0].second + 1;
    const int searchH = p.column[2].second + 1;
    const int headerH = p.column[4].second + 1;
    const int statusH = p.column[8].second + 1;
    EXPECT_EQ(searchH - menuH, 3);
    EXPECT_EQ(searchH - statusH, 4);
    EXPECT_EQ(searchH - headerH, 8);

    // Across the pane band: sidebar 170, list 490, detail pane 340.
    const std::vector<std::pair<Color, int>> row = {
        {panel, 169}, {rule, 1}, {background, 490}, {rule, 1}, {frame::detailFill, 339}};
    EXPECT_EQ(p.row, row);
}

TEST_F(ShotRun, EmptyShelfShowsItsMessageInTheList) {
    const std::string png = dir / "empty.png";
    ASSERT_EQ(runZemlo({"--shot", png, "--size", "1000x640"}).code, 0);
    // Walk down the list's centre column: the message's letters interrupt
    // the background a little above the middle of the pane.
    const Picture p = readPicture(png, 415, 0);
    int y = 0;
    int firstInk = -1;
    for (const auto& [color, n] : p.column) {
        if (y > 100 && firstInk < 0 && !(color == frame::background) && !(color == frame::rule))
            firstInk = y;
        y += n;
    }
    EXPECT_GT(firstInk, 230);
    EXPECT_LT(firstInk, 300);
}

TEST_F(ShotRun, SizeIsRaisedToTheMinimum) {
    const std::string png = dir / "small.png";
    const auto r = runZemlo({"--size", "100x100", "--shot", png});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + png + " (200x200)\n");
    const Picture p = readPicture(png, 0, 0);
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 200);
}

TEST_F(ShotRun, ZenPictureStartsWithTheSearchBarAndIsRemembered) {
    const std::string png = dir / "zen.png";
    ASSERT_EQ(runZemlo({"--zen", "--no-splash", "--shot", png, "--size", "900x500"}).code, 0);
    const Picture p = readPicture(png, 700, 300);
    ASSERT_GE(p.column.size(), 4u);
    EXPECT_EQ(p.column[0].first, frame::panel);
    EXPECT_EQ(p.column[1].first, frame::rule);
    EXPECT_EQ(p.column[2].first, frame::background);  // no column header line follows
    EXPECT_EQ(p.column[3].first, frame::rule);        // the status line
    const std::vector<std::pair<Color, int>> row = {{frame::background, 900}};
    EXPECT_EQ(p.row, row);

    const std::string cfg = readFile(settingsPath());
    EXPECT_NE(cfg.find("\nzen = 1\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nsplash = 0\n"), std::string::npos) << cfg;
}

TEST_F(ShotRun, ZoomIsClampedAndWrittenBack) {
    writeSettings("zoom = 4\n");
    ASSERT_EQ(runZemlo({"--shot", dir / "z.png"}).code, 0);
    EXPECT_NE(readFile(settingsPath()).find("\nzoom = 3\n"), std::string::npos);
}

TEST_F(ShotRun, ScriptSearchesMovesTheCursorAndSkipsEmptyPieces) {
    const std::string shelf = smallShelf();
    const std::string png = dir / "script.png";
    const auto r =
        runZemlo({shelf, "--shot", png, "--do", "search lind;cursor 3;;  ; search shelves;undo;search"});
    ASSERT_EQ(r.code, 0) << r.err;
    // "search" alone is not the search piece (it needs its space).
    const std::string lines = scriptLines(r.err);
    EXPECT_TRUE(lines.starts_with(": search lind              -> 1 shown\n"
                                  ": search shelves           -> 1 shown\n"))
        << lines;
}

TEST_F(ShotRun, TwoShelfPathsOpenTheLast) {
    const std::string shelf = smallShelf();
    const auto r = runZemlo({dir / "missing.zeshelf", shelf, "--shot", dir / "two.png"});
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(ShotRun, ShelfThatWillNotOpenFailsButStillDrawsItsMessage) {
    const std::string png = dir / "bad.png";
    const auto r = runZemlo({dir / "missing.zeshelf", "--shot", png});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("missing.zeshelf"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "wrote " + png + " (1500x950)\n");
    EXPECT_TRUE(testutil::fileExists(settingsPath()));
}

TEST_F(ShotRun, UnwritablePngFailsAndStillWritesTheSettings) {
    const std::string png = dir / "no/such/folder/x.png";
    const auto r = runZemlo({"--no-splash", "--shot", png});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(png), std::string::npos) << r.err;
    EXPECT_NE(readFile(settingsPath()).find("\nsplash = 0\n"), std::string::npos);
}

TEST_F(ShotRun, BrokenFontFailsWithItsMessageAndStillWritesTheSettings) {
    const std::string font = dir / "broken.ttf";
    writeFile(font, "not a font at all");
    writeSettings("serif_font = " + font + "\n");
    const std::string png = dir / "font.png";
    const auto r = runZemlo({"--zen", "--shot", png});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(font), std::string::npos) << r.err;
    EXPECT_FALSE(testutil::fileExists(png));
    const std::string cfg = readFile(settingsPath());
    EXPECT_NE(cfg.find("serif_font = " + font), std::string::npos);
    EXPECT_NE(cfg.find("\nzen = 1\n"), std::string::npos);
}

TEST_F(ShotRun, SplashShotVeilsTheWindow) {
    const std::string png = dir / "splash.png";
    ASSERT_EQ(runZemlo({"--splash-shot", "--shot", png, "--size", "1000x640"}).code, 0);
    // The veil covers everything at full strength: the bars are gone.
    const Picture p = readPicture(png, 5, 620);
    EXPECT_EQ(p.column.front().first, frame::background);
    EXPECT_EQ(p.column.back().first, frame::background);
    EXPECT_EQ(p.row.front().first, frame::background);
}

// The window run without --shot, as a child process. SDL turns SIGTERM into
// a quit request, which is how these tests close the window.
class WindowProcess {
public:
    explicit WindowProcess(const std::vector<std::string>& args) {
        std::vector<std::string> argv{ZEMLO_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        if (posix_spawn(&pid_, ZEMLO_EXE, nullptr, nullptr, raw.data(), environ) != 0) pid_ = -1;
    }
    ~WindowProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // CPU time used so far, in clock ticks.
    long cpuTicks() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
        long user = 0;
        long system = 0;
        fields >> user >> system;
        return user + system;
    }
    // Asks the window to quit and returns its exit code; -1 when it does not
    // end within ten seconds.
    int quit() {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

TEST_F(ShotRun, WindowSleepsWhenIdleAndWritesTheSettingsOnQuit) {
    const std::string shelf = smallShelf();
    WindowProcess window({"--no-splash", shelf});
    ASSERT_GT(window.pid(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // start-up
    const long before = window.cpuTicks();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = window.cpuTicks() - before;
    // Four frames a second cost little; a loop that spins would use ~2 s.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "ticks used while idle: " << used;
    EXPECT_EQ(window.quit(), 0);
    EXPECT_NE(readFile(settingsPath()).find("\nsplash = 0\n"), std::string::npos);
}

// With no display at all SDL falls back on its headless driver: the window
// run says so at once instead of waiting for keys nobody can press, with or
// without a script; a picture is still made.
TEST_F(ShotRun, WithoutADisplayTheWindowSaysSoAndExitsAtOnce) {
    const std::string shelf = smallShelf();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
#if defined(__SANITIZE_ADDRESS__)
    // Looking for a display, SDL loads and unloads the X11 and Wayland
    // libraries, whose allocations the leak checker then reports without a
    // name; the Xvfb tests turn it off for the same reason.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{shelf}, std::vector<std::string>{"--do", "search x", shelf}}) {
        SCOPED_TRACE(args.front());
        const auto start = std::chrono::steady_clock::now();
        const auto r = runZemlo(args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot open a window: no display (use --shot for a picture)\n"), std::string::npos)
            << r.err;
        // A second on a quiet machine; the margin is for a loaded one.
        EXPECT_LT(took, std::chrono::seconds(5));
    }
    const std::string png = dir / "nodisplay.png";
    const auto r = runZemlo({"--shot", png, "--size", "400x300", shelf});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(testutil::fileExists(png));
}

TEST_F(ShotRun, WindowWithBrokenFontsFailsAndStillWritesTheSettings) {
    const std::string font = dir / "broken.ttf";
    writeFile(font, "not a font at all");
    writeSettings("serif_font = " + font + "\n");
    const auto r = runZemlo({"--no-splash", dir / "never-opened.zeshelf"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(font), std::string::npos) << r.err;
    EXPECT_NE(readFile(settingsPath()).find("\nsplash = 0\n"), std::string::npos);
}

}  // namespace
