// The application state of the window run: the open shelf and its path, the
// settings, the screen's text engine and SDL handles, what the reference list
// shows (query, order, cursor, marks, search), the three text inputs, the
// status message, the undo history and the start-up mark's timing. The
// window run owns exactly one App; drawing reads it, input and actions change
// it. Members are defined where their work is done: app.cpp (selection and
// reporting), shelfio.cpp (opening and saving), ui/frame.cpp (layout and
// drawing primitives), windowrun.cpp (the stop order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "app/config.h"
#include "app/sdlwrap.h"
#include "library/shelf.h"
#include "text/textengine.h"
#include "ui/fonts.h"
#include "ui/theme.h"

namespace zemlo {

// One row of the sidebar.
struct SideRow {
    enum Kind : int {
        HeadingRow = 0,  // a section title, not selectable
        EverythingRow = 1,
        UnreadRow = 2,
        NoPaperRow = 3,
        CollectionRow = 4,
        TagRow = 5,
    };
    int kind = HeadingRow;
    std::string label;
    int count = 0;  // 0 for headings
};

class App {
public:
    // One undoable change: the shelf text before and after it and, for
    // changes that add or remove papers, copies of all papers before and after.
    struct Step {
        std::string before;
        std::string after;
        bool withDocs = false;
        std::vector<Doc> docsBefore;
        std::vector<Doc> docsAfter;
        std::string label;
    };

    App() = default;
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Shelf shelf;
    std::string shelfPath;
    Config config;
    TextEngine textEngine;
    sdl::Window window;
    sdl::Renderer renderer;
    std::string prefDir;  // ends in a separator; empty when SDL names none

    int pixelW = 1340;
    int pixelH = 840;
    float displayScale = 1.0f;
    float zoom = 1.0f;
    float uiScale = 1.0f;
    float pixelDensity = 1.0f;
    float menuH = 0, statusH = 0, searchH = 0, headerH = 0, rowH = 0;

    Query query;
    Sort sort = Sort::Added;
    bool reverse = true;
    std::vector<std::size_t> visible;  // positions into shelf.entries
    std::size_t cursor = 0;            // index into visible
    float scroll = 0;
    std::vector<std::string> marks;  // keys, in marking order
    std::vector<SideRow> sideRows;

    std::string search;
    std::size_t searchCaret = 0;
    bool searchFocus = true;

    bool editing = false;
    std::string editKey;
    std::string editField;  // a field name, "@notes" or "@type"
    std::string editText;
    std::size_t editCaret = 0;

    bool cmdOpen = false;
    char cmdPrompt = ':';
    std::string cmdText;
    std::size_t cmdCaret = 0;

    int menuOpen = -1;
    int menuHot = -1;
    bool showHelp = false;
    bool swallowText = false;

    std::string status;
    uint64_t statusAt = 0;

    std::vector<Step> undoStack;  // newest last
    std::vector<Step> redoStack;
    std::string pendingText;
    std::vector<Doc> pendingDocs;
    bool stepOpen = false;

    std::vector<SDL_Vertex> glyphVerts;
    std::vector<int> glyphIndices;

    std::vector<RuneParticle> runes;
    bool runic = false;
    std::size_t runeGlyphs = 0;
    uint64_t splashStart = 0;
    uint64_t splashEnd = 0;  // 0: no splash running

    bool running = true;

    // Selection (app.cpp).
    std::string currentKey() const;
    void selectKey(const std::string& key);
    std::vector<std::string> targets() const;
    void refilter();
    std::string prefFile(const char* name) const;
    // Sets `status` to the message and `statusAt` to the current tick count.
    void report(std::string message);

    // Opening and saving (shelfio.cpp).
    bool confirmDiscard();
    void doOpen(const std::string& path);
    void doSave(const std::string& path);

    // Layout and drawing primitives (ui/frame.cpp).
    void render();
    void updateViewport();
    float listW() const;
    void clampScroll();
    void fillRect(float x, float y, float w, float h, Color color, float alpha);
    void drawGlyphs(FaceSlot slot, const ShapedLine& line, float x, float baseline, Color color,
                    float alpha, float clipLeft, float clipRight);
    void drawString(float x, float baseline, std::string_view text, Color color, float alpha);
    float drawClipped(FaceSlot slot, float x, float baseline, float maxWidth, std::string_view text,
                      Color color);
    std::vector<std::string> wrapText(FaceSlot slot, std::string_view text, float maxWidth);
    void flushGlyphs();

    // The panes and layers that render draws, in its order.
    void drawSidebar();
    void drawList();
    void drawDetail();
    void drawSearchBar();
    void drawMenuBar();
    void drawStatus();
    void drawMenuPanel();
    void drawHelp();
    void drawSplash();

    // The stop order of the window run (windowrun.cpp).
    void shutdown();

    // --- steps: begin (edit steps, undo, window commands: app/steps.cpp, app/commands.cpp)
    // --- steps: end

    // --- files: begin (file actions and dialogs: app/fileactions.cpp, app/dialogs.cpp)
    // --- files: end

    // --- panes: begin (list, detail, sidebar, search bar, status: ui/list.cpp, ui/detail.cpp, ui/sidebar.cpp)
    // --- panes: end

    // --- menus: begin (menus, help, splash: ui/menus.cpp, ui/help.cpp, ui/splash.cpp)
    // --- menus: end

    // --- input: begin (input handling: ui/input.cpp)
    // --- input: end
};

}  // namespace zemlo
