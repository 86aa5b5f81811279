// Edit steps and undo. A step is what one change did: the shelf records,
// from the step's beginning, a copy of every entry and collection the
// change is about to touch, and at its end keeps the touched ones that came
// out different, before and after (Shelf::record, Shelf::recorded). A step
// that adds or removes papers also keeps all papers before and after; their
// bytes are shared with the shelf, so that costs their names. So a step
// costs what it changed, and undo and redo put back just those entries.
// The history is held to 300 steps and to a byte budget, dropping the
// oldest steps first; the newest step is always kept so the last change,
// however large, can be taken back.
//
// Every step leads to a state of its own; the state the shelf was saved in
// is remembered, so undo and redo that come back to it show the shelf
// clean again.
//
// The field editor edits one field of the current entry inside a step of
// its own, which stays open while the editor is open; actions run meanwhile
// join it. It shows the readable text when typing it back gives the stored
// value again, and the stored source otherwise, so no edit loses markup.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/steps.h"

#include "app/app.h"
#include "app/fields.h"
#include "bib/latex.h"
#include "bib/typed.h"

namespace zemlo {

namespace history {

namespace {

// Calls f(buffer) for every shared buffer of the step and returns the bytes
// of what the step holds on its own: the change, the label and the papers'
// names.
template <typename F>
std::size_t forBuffers(const App::Step& step, F&& f) {
    std::size_t own = step.label.size() + step.change.bytes();
    for (const std::vector<Doc>* docs : {&step.docsBefore, &step.docsAfter})
        for (const Doc& d : *docs) {
            own += d.name.size();
            f(d.data);
        }
    return own;
}

}  // namespace

std::size_t stepBytes(const App::Step& step) {
    std::unordered_set<const void*> seen;
    std::size_t shared = 0;
    const std::size_t own = forBuffers(step, [&](const Bytes& b) {
        if (seen.insert(b.id()).second) shared += b.size();
    });
    return own + shared;
}

uint64_t trim(std::vector<App::Step>& undo, const std::vector<App::Step>& redo, std::size_t maxSteps,
              std::size_t maxBytes, const std::vector<Doc>& live) {
    std::size_t drop = undo.size() > maxSteps ? undo.size() - maxSteps : 0;

    // Every buffer the kept steps hold, with how many holders it has; its
    // bytes count while it has one. Papers the shelf holds are free.
    struct Held {
        std::size_t bytes = 0;
        std::size_t holders = 0;
    };
    std::unordered_map<const void*, Held> held;
    for (const Doc& d : live) held[d.data.id()].holders = 1;  // bytes stay 0
    std::size_t total = 0;
    auto add = [&](const App::Step& s) {
        total += forBuffers(s, [&](const Bytes& b) {
            auto [it, fresh] = held.try_emplace(b.id(), Held{b.size(), 0});
            if (fresh) total += b.size();
            ++it->second.holders;
        });
    };
    for (const App::Step& s : redo) add(s);
    for (std::size_t i = drop; i < undo.size(); ++i) add(undo[i]);

    while (drop + 1 < undo.size() && total > maxBytes) {
        total -= forBuffers(undo[drop++], [&](const Bytes& b) {
            Held& h = held[b.id()];
            if (--h.holders == 0) total -= h.bytes;
        });
    }
    if (!drop) return 0;
    const uint64_t base = undo[drop - 1].state;
    undo.erase(undo.begin(), undo.begin() + std::ptrdiff_t(drop));
    return base;
}

}  // namespace history

std::string fieldName(std::string_view typed) {
    constexpr std::string_view kReserved = "\"#%'(),={}@\\";
    std::string name;
    for (unsigned char c : typed) {
        if (c <= 0x20 || c == 0x7F || kReserved.find(char(c)) != std::string_view::npos) return {};
        name += char(std::tolower(c));
    }
    return name;
}

void App::beginStep(bool withDocs) {
    if (stepOpen) {
        // Joining an open step: papers are taken now, before the joining
        // action changes them, if the step began without them.
        if (withDocs && !pendingWithDocs) {
            pendingDocs = shelf.docs;
            pendingWithDocs = true;
        }
        return;
    }
    // A shelf changed outside the history (its title or kept exports, or
    // before the first step) can no longer come back to the saved state by
    // undo.
    if (shelf.dirty && stateId() == savedState && !changedOutsideHistory()) savedState = 0;
    shelf.record();
    if (withDocs) pendingDocs = shelf.docs;
    else pendingDocs.clear();
    pendingWithDocs = withDocs;
    stepOpen = true;
}

void App::endStep(const std::string& label, bool withDocs) {
    if (!stepOpen) return;
    stepOpen = false;
    // A step that never captured the papers cannot restore them; it keeps
    // to the entries, which leaves papers it added in place on undo.
    const bool docs = withDocs && pendingWithDocs;

    Step step;
    step.change = shelf.recorded();
    step.label = label;
    step.withDocs = docs;
    if (docs) {
        step.docsBefore = std::move(pendingDocs);
        step.docsAfter = shelf.docs;
    }
    pendingDocs.clear();
    pendingWithDocs = false;

    if (!docs && step.change.empty()) return;

    step.state = ++lastState;
    redoStack.clear();
    undoStack.push_back(std::move(step));
    if (const uint64_t base =
            history::trim(undoStack, redoStack, history::kMaxSteps, history::kMaxHistoryBytes, shelf.docs))
        baseState = base;
    shelf.dirty = true;
    refilter();
}

void App::dropStep() {
    stepOpen = false;
    pendingDocs.clear();
    pendingWithDocs = false;
    shelf.stopRecording();
}

void App::clearHistory() {
    dropStep();
    undoStack.clear();
    redoStack.clear();
    baseState = ++lastState;
    markSaved();
}

void App::markSaved() {
    savedState = stateId();
    savedTitle = shelf.title;
    savedKept = shelf.kept;
}

bool App::changedOutsideHistory() const { return shelf.title != savedTitle || shelf.kept != savedKept; }

bool App::applyStep(const Step& step, bool undo) {
    if (!shelf.apply(step.change, undo)) {
        report(std::string(undo ? "undo" : "redo") + " failed: the shelf does not match the step");
        return false;
    }
    if (step.withDocs) shelf.docs = undo ? step.docsBefore : step.docsAfter;
    std::erase_if(marks, [this](const std::string& key) { return shelf.indexOf(key) == Shelf::npos; });
    return true;
}

void App::doUndo() {
    // Undo and redo move between recorded states: a step still open (the
    // field editor's, which holds nothing until its edit is committed) is
    // ended first.
    if (stepOpen) endStep(editField, false);
    if (undoStack.empty()) {
        report("nothing to undo");
        return;
    }
    Step step = std::move(undoStack.back());
    undoStack.pop_back();
    const bool applied = applyStep(step, true);
    redoStack.push_back(std::move(step));
    if (!applied) return;
    shelf.dirty = stateId() != savedState || changedOutsideHistory();
    refilter();
    report("undid " + redoStack.back().label);
}

void App::doRedo() {
    // Undo and redo move between recorded states: a step still open (the
    // field editor's, which holds nothing until its edit is committed) is
    // ended first.
    if (stepOpen) endStep(editField, false);
    if (redoStack.empty()) {
        report("nothing to redo");
        return;
    }
    Step step = std::move(redoStack.back());
    redoStack.pop_back();
    const bool applied = applyStep(step, false);
    undoStack.push_back(std::move(step));
    if (!applied) return;
    shelf.dirty = stateId() != savedState || changedOutsideHistory();
    refilter();
    report("redid " + undoStack.back().label);
}

void App::beginEdit(const std::string& field) {
    const Entry* entry = std::as_const(shelf).find(currentKey());
    if (!entry) {
        report("nothing selected");
        return;
    }
    const std::string name = field == "@notes" || field == "@type" ? field : fieldName(field);
    if (name.empty()) {
        report("not a field name: " + field);
        return;
    }
    editing = true;
    editKey = entry->key;
    editField = name;
    if (name == "@notes") editText = entry->note;
    else if (name == "@type") editText = entry->type;
    else {
        const std::string& source = entry->get(name);
        editText = bib::display(source);
        editSource = bib::fromTyped(name, editText) != source;
        if (editSource) editText = source;
    }
    editCaret = editText.size();
    if (!stepOpen) beginStep(false);
    SDL_StartTextInput();
}

void App::commitEdit() {
    if (!editing) return;
    // The editor's own step may have been ended by an action run while it
    // was open; the edit then gets a step of its own.
    if (!stepOpen) beginStep(false);
    if (Entry* entry = shelf.find(editKey)) {
        if (editField == "@notes") {
            entry->note = editText;
        } else if (editField == "@type") {
            // A line break would end the type's line in the shelf text.
            std::string type = editText;
            for (char& c : type)
                if (c == '\n' || c == '\r') c = ' ';
            entry->type = type.empty() ? "misc" : type;
        } else if (!editText.empty()) {
            const std::string value = editSource ? editText : bib::fromTyped(editField, editText);
            if (!entry->has(editField) || entry->get(editField) != value) entry->set(editField, value);
            fields::keepYearAndDate(*entry, editField);
        } else if (!entry->get(editField).empty()) {
            // Emptied: the field goes. A field stored empty stays as it was.
            entry->unset(editField);
        }
    }
    // Text input stays on: the search bar hears typing whenever no other
    // input is open.
    editing = false;
    endStep(editField, false);
    report("set " + editField);
}

}  // namespace zemlo
