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
// input_drop.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/platform.h"
#include "ui/fonts.h"
#include "ui/frame.h"

namespace zemlo {

namespace {

// The fields Tab walks through in the field editor, in order; it wraps, and
// a field not listed continues with the first.
constexpr std::array<std::string_view, 17> kCommonFields = {
    "author", "title", "year",   "journal", "booktitle",   "publisher", "volume",   "number", "pages",
    "doi",    "url",   "editor", "school",  "institution", "abstract",  "keywords", "note"};

std::string nextCommonField(std::string_view field) {
    for (std::size_t i = 0; i < kCommonFields.size(); ++i)
        if (kCommonFields[i] == field) return std::string(kCommonFields[(i + 1) % kCommonFields.size()]);
    return std::string(kCommonFields[0]);
}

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

}  // namespace

void App::handle(const SDL_Event& event) {
    if (onDialogEvent(event)) return;
    switch (event.type) {
    case SDL_QUIT:
        if (confirmDiscard()) running = false;
        break;
    case SDL_WINDOWEVENT:
        // SDL 2 has no event of its own for a change of the display scale:
        // moving to another display and a change of size are where it shows.
        if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            displayScaleChanged();
        break;
    case SDL_DISPLAYEVENT:
        displayScaleChanged();
        break;
    case SDL_KEYDOWN:
        keyPressed(event.key.keysym);
        break;
    case SDL_TEXTINPUT:
        textTyped(event.text.text);
        break;
    case SDL_MOUSEMOTION:
        if (menuOpen >= 0)
            pointerMoved(float(event.motion.x) * pixelDensity, float(event.motion.y) * pixelDensity);
        break;
    case SDL_MOUSEBUTTONDOWN: {
        const SDL_Keymod mod = SDL_GetModState();
        buttonPressed(float(event.button.x) * pixelDensity, float(event.button.y) * pixelDensity,
                      (mod & (KMOD_SHIFT | KMOD_CTRL)) != 0, event.button.clicks);
        break;
    }
    case SDL_MOUSEWHEEL:
        wheelTurned(event.wheel.preciseY != 0.0f ? event.wheel.preciseY : float(event.wheel.y));
        break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
        // The dropped name belongs to the program, which must free it.
        if (event.drop.file) {
            const std::string path = event.drop.file;
            SDL_free(event.drop.file);
            if (event.type == SDL_DROPFILE) fileDropped(path);
        }
        break;
    default:
        break;
    }
}

void App::displayScaleChanged() {
    if (!window) return;
    const float s = platform::displayScale(window.get(), renderer.get());
    if (!(s > 0.0f) || std::abs(s - displayScale) <= 0.01f) return;
    displayScale = s;
    uiScale = s * zoom;
    std::string error;
    if (!loadScreenFonts(*this, error)) report(error);
}

void App::keyPressed(const SDL_Keysym& keysym) {
    const SDL_Keycode k = keysym.sym;
    const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
    // AltGr arrives as ctrl and alt together on Windows; the characters it
    // types are text, not shortcuts.
    const bool ctrl = (keysym.mod & KMOD_CTRL) != 0 && (keysym.mod & KMOD_ALT) == 0;

    if (cmdOpen) {
        swallowText = false;
        LineEdit line{cmdText, cmdCaret};
        if (isReturn(k) || k == SDLK_ESCAPE) {
            const std::string command = cmdText;
            cmdOpen = false;
            cmdText.clear();
            cmdCaret = 0;
            searchFocus = true;
            if (isReturn(k)) exCommand(command);
        } else if (k == SDLK_BACKSPACE) {
            line.backspace();
        } else if (k == SDLK_TAB) {
            completePath();
        } else if (ctrl && k == SDLK_v) {
            line.insert(clipboardText(true));
        } else {
            caretKey(line, k);
        }
        return;
    }

    if (editing) {
        swallowText = false;
        LineEdit edit{editText, editCaret};
        if (isReturn(k)) {
            const bool notes = editField == "@notes";
            if (shift == notes) commitEdit();
            else edit.insert("\n");
        } else if (k == SDLK_TAB) {
            const std::string key = editKey;
            const std::string next = nextCommonField(editField);
            commitEdit();
            // The next field belongs to the same entry; when the commit moved
            // it out of the list the editor stays closed.
            if (currentKey() == key) beginEdit(next);
        } else if (k == SDLK_ESCAPE) {
            editing = false;
            dropStep();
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

    if (showHelp && (k == SDLK_ESCAPE || k == SDLK_F1)) {
        showHelp = false;
        return;
    }

    if (ctrl && k >= SDLK_a && k <= SDLK_z) {
        switch (k) {
        case SDLK_a:
            marks.clear();
            for (std::size_t pos : visible) marks.push_back(shelf.entries[pos].key);
            report(std::to_string(marks.size()) + " marked");
            return;
        case SDLK_c: copyKeys(shift); return;
        case SDLK_d: exCommand("attach"); return;
        case SDLK_e: exCommand("export"); return;
        case SDLK_i: exCommand("import"); return;
        case SDLK_l:
            search.clear();
            searchCaret = 0;
            searchFocus = true;
            refilter();
            return;
        case SDLK_n: exCommand(shift ? "entry" : "new"); return;
        case SDLK_o: exCommand(shift ? "doi" : "open"); return;
        case SDLK_p: exCommand("pdf"); return;
        case SDLK_q: exCommand("quit"); return;
        case SDLK_r: toggleRead(); return;
        case SDLK_s: exCommand(shift ? "saveas" : "save"); return;
        case SDLK_t: exCommand("tag"); return;
        case SDLK_y: doRedo(); return;
        case SDLK_z:
            // ctrl shift Z is the way into and out of zen mode, as the help,
            // the view menu and the zen hint say; redo is ctrl Y.
            if (shift) exCommand("set zen!");
            else doUndo();
            return;
        default: break;  // other ctrl letters are plain keys below
        }
    }

    swallowText = true;
    switch (k) {
    case SDLK_F1:
        showHelp = !showHelp;
        helpCommands = false;
        break;
    case SDLK_F2:
        beginEdit(shift ? "@notes" : "title");
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        openDoc(currentKey());
        break;
    case SDLK_UP:
    case SDLK_DOWN:
        moveCursor(k == SDLK_UP ? -1 : 1);
        searchFocus = false;
        break;
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN: {
        const int fit = frame::rowsFit(float(pixelH), {menuH, statusH, searchH, headerH, rowH});
        moveCursor(k == SDLK_PAGEUP ? -fit : fit);
        break;
    }
    case SDLK_HOME:
    case SDLK_END:
        if (searchFocus) {
            caretKey(LineEdit{search, searchCaret}, k);
            swallowText = false;
            break;
        }
        cursor = k == SDLK_HOME || visible.empty() ? 0 : visible.size() - 1;
        clampScroll();
        break;
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (searchFocus) caretKey(LineEdit{search, searchCaret}, k);
        swallowText = false;
        break;
    case SDLK_BACKSPACE:
        if (searchFocus && LineEdit{search, searchCaret}.backspace()) refilter();
        break;
    case SDLK_ESCAPE:
        if (menuOpen >= 0) {
            menuOpen = -1;
            menuHot = -1;
        } else if (!marks.empty()) {
            marks.clear();
            report("unmarked");
        } else if (!query.collection.empty() || !query.tags.empty() || query.unreadOnly ||
                   query.withPaper || query.withoutPaper) {
            query = Query{};
            refilter();
            report("filters cleared");
        } else if (!search.empty()) {
            search.clear();
            searchCaret = 0;
            refilter();
        } else {
            searchFocus = true;
        }
        break;
    case SDLK_SPACE:
        if (searchFocus) {
            swallowText = false;
        } else if (const std::string key = currentKey(); !key.empty()) {
            const auto it = std::find(marks.begin(), marks.end(), key);
            if (it != marks.end()) marks.erase(it);
            else marks.push_back(key);
            moveCursor(1);
        }
        break;
    case SDLK_SLASH:
        if (searchFocus) swallowText = false;
        else searchFocus = true;
        break;
    case SDLK_SEMICOLON:
    case SDLK_COLON:
        // The colon: shift ; on most layouts, a key of its own on some.
        if (searchFocus || (k == SDLK_SEMICOLON && !shift)) {
            swallowText = false;
            break;
        }
        cmdOpen = true;
        cmdPrompt = ':';
        cmdText.clear();
        cmdCaret = 0;
        searchFocus = false;
        SDL_StartTextInput();
        break;
    case SDLK_DELETE:
        // In a search being typed, Delete edits the search as in any text
        // box; the entries are deleted only from the list.
        if (searchFocus && !search.empty()) {
            if (LineEdit{search, searchCaret}.del()) refilter();
            swallowText = false;
        } else {
            deleteTargets();
        }
        break;
    default:
        swallowText = false;
        break;
    }
}

void App::textTyped(std::string_view typed) {
    if (swallowText) {
        swallowText = false;
        return;
    }
    if (cmdOpen) {
        LineEdit{cmdText, cmdCaret}.insert(cleanText(typed, true));
    } else if (editing) {
        LineEdit{editText, editCaret}.insert(cleanText(typed, false));
    } else {
        const std::string text = cleanText(typed, true);
        if (text.empty()) return;
        searchFocus = true;
        LineEdit{search, searchCaret}.insert(text);
        refilter();
    }
}

}  // namespace zemlo
