// Input handling: `handle` is the one entry for window events. It sorts each
// event by kind and changes the state or calls an action; nothing is drawn
// here, the next frame shows the outcome.
//
// Keys go to the first of three modes that is open: the ":" command line,
// the field editor, the list. On the list a few ctrl letters are shortcuts
// and a handful of named keys are commands; every other key is left to
// produce its text, which goes to the search. A command key sets
// `swallowText` so that the text its key press also produces (the space that
// marks, the colon that opens the command line) is dropped; the next key
// that is not a command clears it again. In the command line and the editor
// every key clears it, so the first letter typed after F2 is not lost.
//
// Carets are byte offsets that always sit on a character boundary; text that
// arrives from the clipboard or the input method is cleaned first (broken
// UTF-8 becomes U+FFFD, control characters go), so the texts stay valid
// UTF-8 whatever is pasted.
//
// Pointer, wheel and dropped files are in input_pointer.cpp and
// app/dropactions.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/fields.h"
#include "app/platform.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/list.h"
#include "ui/menus.h"
#include "ui/input.h"

namespace zemlo {

namespace {

bool continuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// One text input with its caret, for the editing keys all three share.
struct LineEdit {
    std::string& text;
    std::size_t& caret;

    std::size_t at() const { return caret > text.size() ? text.size() : caret; }
    std::size_t before(std::size_t i) const {
        if (i == 0) return 0;
        --i;
        while (i > 0 && continuation(text[i])) --i;
        return i;
    }
    std::size_t after(std::size_t i) const {
        if (i >= text.size()) return text.size();
        ++i;
        while (i < text.size() && continuation(text[i])) ++i;
        return i;
    }
    void insert(std::string_view s) {
        const std::size_t i = at();
        text.insert(i, s);
        caret = i + s.size();
    }
    bool backspace() {
        const std::size_t i = at();
        if (i == 0) return false;
        const std::size_t from = before(i);
        text.erase(from, i - from);
        caret = from;
        return true;
    }
    bool del() {
        const std::size_t i = at();
        caret = i;
        if (i >= text.size()) return false;
        text.erase(i, after(i) - i);
        return true;
    }
    void left() { caret = before(at()); }
    void right() { caret = after(at()); }
    void home() { caret = 0; }
    void end() { caret = text.size(); }
};

// Text as it may be inserted: well-formed UTF-8 (each byte of a broken
// sequence becomes U+FFFD), line breaks as line feeds, no other control
// characters. On a one-line input line feeds and tabs become spaces.
std::string cleanText(std::string_view in, bool oneLine) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const uint8_t c = uint8_t(in[i]);
        if (c < 0x80) {
            ++i;
            if (c == '\r') {
                if (i < in.size() && in[i] == '\n') ++i;
                out += oneLine ? ' ' : '\n';
            } else if (c == '\n' || c == '\t') {
                out += oneLine ? ' ' : char(c);
            } else if (c >= 0x20 && c != 0x7F) {
                out += char(c);
            }
            continue;
        }
        // The length of a well-formed sequence starting here, or 0.
        std::size_t n = 0;
        uint8_t lo = 0x80;
        uint8_t hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;       // no overlong forms
            else if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        }
        bool ok = n > 0 && i + n <= in.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const uint8_t b = uint8_t(in[i + k]);
            ok = k == 1 ? (b >= lo && b <= hi) : continuation(char(b));
        }
        if (ok) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string clipboardText(bool oneLine) {
    char* raw = SDL_GetClipboardText();
    if (!raw) return {};
    std::string text = cleanText(raw, oneLine);
    SDL_free(raw);
    return text;
}

bool isReturn(SDL_Keycode k) { return k == SDLK_RETURN || k == SDLK_KP_ENTER; }

// The caret keys that every text input shares; other keys do nothing.
void caretKey(LineEdit edit, SDL_Keycode k) {
    switch (k) {
    case SDLK_LEFT: edit.left(); break;
    case SDLK_RIGHT: edit.right(); break;
    case SDLK_HOME: edit.home(); break;
    case SDLK_END: edit.end(); break;
    default: break;
    }
}

// Opens the ":" command line, empty, with the focus.
void openCommandLine(App& app) {
    app.cmdOpen = true;
    app.cmdPrompt = ':';
    app.cmdText.clear();
    app.cmdCaret = 0;
    app.searchFocus = false;
    SDL_StartTextInput();
}

// The first item of a menu that is not a separator, from `from` on in the
// direction `step` (+1 or -1), wrapping; -1 for a menu of separators only.
int nextItem(const Menu& m, int from, int step) {
    const int n = int(m.items.size());
    for (int k = 0; k < n; ++k) {
        const int i = ((from + step * k) % n + n) % n;
        if (!m.items[std::size_t(i)].separator()) return i;
    }
    return -1;
}

void openMenu(App& app, int index) {
    const std::vector<Menu>& all = menus();
    const int n = int(all.size());
    app.menuOpen = ((index % n) + n) % n;
    app.menuHot = nextItem(all[std::size_t(app.menuOpen)], 0, 1);
}

void closeMenu(App& app) {
    app.menuOpen = -1;
    app.menuHot = -1;
}

// The keys of an open menu: Left and Right move between the menus, Up and
// Down between the items, Return runs the highlighted item, Escape and F10
// close it. Every other key does nothing while a menu is open.
void menuKey(App& app, SDL_Keycode k) {
    const std::vector<Menu>& all = menus();
    if (app.menuOpen < 0 || app.menuOpen >= int(all.size())) return;
    const Menu& m = all[std::size_t(app.menuOpen)];
    switch (k) {
    case SDLK_LEFT:
    case SDLK_RIGHT:
        openMenu(app, app.menuOpen + (k == SDLK_LEFT ? -1 : 1));
        break;
    case SDLK_UP:
        app.menuHot = nextItem(m, app.menuHot < 0 ? int(m.items.size()) - 1 : app.menuHot - 1, -1);
        break;
    case SDLK_DOWN:
        app.menuHot = nextItem(m, app.menuHot + 1, 1);
        break;
    case SDLK_HOME:
        app.menuHot = nextItem(m, 0, 1);
        break;
    case SDLK_END:
        app.menuHot = nextItem(m, int(m.items.size()) - 1, -1);
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        const int hot = app.menuHot;
        closeMenu(app);
        if (hot >= 0 && std::size_t(hot) < m.items.size() && !m.items[std::size_t(hot)].command.empty())
            app.exCommand(m.items[std::size_t(hot)].command);
        break;
    }
    case SDLK_ESCAPE:
    case SDLK_F10:
        closeMenu(app);
        break;
    default:
        break;
    }
}

bool isAlt(SDL_Keycode k) { return k == SDLK_LALT || k == SDLK_RALT; }

}  // namespace

void handle(App& app, const SDL_Event& event) {
    if (app.onDialogEvent(event)) return;
    switch (event.type) {
    case SDL_QUIT:
        app.quit();
        break;
    case SDL_WINDOWEVENT:
        // Alt released in another window (alt tab) is not Alt alone here.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) app.altAlone = false;
        // SDL 2 has no event of its own for a change of the display scale:
        // moving to another display and a change of size are where it shows.
        if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            displayScaleChanged(app);
        break;
    case SDL_DISPLAYEVENT:
        displayScaleChanged(app);
        break;
    case SDL_KEYDOWN:
        // Alt pressed and released with nothing between opens the menus;
        // Alt held for a shortcut or a click does not.
        if (!(isAlt(event.key.keysym.sym) && event.key.repeat))
            app.altAlone = isAlt(event.key.keysym.sym) &&
                           (event.key.keysym.mod & ~(KMOD_LALT | KMOD_RALT | KMOD_NUM | KMOD_CAPS)) == 0;
        keyPressed(app, event.key.keysym);
        break;
    case SDL_KEYUP:
        if (isAlt(event.key.keysym.sym) && app.altAlone) altReleased(app);
        app.altAlone = false;
        break;
    case SDL_TEXTINPUT:
        textTyped(app, event.text.text);
        break;
    case SDL_MOUSEMOTION:
        if (app.menuOpen >= 0)
            pointerMoved(app, float(event.motion.x) * app.pixelDensity, float(event.motion.y) * app.pixelDensity);
        break;
    case SDL_MOUSEBUTTONDOWN: {
        app.altAlone = false;
        const SDL_Keymod mod = SDL_GetModState();
        buttonPressed(app, float(event.button.x) * app.pixelDensity, float(event.button.y) * app.pixelDensity,
                      (mod & (KMOD_SHIFT | KMOD_CTRL)) != 0, event.button.clicks);
        break;
    }
    case SDL_MOUSEWHEEL:
        wheelTurned(app, event.wheel.preciseY != 0.0f ? event.wheel.preciseY : float(event.wheel.y));
        break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
        // The dropped name belongs to the program, which must free it.
        if (event.drop.file) {
            const std::string path = event.drop.file;
            SDL_free(event.drop.file);
            if (event.type == SDL_DROPFILE) app.fileDropped(path);
        }
        break;
    default:
        break;
    }
}

void displayScaleChanged(App& app) {
    if (!app.window) return;
    const float s = platform::displayScale(app.window.get(), app.renderer.get());
    if (!(s > 0.0f) || std::abs(s - app.displayScale) <= 0.01f) return;
    app.displayScale = s;
    app.uiScale = s * app.zoom;
    std::string error;
    if (!loadScreenFonts(app, error)) app.report(error);
}

void altReleased(App& app) {
    // Alt alone is a way into the menus, not out of a text being typed.
    if (app.cmdOpen || app.editing) return;
    if (app.menuOpen >= 0) closeMenu(app);
    else openMenu(app, 0);
}

void keyPressed(App& app, const SDL_Keysym& keysym) {
    const SDL_Keycode k = keysym.sym;
    const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
    // AltGr arrives as ctrl and alt together on Windows; the characters it
    // types are text, not shortcuts.
    const bool ctrl = (keysym.mod & KMOD_CTRL) != 0 && (keysym.mod & KMOD_ALT) == 0;

    if (app.menuOpen >= 0) {
        // What the key types while a menu is open goes nowhere.
        app.swallowText = true;
        menuKey(app, k);
        return;
    }

    if (app.cmdOpen) {
        app.swallowText = false;
        LineEdit line{app.cmdText, app.cmdCaret};
        if (isReturn(k) || k == SDLK_ESCAPE) {
            const std::string command = app.cmdText;
            app.cmdOpen = false;
            app.cmdText.clear();
            app.cmdCaret = 0;
            app.searchFocus = true;
            if (isReturn(k)) app.exCommand(command);
        } else if (k == SDLK_BACKSPACE) {
            line.backspace();
        } else if (k == SDLK_TAB) {
            app.completePath();
        } else if (ctrl && k == SDLK_v) {
            line.insert(clipboardText(true));
        } else {
            caretKey(line, k);
        }
        return;
    }

    if (app.editing) {
        app.swallowText = false;
        LineEdit edit{app.editText, app.editCaret};
        if (isReturn(k)) {
            const bool notes = app.editField == "@notes";
            if (shift == notes) app.commitEdit();
            else edit.insert("\n");
        } else if (k == SDLK_TAB) {
            const std::string key = app.editKey;
            const Entry* entry = std::as_const(app.shelf).find(key);
            const std::string next = entry ? fields::next(*entry, app.editField) : std::string("author");
            app.commitEdit();
            // The next field belongs to the same entry; when the commit moved
            // it out of the list the editor stays closed.
            if (app.currentKey() == key) app.beginEdit(next);
        } else if (k == SDLK_ESCAPE) {
            app.editing = false;
            app.dropStep();
        } else if (k == SDLK_BACKSPACE) {
            edit.backspace();
        } else if (k == SDLK_DELETE) {
            edit.del();
        } else if (ctrl && k == SDLK_v) {
            edit.insert(clipboardText(false));
        } else {
            caretKey(edit, k);
        }
        return;
    }

    if (app.showHelp && (k == SDLK_ESCAPE || k == SDLK_F1)) {
        app.showHelp = false;
        return;
    }

    if (ctrl && k >= SDLK_a && k <= SDLK_z) {
        switch (k) {
        case SDLK_a:
            app.marks.clear();
            for (std::size_t pos : app.visible) app.marks.push_back(app.shelf.entries[pos].key);
            app.report(std::to_string(app.marks.size()) + " marked");
            return;
        case SDLK_c: app.copyKeys(shift); return;
        case SDLK_d: app.exCommand("attach"); return;
        case SDLK_e: app.exCommand("export"); return;
        case SDLK_i: app.exCommand("import"); return;
        case SDLK_l:
            app.search.clear();
            app.searchCaret = 0;
            app.searchFocus = true;
            app.refilter();
            return;
        case SDLK_n: app.exCommand(shift ? "entry" : "new"); return;
        case SDLK_o: app.exCommand(shift ? "doi" : "open"); return;
        case SDLK_p: app.exCommand("pdf"); return;
        case SDLK_q: app.exCommand("quit"); return;
        case SDLK_r: app.toggleRead(); return;
        case SDLK_s: app.exCommand(shift ? "saveas" : "save"); return;
        case SDLK_t: app.exCommand("tag"); return;
        case SDLK_y: app.doRedo(); return;
        case SDLK_z:
            // ctrl shift Z is the way into and out of zen mode, as the help,
            // the view menu and the zen hint say; redo is ctrl Y.
            if (shift) app.exCommand("set zen!");
            else app.doUndo();
            return;
        default: break;  // other ctrl letters are plain keys below
        }
    }

    app.swallowText = true;
    switch (k) {
    case SDLK_F10:
        openMenu(app, 0);
        break;
    case SDLK_F1:
        app.showHelp = !app.showHelp;
        app.helpCommands = false;
        break;
    case SDLK_F2:
        app.beginEdit(shift ? "@notes" : "title");
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        app.openDoc(app.currentKey());
        break;
    case SDLK_UP:
    case SDLK_DOWN:
        moveCursor(app, k == SDLK_UP ? -1 : 1);
        app.searchFocus = false;
        break;
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN: {
        const int fit = frame::rowsFit(float(app.pixelH), {app.menuH, app.statusH, app.searchH, app.headerH, app.rowH});
        moveCursor(app, k == SDLK_PAGEUP ? -fit : fit);
        break;
    }
    case SDLK_HOME:
    case SDLK_END:
        if (app.searchFocus) {
            caretKey(LineEdit{app.search, app.searchCaret}, k);
            app.swallowText = false;
            break;
        }
        app.cursor = k == SDLK_HOME || app.visible.empty() ? 0 : app.visible.size() - 1;
        app.clampScroll();
        break;
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (app.searchFocus) caretKey(LineEdit{app.search, app.searchCaret}, k);
        app.swallowText = false;
        break;
    case SDLK_BACKSPACE:
        if (app.searchFocus && LineEdit{app.search, app.searchCaret}.backspace()) app.refilter();
        break;
    case SDLK_ESCAPE:
        if (!app.marks.empty()) {
            app.marks.clear();
            app.report("unmarked");
        } else if (!app.query.collection.empty() || !app.query.tags.empty() || app.query.unreadOnly ||
                   app.query.withPaper || app.query.withoutPaper) {
            app.query = Query{};
            app.refilter();
            app.report("filters cleared");
        } else if (!app.search.empty()) {
            app.search.clear();
            app.searchCaret = 0;
            app.refilter();
        } else {
            app.searchFocus = true;
        }
        break;
    case SDLK_SPACE:
        if (app.searchFocus) {
            app.swallowText = false;
        } else if (const std::string key = app.currentKey(); !key.empty()) {
            const auto it = std::find(app.marks.begin(), app.marks.end(), key);
            if (it != app.marks.end()) app.marks.erase(it);
            else app.marks.push_back(key);
            moveCursor(app, 1);
        }
        break;
    case SDLK_SLASH:
        if (app.searchFocus) app.swallowText = false;
        else app.searchFocus = true;
        break;
    case SDLK_SEMICOLON:
    case SDLK_COLON:
        // The colon: shift ; on most layouts, a key of its own on some. In
        // the search bar it arrives as text (textTyped), whatever key typed it.
        if (app.searchFocus || (k == SDLK_SEMICOLON && !shift)) {
            app.swallowText = false;
            break;
        }
        openCommandLine(app);
        break;
    case SDLK_DELETE:
        // In a search being typed, Delete edits the search as in any text
        // box; the entries are deleted only from the list.
        if (app.searchFocus && !app.search.empty()) {
            if (LineEdit{app.search, app.searchCaret}.del()) app.refilter();
            app.swallowText = false;
        } else {
            app.deleteTargets();
        }
        break;
    default:
        app.swallowText = false;
        break;
    }
}

void textTyped(App& app, std::string_view typed) {
    if (app.swallowText) {
        app.swallowText = false;
        return;
    }
    if (app.menuOpen >= 0) return;
    if (app.cmdOpen) {
        LineEdit{app.cmdText, app.cmdCaret}.insert(cleanText(typed, true));
    } else if (app.editing) {
        LineEdit{app.editText, app.editCaret}.insert(cleanText(typed, false));
    } else {
        const std::string text = cleanText(typed, true);
        if (text.empty()) return;
        // ":" typed into an empty search opens the command line, on any
        // layout; in a search with text it is searched for (Thanh:TB18).
        if (text == ":" && app.search.empty()) {
            openCommandLine(app);
            return;
        }
        app.searchFocus = true;
        LineEdit{app.search, app.searchCaret}.insert(text);
        app.refilter();
    }
}

}  // namespace zemlo
