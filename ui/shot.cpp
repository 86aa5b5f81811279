// The --shot run: the window is sized to the picture, the shelf opened, the
// --do script run, and two frames drawn (the first fills the caches); the
// second is read back from the render target as RGBA bytes and written as
// a PNG. The stop order runs at the end whatever happened, so the settings
// are written like after a window session.
//
// Script pieces other than "search" and "cursor" go to the window commands,
// undo and redo; while the App offers none of these, such pieces do nothing
// and report nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/papertext.h"
#include "app/shelfload.h"
#include "app/platform.h"
#include "ui/windowrun.h"
#include "ui/fonts.h"
#include "codec/png.h"
#include "ui/frame.h"

namespace zemlo {

namespace {

// Runs a piece that is neither a search nor a cursor move; true when it
// went to the window commands and so has a status to report.
template <class A>
bool scriptCommand(A& app, const std::string& piece) {
    if (piece == "undo" || piece == "redo") {
        if constexpr (requires { app.doUndo(); app.doRedo(); }) {
            if (piece == "undo") app.doUndo();
            else app.doRedo();
        }
        return false;
    }
    if constexpr (requires { app.exCommand(piece); }) {
        app.exCommand(piece);
        if constexpr (requires { app.commitEdit(); }) {
            if (app.editing) app.commitEdit();
        }
        return true;
    } else {
        return false;
    }
}

void sizeWindow(App& app, int width, int height) {
    SDL_SetWindowSize(app.window.get(), width, height);
    platform::syncWindow(app.window.get(), width, height);
}

// Renders the current frame's pixels into `out`, tightly packed RGBA rows.
bool readFrame(App& app, int& width, int& height, std::vector<uint8_t>& out) {
    if (SDL_GetRendererOutputSize(app.renderer.get(), &width, &height) != 0) return false;
    if (width <= 0 || height <= 0) {
        SDL_SetError("the frame is empty");
        return false;
    }
    out.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    return SDL_RenderReadPixels(app.renderer.get(), nullptr, SDL_PIXELFORMAT_RGBA32, out.data(),
                                width * 4) == 0;
}

}  // namespace

void runScript(App& app, const std::string& script, std::FILE* report) {
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = script.find(';', start);
        if (end == std::string::npos) end = script.size();
        std::string_view piece = std::string_view(script).substr(start, end - start);
        start = end + 1;
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        if (piece.empty()) continue;

        const std::string text(piece);
        if (piece.starts_with("search ")) {
            app.search = text.substr(7);
            app.searchCaret = app.search.size();
            app.refilter();
            // A search of the papers is counted once it has answered.
            finishPaperText(app);
            std::fprintf(report, ": %-24s -> %zu shown\n", text.c_str(), app.visible.size());
        } else if (piece.starts_with("cursor ")) {
            app.cursor = std::size_t(std::int64_t(leadingInt(piece.substr(7))));
            app.clampScroll();
        } else if (scriptCommand(app, text)) {
            std::fprintf(report, ": %-24s -> %s\n", text.c_str(), app.status.c_str());
        }
    }
}

int shotRun(App& app, const WindowOptions& options, ShelfLoad* load) {
    std::string error;
    if (!loadScreenFonts(app, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        app.shutdown();
        return 1;
    }
    const int width = std::max(200, options.shotWidth);
    const int height = std::max(200, options.shotHeight);
    sizeWindow(app, width, height);
    updateViewport(app);

    bool opened = true;
    if (!options.shelf.empty()) {
        if (load)
            app.finishOpen(*load);
        else
            app.doOpen(options.shelf);
        // A shelf that will not open leaves its message on the status line
        // of the picture; the run still fails so that scripts notice.
        if (app.shelfPath != options.shelf) {
            opened = false;
            std::fprintf(stderr, "%s\n", app.status.c_str());
        }
    }
    finishPaperText(app);
    if (!options.script.empty()) runScript(app, options.script, stderr);

    sizeWindow(app, width, height);
    if (!loadScreenFonts(app, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        app.shutdown();
        return 1;
    }
    app.refilter();
    // The picture shows what a search of the papers found, as it shows the
    // papers indexed: a search the script or the refilter started is waited
    // for.
    finishPaperText(app);
    app.splashEnd = 0;
    if (options.splashShot) {
        app.splashStart = SDL_GetTicks64();
        app.splashEnd = app.splashStart + 100000;
        SDL_Delay(700);
    }
    render(app);
    render(app);

    int outW = 0;
    int outH = 0;
    std::vector<uint8_t> pixels;
    if (!readFrame(app, outW, outH, pixels)) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        app.shutdown();
        return 1;
    }
    const bool written = png::write(options.shotPath, outW, outH, pixels.data(), error);
    if (written) std::printf("wrote %s (%dx%d)\n", options.shotPath.c_str(), outW, outH);
    else std::fprintf(stderr, "%s\n", error.c_str());
    app.shutdown();
    return written && opened ? 0 : 1;
}

}  // namespace zemlo
