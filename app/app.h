// The application state of the window run: the open shelf and its path, the
// settings, the screen's text engine and SDL handles, what the reference list
// shows (query, order, cursor, marks, search), the three text inputs, the
// status message, the undo history and the start-up mark's timing. The
// window run owns exactly one App; drawing (ui/) reads it, input and actions
// change it. Members are defined where their work is done: app.cpp
// (selection, reporting and the stop order), shelfio.cpp (opening and
// saving), steps.cpp, commands.cpp, fileactions.cpp and dropactions.cpp (the
// actions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "app/config.h"
#include "app/runeparticle.h"
#include "app/shelfwatch.h"
#include "base/color.h"
#include "text/sdlwrap.h"
#include "library/shelf.h"
#include "text/textengine.h"

namespace zemlo {

class PaperText;
class ShelfLoad;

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
    // One undoable change: the entries and collections it touched, before
    // and after, and, for changes that add or remove papers, all papers
    // before and after (their bytes shared with the shelf and other steps).
    // `state` names the state the step leads to, so the history can tell
    // when undo and redo come back to the state last saved.
    struct Step {
        ShelfChange change;
        bool withDocs = false;
        std::vector<Doc> docsBefore;
        std::vector<Doc> docsAfter;
        std::string label;
        uint64_t state = 0;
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
    // Search inside the papers (app/papertext.h): made by the window run;
    // without it a search beginning with "/" is an ordinary one.
    std::shared_ptr<PaperText> paperText;

    bool editing = false;
    std::string editKey;
    std::string editField;  // a field name, "@notes" or "@type"
    std::string editText;
    std::size_t editCaret = 0;
    // The editor holds the stored source rather than its readable text, for
    // a value whose markup the readable text would lose.
    bool editSource = false;

    bool cmdOpen = false;
    char cmdPrompt = ':';
    std::string cmdText;
    std::size_t cmdCaret = 0;

    int menuOpen = -1;
    int menuHot = -1;
    // Alt is down and nothing else was pressed since: its release opens
    // the menus.
    bool altAlone = false;
    bool showHelp = false;
    bool helpCommands = false;  // the help shows the ":" commands, not the keys
    bool swallowText = false;

    std::string status;
    uint64_t statusAt = 0;
    // The name of the shelf file being opened at start: until it is read,
    // the window says so instead of showing an empty shelf.
    std::string loading;
    // Long work shows its progress on the status line after this long.
    uint64_t progressAfterMs = 333;

    std::vector<Step> undoStack;  // newest last
    std::vector<Step> redoStack;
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
    // The question before unsaved changes are lost; with offerSave (before
    // quitting) saving first is one of the answers. Keep when nobody can be
    // asked (no window, a headless driver).
    enum class Unsaved { Keep, Discard, Save };
    Unsaved askUnsaved(bool offerSave);
    // True when the shelf has no unsaved changes or the user lets them go.
    bool confirmDiscard();
    // Quitting: at once when nothing is unsaved; otherwise as the user
    // answers: save and quit, quit without saving, or keep editing.
    void quit();
    // Saves to `path` (empty: where the shelf came from, or a name asked
    // for) and quits once the save succeeded.
    void saveAndQuit(const std::string& path);
    void doOpen(const std::string& path);
    // doOpen of a load already started: waits for it, showing how far it
    // is, and takes its shelf.
    void finishOpen(ShelfLoad& load);
    void doSave(const std::string& path);
    // The shelf file as last read or written, and the main loop's look at
    // it: takes in what another program wrote there, as one step, and says
    // so; true when the window should be drawn again (shelfwatch.cpp).
    ShelfWatch shelfFile;
    bool checkShelfFile(uint64_t now);

    // Keeps the cursor's row in view of the list (app.cpp).
    void clampScroll();
    // The stop order of the window run (app.cpp).
    void shutdown();
    // Draws one frame of the window; set by the window run, empty without a
    // window. Long work (Progress) redraws through it.
    std::function<void(App&)> redraw;

    // Edit steps and undo (steps.cpp). Every change to the shelf is
    // beginStep, the change, endStep with a label. beginStep while a step is
    // open joins it, only taking the papers when withDocs and it lacks them.
    void beginStep(bool withDocs);
    void endStep(const std::string& label, bool withDocs);
    // Drops an open step without recording it (the field editor cancelled).
    void dropStep();
    // Empties both lists and takes the shelf as it is for the saved state
    // (a new or opened shelf).
    void clearHistory();
    // The shelf as it is now is what was saved.
    void markSaved();
    // The title and the kept exports are not part of the history: whether
    // they differ from what was saved.
    bool changedOutsideHistory() const;
    // Takes the step back (`undo`) or makes it again, keeping the title;
    // the papers become the step's when it has them. False (and a status
    // message) when the shelf does not hold the step's other side.
    bool applyStep(const Step& step, bool undo);
    void doUndo();
    void doRedo();
    // The field editor on the current entry: a field name, "@notes" or "@type".
    void beginEdit(const std::string& field);
    void commitEdit();

    // Window commands and the actions they share with keys (commands.cpp).
    void exCommand(const std::string& text);
    void copyKeys(bool cite);
    void toggleRead();
    void addTag(const std::string& tag);
    void deleteTargets();
    // Opens the command line holding `text`, caret at its end.
    void prefill(const std::string& text);
    // Whether the open step captured the papers: a step begun without them
    // takes them when an action that removes papers joins it.
    bool pendingWithDocs = false;
    // The state the shelf is in as the history names it: the newest undo
    // step's, or `baseState` with no step to undo; the state and the title
    // when the shelf was last saved, opened or made new.
    uint64_t stateId() const { return undoStack.empty() ? baseState : undoStack.back().state; }
    uint64_t lastState = 0;
    uint64_t baseState = 0;
    uint64_t savedState = 0;
    std::string savedTitle;
    std::vector<KeptExport> savedKept;

    // A file-type filter of the dialogs: a name and a pattern ("zeshelf", "*").
    struct FileFilter {
        const char* name;
        const char* pattern;
    };
    // Shows the open (save false) or save dialog for a request of this kind
    // ("open", "save", "import", "export", "exportsel", "pdf", "attach",
    // "extract") and returns at once; the answer arrives as an event for
    // onDialogEvent. Without a dialog program the ":" command line is opened
    // instead, prefilled with the command and the current folder.
    void askForFile(const std::string& kind, bool save, const FileFilter* filters, int count);
    // The same with the dialog and filters that belong to the kind.
    void askForFile(const std::string& kind);
    // Acts on a dialog's answer; an empty path (cancelled or failed) does nothing.
    void dialogDone(const std::string& kind, const std::string& path);
    // Handles a dialog answer handed over by the dialog thread; false (and
    // nothing done) for any other event. Call it from handle for every event.
    bool onDialogEvent(const SDL_Event& event);
    // Tab on the command line: completes the file or folder name of the
    // command's argument, or lists the choices on the status line.
    void completePath();
    // The file commands of the ":" line: "w", "save", "saveas", "e", "open",
    // "import", "export", "pdf", "print", "attach", "opendoc", "doi",
    // "detach", "extract", "cited", "keep", "unkeep". Runs `word` with its
    // argument and returns true, or
    // returns false when `word` is not one of them. "attach", "extract" and
    // "export selection" followed by a path act on that path as the dialog's
    // answer would (the command-line stand-in for the dialogs uses this).
    bool fileCommand(const std::string& word, const std::string& arg);

    void importBib(const std::string& path);
    void exportBib(const std::string& path, bool selection);
    void exportPdf(const std::string& path);
    void openDoc(const std::string& key);
    // "doi": opens the current entry's DOI (or its http link) in the browser.
    void openLink();
    // "detach": removes the current entry's last paper as one step.
    void detachPaper();
    // "cited <document> <out>": writes the entries the document cites
    // (exchangeactions.cpp, as the following two).
    void exportCited(const std::string& arg);
    // "keep": lists the kept exports; "keep <file> [collection <name> |
    // tag <name>]" adds one and writes it.
    void keepExport(const std::string& arg);
    // "unkeep <file>": stops keeping that export.
    void unkeepExport(const std::string& arg);

    // A file dropped on the window (dropactions.cpp): a shelf is opened, a
    // bibliography imported, a PDF filed.
    void fileDropped(const std::string& path);
    // A PDF becomes a new entry filled from its metadata, or is attached to
    // the entry that already has its DOI.
    void addPaper(const std::string& path);
};

}  // namespace zemlo
