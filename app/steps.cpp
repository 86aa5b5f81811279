// Edit steps and undo. A step is a pair of snapshots: the shelf text before
// and after a change (and, for changes that add or remove papers, all papers
// before and after). Texts and papers are shared, immutable buffers: a
// step's papers are the shelf's own, and a step begun where the previous one
// ended (the shelf's text still the same, byte for byte) takes that step's
// after-text as its before-text, so the history holds each text once. The
// history is held to 300 steps and to a byte budget counted over what it
// really holds, dropping the oldest steps first; the newest step is always
// kept so the last change, however large, can be taken back.
//
// Undo and redo bring the shelf to a stored text. A step normally touches a
// few entries of a shelf that may hold a hundred thousand, so only the entry
// blocks in which the two texts differ are parsed and put in place of the
// old entries; the result is accepted when its text comes out exactly as
// stored. Otherwise the whole text is parsed into a fresh shelf that is
// moved in, so a text that fails to parse leaves the open shelf as it was.
//
// The field editor edits one field of the current entry inside a step of
// its own, which stays open while the editor is open; actions run meanwhile
// join it. It shows the readable text when typing it back gives the stored
// value again, and the stored source otherwise, so no edit loses markup.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/steps.h"

#include "app/app.h"
#include "bib/latex.h"

namespace zemlo {

namespace history {

namespace {

// Calls f(buffer) for every shared buffer of the step and returns the bytes
// of what the step holds on its own: the label and the papers' names.
template <typename F>
std::size_t forBuffers(const App::Step& step, F&& f) {
    std::size_t own = step.label.size();
    f(step.before);
    f(step.after);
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

void trim(std::vector<App::Step>& undo, const std::vector<App::Step>& redo, std::size_t maxSteps,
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
    if (drop) undo.erase(undo.begin(), undo.begin() + std::ptrdiff_t(drop));
}

}  // namespace history

namespace {

// Every block of the shelf text begins with an empty line and its head line;
// nothing else in the text holds two line feeds in a row.
constexpr std::string_view kEntryMark = "\n\nentry ";
constexpr std::string_view kCollectionMark = "\n\ncollection ";

std::size_t countOf(std::string_view text, std::string_view mark) {
    std::size_t n = 0;
    for (std::size_t p = text.find(mark); p != std::string_view::npos; p = text.find(mark, p + 1)) ++n;
    return n;
}

// Turns a shelf whose text is `now` into one whose text is `target` by
// parsing only the entry blocks that differ and putting them in place of the
// old ones. True when the shelf's text is then exactly `target` (the title
// excepted, which stays); false, with the shelf as it was, when the change
// is not confined to entry blocks or the result does not come out exact.
// Puts `with` in place of the `count` entries at `first` and returns those.
std::vector<Entry> replaceRange(std::vector<Entry>& entries, std::size_t first, std::size_t count,
                                std::vector<Entry> with) {
    const auto at = entries.begin() + std::ptrdiff_t(first);
    if (with.size() == count) {
        std::swap_ranges(at, at + std::ptrdiff_t(count), with.begin());
        return with;
    }
    std::vector<Entry> removed(std::make_move_iterator(at), std::make_move_iterator(at + std::ptrdiff_t(count)));
    const auto gap = entries.erase(at, at + std::ptrdiff_t(count));
    entries.insert(gap, std::make_move_iterator(with.begin()), std::make_move_iterator(with.end()));
    return removed;
}

// Brings the key index up to date after the entries `gone`, which stood at
// `first`, were replaced by the entries now there, when no other entry moved
// (as many came as went, or they are the last ones) and every key was and
// stays unique. False when that does not hold; the caller then rebuilds the
// whole index.
bool reindexBlock(Shelf& shelf, std::size_t first, const std::vector<Entry>& gone) {
    const std::size_t came = gone.size() + shelf.entries.size() - shelf.index.size();
    if (came != gone.size() && first + came != shelf.entries.size()) return false;
    for (std::size_t i = 0; i < gone.size(); ++i) {
        auto it = shelf.index.find(gone[i].key);
        if (it == shelf.index.end() || it->second != first + i) return false;
        shelf.index.erase(it);
    }
    for (std::size_t i = first; i < first + came; ++i)
        if (!shelf.index.try_emplace(shelf.entries[i].key, i).second) return false;
    return true;
}

bool spliceSnapshot(Shelf& shelf, std::string_view now, std::string_view target) {
    // The common head and tail, compared a page at a time, then byte-wise.
    const std::size_t limit = std::min(now.size(), target.size());
    constexpr std::size_t kPage = 4096;
    std::size_t prefix = 0;
    while (limit - prefix >= kPage && std::memcmp(now.data() + prefix, target.data() + prefix, kPage) == 0)
        prefix += kPage;
    while (prefix < limit && now[prefix] == target[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (limit - prefix - suffix >= kPage &&
           std::memcmp(now.data() + now.size() - suffix - kPage,
                       target.data() + target.size() - suffix - kPage, kPage) == 0)
        suffix += kPage;
    while (suffix < limit - prefix && now[now.size() - 1 - suffix] == target[target.size() - 1 - suffix])
        ++suffix;

    // Widen the difference to whole entry blocks whose edges both texts share.
    if (prefix < kEntryMark.size()) return false;
    const std::size_t mark = target.rfind(kEntryMark, prefix - kEntryMark.size());
    if (mark == std::string_view::npos) return false;
    const std::size_t start = mark + 1;
    // A block that follows the change begins where its empty line does; its
    // mark's first line feed ends the changed part's last line.
    std::size_t endT = target.size();
    const std::size_t tail = target.size() - suffix;
    for (std::string_view m : {kEntryMark, kCollectionMark}) {
        const std::size_t next = target.find(m, tail > 0 ? tail - 1 : 0);
        if (next != std::string_view::npos) endT = std::min(endT, next + 1);
    }
    const std::size_t endN = endT - target.size() + now.size();
    const std::string_view oldBlocks = now.substr(start - 1, endN - start + 1);
    const std::string_view newBlocks = target.substr(start, endT - start);
    if (oldBlocks.find(kCollectionMark) != std::string_view::npos ||
        newBlocks.find(kCollectionMark) != std::string_view::npos)
        return false;

    // The first changed entry is found by its key, which must name the entry
    // at the position the text gives; counting blocks is the way back.
    const std::size_t count = countOf(oldBlocks, kEntryMark);
    const std::string_view headLine = now.substr(start + 6, now.find('\n', start) - start - 6);
    std::size_t first = shelf.indexOf(std::string(headLine));
    if (first == Shelf::npos || shelf.entries[first].key != headLine)
        first = countOf(now.substr(0, start), kEntryMark);
    if (first + count > shelf.entries.size()) return false;

    Shelf parsed;
    std::string error;
    if (!parsed.parse("zemlo cite 1\n" + std::string(newBlocks), error)) return false;
    Shelf header;
    const std::size_t headerEnd = std::min(target.find(kEntryMark), target.find(kCollectionMark));
    if (!header.parse(std::string(target.substr(0, headerEnd)), error)) return false;

    const bool uniqueKeys = shelf.index.size() == shelf.entries.size();
    const std::size_t came = parsed.entries.size();
    std::vector<Entry> removed = replaceRange(shelf.entries, first, count, std::move(parsed.entries));
    std::swap(shelf.title, header.title);
    if (!uniqueKeys || !reindexBlock(shelf, first, removed)) shelf.reindex();
    // The entries outside the changed part are taken to read as `now` says;
    // the whole text is compared, so an entry changed behind the history's
    // back sends the caller to the whole parse.
    const bool exact = shelf.serialize() == target;
    std::swap(shelf.title, header.title);
    if (exact) return true;

    replaceRange(shelf.entries, first, came, std::move(removed));
    shelf.reindex();
    return false;
}

// The shelf's text now as a shared buffer: the newest step's after-text
// when the shelf still reads exactly so (nothing changed since that step,
// or an undo or redo brought it back there), otherwise a new buffer.
Bytes currentText(const Shelf& shelf, const std::vector<App::Step>& undoStack,
                  const std::vector<App::Step>& redoStack) {
    std::string text = shelf.serialize();
    for (const std::vector<App::Step>* list : {&undoStack, &redoStack}) {
        if (list->empty()) continue;
        const App::Step& s = list->back();
        const Bytes& held = list == &undoStack ? s.after : s.before;
        if (held.size() == text.size() && held == text) return held;
    }
    return Bytes(std::move(text));
}

}  // namespace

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
    pendingText = currentText(shelf, undoStack, redoStack);
    if (withDocs) pendingDocs = shelf.docs;
    else pendingDocs.clear();
    pendingWithDocs = withDocs;
    stepOpen = true;
}

void App::endStep(const std::string& label, bool withDocs) {
    if (!stepOpen) return;
    stepOpen = false;
    // A step that never captured the papers cannot restore them; it keeps
    // to the text, which leaves papers it added in place on undo.
    const bool docs = withDocs && pendingWithDocs;

    Step step;
    step.before = std::move(pendingText);
    std::string after = shelf.serialize();
    const bool same = step.before.size() == after.size() && step.before == after;
    step.after = same ? step.before : Bytes(std::move(after));
    step.label = label;
    step.withDocs = docs;
    if (docs) {
        step.docsBefore = std::move(pendingDocs);
        step.docsAfter = shelf.docs;
    }
    pendingText.clear();
    pendingDocs.clear();
    pendingWithDocs = false;

    if (!docs && same) return;

    redoStack.clear();
    undoStack.push_back(std::move(step));
    history::trim(undoStack, redoStack, history::kMaxSteps, history::kMaxHistoryBytes, shelf.docs);
    shelf.dirty = true;
    refilter();
}

bool App::applySnapshot(const Bytes& text, const std::vector<Doc>* docs, const Bytes* current) {
    // Most steps change a few entries of a large shelf: when the shelf holds
    // `current`, only the entries that differ are parsed. Anything else goes
    // through a whole parse into a fresh shelf.
    if (!current || !spliceSnapshot(shelf, *current, text)) {
        Shelf restored;
        std::string error;
        if (!restored.parse(text, error)) {
            report("undo failed: " + error);
            return false;
        }
        restored.title = std::move(shelf.title);
        restored.docs = std::move(shelf.docs);
        shelf = std::move(restored);
    }
    if (docs) shelf.docs = *docs;
    shelf.dirty = true;

    std::erase_if(marks, [this](const std::string& key) { return !shelf.find(key); });
    refilter();
    return true;
}

void App::doUndo() {
    if (undoStack.empty()) {
        report("nothing to undo");
        return;
    }
    Step step = std::move(undoStack.back());
    undoStack.pop_back();
    if (applySnapshot(step.before, step.withDocs ? &step.docsBefore : nullptr, &step.after))
        report("undid " + step.label);
    else
        statusAt = SDL_GetTicks64();
    redoStack.push_back(std::move(step));
}

void App::doRedo() {
    if (redoStack.empty()) {
        report("nothing to redo");
        return;
    }
    Step step = std::move(redoStack.back());
    redoStack.pop_back();
    if (applySnapshot(step.after, step.withDocs ? &step.docsAfter : nullptr, &step.before))
        report("redid " + step.label);
    else
        statusAt = SDL_GetTicks64();
    undoStack.push_back(std::move(step));
}

void App::beginEdit(const std::string& field) {
    const Entry* entry = shelf.find(currentKey());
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
        editSource = bib::escape(editText) != source;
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
            const std::string value = editSource ? editText : bib::escape(editText);
            if (!entry->has(editField) || entry->get(editField) != value) entry->set(editField, value);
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
