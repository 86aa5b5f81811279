// Opening a shelf file in place of the current shelf, saving the shelf, and
// the question asked before unsaved changes are thrown away. Opening loads
// into a separate Shelf first, so a file that fails to load leaves the open
// shelf, its path and its history untouched; it loads on a thread of its
// own while this one keeps the window drawn, with how far it is on the
// status line once it takes long. Every outcome is reported on the status
// line.
//
// Saving holds the shelf's lock from the look at the file to the end of the
// write, so no other writer of this program comes between: what another
// program wrote since the window read the file is merged in first
// (shelfwatch.cpp), and the file written becomes the version the window
// holds.
#include "app/app.h"
#include "app/foldin.h"
#include "app/progress.h"
#include "app/shelfload.h"
#include "app/platform.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/files.h"
#include "base/shelflock.h"
#include "base/text.h"
#include "library/kept.h"

namespace zemlo {

namespace {

// A message box needs a video driver that puts something in front of the
// user; with none running, or with a headless one, nobody could answer.
// How often the window is drawn while a shelf opens (Progress draws at most
// this often anyway).
constexpr int kOpeningFrameMs = 20;

bool canAsk() { return platform::videoShown(); }

}  // namespace

App::Unsaved App::askUnsaved(bool offerSave) {
    if (!canAsk()) return Unsaved::Keep;

    const std::string text =
        (shelfPath.empty() ? std::string("This shelf") : baseName(shelfPath)) + " has unsaved changes.";
    // Before quitting, Return saves and quits and Escape goes back: nothing
    // is lost by a key pressed out of habit. Elsewhere Return keeps editing.
    const SDL_MessageBoxButtonData quitButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, int(Unsaved::Save), "save and quit"},
        {0, int(Unsaved::Discard), "quit without saving"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, int(Unsaved::Keep), "keep editing"},
    };
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, int(Unsaved::Keep), "keep editing"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, int(Unsaved::Discard), "discard changes"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = window.get();
    box.title = "zemlo cite";
    box.message = text.c_str();
    box.numbuttons = offerSave ? 3 : 2;
    box.buttons = offerSave ? quitButtons : buttons;

    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return Unsaved::Keep;
    if (chosen == int(Unsaved::Save)) return Unsaved::Save;
    return chosen == int(Unsaved::Discard) ? Unsaved::Discard : Unsaved::Keep;
}

bool App::confirmDiscard() { return !shelf.dirty || askUnsaved(false) == Unsaved::Discard; }

void App::quit() {
    if (!shelf.dirty) {
        running = false;
        return;
    }
    switch (askUnsaved(true)) {
    case Unsaved::Discard: running = false; break;
    case Unsaved::Save: saveAndQuit(std::string()); break;
    case Unsaved::Keep: break;
    }
}

void App::saveAndQuit(const std::string& path) {
    const std::string target = path.empty() ? shelfPath : path;
    if (target.empty()) {
        // A shelf never saved asks for its name first; the answer saves and
        // quits (dialogDone).
        askForFile("savequit");
        return;
    }
    doSave(target);
    if (!shelf.dirty) running = false;
}

void App::doOpen(const std::string& path) {
    ShelfLoad load(path);
    finishOpen(load);
}

void App::finishOpen(ShelfLoad& load) {
    {
        Progress progress(*this, "opening " + baseName(load.path()), false);
        // Until the text is being read there is no total: 0 of 1.
        do {
            progress.step(load.done(), std::max<std::size_t>(1, load.total()));
        } while (!load.wait(kOpeningFrameMs));
    }
    if (!load.ok) {
        report(load.error);
        return;
    }
    const std::string& path = load.path();
    shelf = std::move(load.shelf);
    shelfPath = path;
    std::vector<std::string> warnings;
    checkKept(shelf, path, warnings);
    shelfFile.watch(path, std::move(load.version));
    marks.clear();
    editing = false;

    if (shelf.title.empty()) shelf.title = stem(path);
    query = Query{};
    search.clear();
    searchCaret = 0;
    cursor = 0;
    scroll = 0;
    refilter();
    shelf.dirty = false;
    // A step or an edit still open belongs to the shelf that was replaced.
    clearHistory();

    std::string message = "opened " + baseName(path) + " -- " + counted(shelf.entries.size(), "reference", "references");
    for (const std::string& w : warnings) message += " -- " + w;
    if (std::string copies = conflictedCopiesNote(path); !copies.empty()) message += " -- " + copies;
    report(std::move(message));
}

void App::doSave(const std::string& path) {
    if (shelf.title.empty()) shelf.title = stem(path);
    std::string error;
    const auto waiting = [&] {
        report(waitingForMessage(path));
        if (renderer && redraw) redraw(*this);
    };
    ShelfLock lock;
    if (!lock.acquire(path, error, waiting)) {
        report(error);
        return;
    }
    FileMerge merged;
    if (!takeFileChanges(*this, path, merged, error)) {
        report("not saved: " + error);
        return;
    }
    Progress progress(*this, "saving", false);
    // The kept exports' texts are made first, so the saved shelf records
    // what is written to them after it. A kept export that cannot be
    // written is told, never blocking the save; where a file that was there
    // is left as it was, its old record comes back and the shelf shows as
    // changed, to be saved with the next save.
    const std::vector<KeptExport> keptBefore = shelf.kept;
    KeptPlan plan = planKept(shelf, path);
    if (!lock.holdThroughSave(error, waiting) || !shelf.save(path, error, progress.steps())) {
        shelf.kept = keptBefore;
        report(error);
        return;
    }
    shelfPath = path;
    markSaved();
    rememberSaved(*this, path);
    writeKept(shelf, path, plan);
    lock.release();
    std::string message = "saved " + baseName(path) + ", " + humanBytes(shelf.docBytes()) + " of papers";
    message += mergedSuffix(merged);
    for (const std::string& p : plan.problems) message += " -- " + p;
    report(std::move(message));
}

}  // namespace zemlo
