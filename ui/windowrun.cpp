// The window run: the settings are loaded before SDL starts, then video,
// window, renderer, the preferences folder, the screen fonts and the shelf
// named on the command line; the main loop sleeps in SDL_WaitEventTimeout
// for at most 250 ms and draws one frame after every batch of events, except
// while the start-up mark is fading, when it polls and draws continuously.
// A wake-up without events draws only when the status message has timed
// out since the last frame: otherwise the frame would repeat the one on
// screen, and an idle window would spend its time redrawing it.
// The shelf named on the command line starts loading on a thread before
// SDL starts, so the two overlap.
// The stop order stores the zoom and writes the settings file, so options
// such as --no-splash are remembered.
#include "ui/windowrun.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_main.h"
#include "app/papertext.h"
#include "app/shelfload.h"
#include "base/files.h"
#include "app/platform.h"
#include "fulltext/extractor.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/statusline.h"
#include "ui/input.h"

namespace zemlo {

namespace {

void startSplash(App& app) {
    if (!app.config.splash) return;
    app.splashStart = SDL_GetTicks64();
    app.splashEnd = app.splashStart + uint64_t(std::max(0, app.config.splashMs));
}

void sdlFailure() { std::fprintf(stderr, "%s\n", SDL_GetError()); }

}  // namespace

int leadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            value = INT_MAX;
            break;
        }
    }
    return int(negative ? -value : value);
}

WindowOptions scanWindowOptions(const std::vector<std::string>& args, Config& config) {
    WindowOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasNext = i + 1 < args.size();
        if (a == "--no-splash") {
            config.splash = false;
        } else if (a == "--zen") {
            config.zen = true;
        } else if (a == "--splash-shot") {
            o.splashShot = true;
        } else if (a == "--shot" && hasNext) {
            o.shotPath = args[++i];
        } else if (a == "--do" && hasNext) {
            o.script = args[++i];
        } else if (a == "--size" && hasNext) {
            const std::string& size = args[++i];
            const std::size_t x = size.find('x');
            if (x != std::string::npos) {
                o.shotWidth = leadingInt(std::string_view(size).substr(0, x));
                o.shotHeight = leadingInt(std::string_view(size).substr(x + 1));
            }
        } else if (!a.empty() && a[0] != '-') {
            o.shelf = a;
        }
    }
    return o;
}

int windowRun(const std::vector<std::string>& args) {
    App app;
    app.redraw = render;
    const std::string settingsFolder = prefFolder();
    app.config.load(settingsFolder.empty() ? std::string() : settingsFolder + kConfigFileName);
    const WindowOptions options = scanWindowOptions(args, app.config);
    // The shelf named on the command line is read while SDL, the window
    // and the fonts start.
    std::unique_ptr<ShelfLoad> load;
    if (!options.shelf.empty()) load = std::make_unique<ShelfLoad>(options.shelf);

    platform::prepareVideo();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        sdlFailure();
        return 1;
    }
    const bool shot = !options.shotPath.empty();
    // With no display SDL falls back on a headless driver, where a window
    // would wait for keys nobody can press. A headless driver asked for by
    // name (SDL_VIDEODRIVER) is the asker's business.
    const char* askedDriver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (!shot && !platform::videoShown() && !(askedDriver && *askedDriver)) {
        std::fprintf(stderr, "cannot open a window: no display (use --shot for a picture)\n");
        SDL_Quit();
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    // A --shot run sizes the window to its picture (never below 200 x 200);
    // opening it at that size spares re-making its surface straight away.
    app.window.reset(SDL_CreateWindow("zemlo cite", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      shot ? std::max(200, options.shotWidth) : app.pixelW,
                                      shot ? std::max(200, options.shotHeight) : app.pixelH,
                                      SDL_WINDOW_RESIZABLE | platform::kHighPixelDensity));
    if (!app.window) {
        sdlFailure();
        SDL_Quit();
        return 1;
    }
    app.renderer.reset(SDL_CreateRenderer(app.window.get(), -1, 0));
    if (!app.renderer) {
        sdlFailure();
        app.window.reset();
        SDL_Quit();
        return 1;
    }
    SDL_SetRenderDrawBlendMode(app.renderer.get(), SDL_BLENDMODE_BLEND);

    const float scale = platform::displayScale(app.window.get(), app.renderer.get());
    app.displayScale = scale > 0 ? scale : 1.0f;
    app.zoom = std::clamp(app.config.zoom, 0.5f, 3.0f);
    app.uiScale = app.displayScale * app.zoom;

    app.prefDir = settingsFolder;
    platform::createFolder(app.prefFile("open"));
    app.paperText = std::make_shared<PaperText>(fulltext::selfExe(), fulltext::TextIndex::defaultPath());

    if (shot) return shotRun(app, options, load.get());

    std::string error;
    if (!loadScreenFonts(app, error)) {
        SDL_Log("%s", error.c_str());
        app.shutdown();
        return 1;
    }
    // The mark is on screen while the shelf loads.
    startSplash(app);
    if (load) {
        app.loading = baseName(options.shelf);
        render(app);
        app.finishOpen(*load);
        load.reset();
        app.loading.clear();
    }
    updateViewport(app);
    applyMinimumSize(app);
    app.refilter();

    SDL_Event event;
    bool drawn = false;
    bool statusDrawn = false;
    while (app.running) {
        bool changed = true;
        if (app.splashEnd == 0 && drawn) {
            changed = SDL_WaitEventTimeout(&event, 250) == 1;
            if (changed) {
                handle(app, event);
                while (SDL_PollEvent(&event)) handle(app, event);
            }
        } else {
            // The first frame comes without waiting; while the start-up
            // mark fades every pass draws.
            while (SDL_PollEvent(&event)) handle(app, event);
        }
        // Indexing the papers' text moves on without events.
        if (pollPaperText(app)) changed = true;
        // So do other programs writing the shelf file.
        if (app.checkShelfFile(SDL_GetTicks64())) changed = true;
        // Only events change the App; besides them, the one thing time
        // changes on screen is whether the status message still shows.
        const bool statusNow = statusShown(app, SDL_GetTicks64());
        if (changed || statusNow != statusDrawn) {
            render(app);
            drawn = true;
            statusDrawn = statusNow;
        }
    }
    app.shutdown();
    return 0;
}

}  // namespace zemlo
