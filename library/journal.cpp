// Recording what a change does to the shelf, and applying a recorded change
// either way. A recording copies an entry or a collection the first time an
// operation is about to change it (or hands it out for changing), so it
// costs what the change touches, not what the shelf holds. Positions are
// those the recording began with; the positions then of the erased entries
// tell an entry's position then from its position now.
//
// Applying a change that kept every entry in its place swaps the touched
// entries; one that added or removed entries rebuilds the list from the
// first position it concerns.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "library/shelf.h"

namespace zemlo {

namespace {

std::size_t stringsBytes(const std::vector<std::string>& list) {
    std::size_t n = list.capacity() * sizeof(std::string);
    for (const std::string& s : list) n += s.capacity() > 15 ? s.capacity() : 0;
    return n;
}

std::size_t entryBytes(const Entry& e) {
    std::size_t n = sizeof(Entry) + stringsBytes(e.tags) + stringsBytes(e.docs);
    for (const std::string* s : {&e.key, &e.type, &e.note, &e.added}) n += s->capacity() > 15 ? s->capacity() : 0;
    n += e.fieldBytes();
    return n;
}

bool sameText(const Entry& a, const Entry& b) {
    std::string x, y;
    appendEntryText(x, a);
    appendEntryText(y, b);
    return x == y;
}

}  // namespace

Shelf::Edit Shelf::editOf(const ShelfChange& change, bool undo) {
    Shelf::Edit edit;
    edit.countBefore = undo ? change.entriesAfter : change.entriesBefore;
    edit.countAfter = undo ? change.entriesBefore : change.entriesAfter;
    for (const ShelfChange::PlacedEntry& p : undo ? change.after : change.before) edit.gone.push_back(p.pos);
    for (const ShelfChange::PlacedEntry& p : undo ? change.before : change.after) edit.came.push_back(p.pos);
    return edit;
}

namespace {

bool sameCollection(const Collection& a, const Collection& b) { return a.name == b.name && a.keys == b.keys; }

template <typename Placed>
void byPosition(std::vector<Placed>& list) {
    std::sort(list.begin(), list.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
}

}  // namespace

bool ShelfChange::empty() const {
    return entriesBefore == entriesAfter && before.empty() && after.empty() &&
           collectionsBefore == collectionsAfter && collectionsWere.empty() && collectionsAre.empty() &&
           !preamblesChanged;
}

std::size_t ShelfChange::bytes() const {
    std::size_t n = sizeof(ShelfChange);
    for (const std::vector<PlacedEntry>* list : {&before, &after})
        for (const PlacedEntry& p : *list) n += sizeof(p.pos) + entryBytes(p.entry);
    for (const std::vector<PlacedCollection>* list : {&collectionsWere, &collectionsAre})
        for (const PlacedCollection& p : *list) n += sizeof(p) + p.collection.name.size() + stringsBytes(p.collection.keys);
    return n + stringsBytes(preamblesWere) + stringsBytes(preamblesAre);
}

void Shelf::record() {
    journal_ = Journal{};
    journal_.on = true;
    journal_.entries = entries.size();
    journal_.collections = collections.size();
    journal_.preambles = preambles;
}

void Shelf::stopRecording() {
    // What the dropped recording saw change goes unnoted.
    if (journal_.on && (!journal_.entriesWere.empty() || !journal_.erased.empty() || journal_.entries != entries.size()))
        editedUnnoted();
    journal_ = Journal{};
}

void Shelf::touch(std::size_t pos) {
    if (!journal_.on) {
        editedUnnoted();
        return;
    }
    const std::size_t was = journal_.was(pos);
    if (was == Journal::kNew || journal_.entriesWere.count(was)) return;
    journal_.entriesWere.emplace(was, entries[pos]);
}

void Shelf::touchCollection(std::size_t pos) {
    if (!journal_.on || pos >= journal_.collections || journal_.collectionsWere.count(pos)) return;
    journal_.collectionsWere.emplace(pos, collections[pos]);
}

void Shelf::erasing(const std::vector<std::size_t>& positions) {
    if (!journal_.on) {
        editedUnnoted();
        return;
    }
    std::vector<std::size_t> then;
    then.reserve(positions.size());
    for (std::size_t pos : positions) {
        touch(pos);
        // An entry added since the recording began leaves no trace.
        if (const std::size_t was = journal_.was(pos); was != Journal::kNew) then.push_back(was);
    }
    std::vector<std::size_t>& erased = journal_.erased;
    const std::size_t mid = erased.size();
    erased.insert(erased.end(), then.begin(), then.end());
    std::inplace_merge(erased.begin(), erased.begin() + std::ptrdiff_t(mid), erased.end());
    journal_.erasedLess.resize(erased.size());
    for (std::size_t i = 0; i < erased.size(); ++i) journal_.erasedLess[i] = erased[i] - i;
}

// The entry now at `pos` is the pos-th of those there then that were not
// erased: pos plus the number of erased positions i with erased[i] - i <=
// pos. Entries past those are new.
std::size_t Shelf::Journal::was(std::size_t pos) const {
    if (pos + erased.size() >= entries) return kNew;
    return pos + std::size_t(std::upper_bound(erasedLess.begin(), erasedLess.end(), pos) - erasedLess.begin());
}

ShelfChange Shelf::recorded() {
    ShelfChange change;
    if (!journal_.on) return change;
    Journal j = std::move(journal_);
    journal_ = Journal{};
    change.entriesBefore = j.entries;
    change.entriesAfter = entries.size();
    change.collectionsBefore = j.collections;
    change.collectionsAfter = collections.size();

    // Each entry now: new, touched (compared with what it was), or untouched.
    auto now = [&](std::size_t pos, std::size_t was) {
        if (was != Journal::kNew) {
            auto it = j.entriesWere.find(was);
            if (it == j.entriesWere.end()) return;
            if (!sameText(it->second, entries[pos])) {
                change.before.push_back({was, std::move(it->second)});
                change.after.push_back({pos, entries[pos]});
            }
            j.entriesWere.erase(it);
            return;
        }
        change.after.push_back({pos, entries[pos]});
    };
    // Entries keep their order and new ones are only appended: a touched
    // entry that was not erased is now as many places further up as entries
    // before it were erased, and nothing untouched is looked at.
    std::vector<std::pair<std::size_t, std::size_t>> stayed;  // (position then, now)
    stayed.reserve(j.entriesWere.size());
    for (const auto& [was, entry] : j.entriesWere) {
        const auto it = std::lower_bound(j.erased.begin(), j.erased.end(), was);
        if (it == j.erased.end() || *it != was) stayed.emplace_back(was, was - std::size_t(it - j.erased.begin()));
    }
    for (const auto& [was, pos] : stayed) now(pos, was);
    for (std::size_t pos = j.entries - j.erased.size(); pos < entries.size(); ++pos) now(pos, Journal::kNew);
    // What is left was erased.
    for (auto& [was, entry] : j.entriesWere) change.before.push_back({was, std::move(entry)});
    byPosition(change.before);
    byPosition(change.after);

    for (auto& [pos, was] : j.collectionsWere) {
        if (sameCollection(was, collections[pos])) continue;
        change.collectionsWere.push_back({pos, std::move(was)});
        change.collectionsAre.push_back({pos, collections[pos]});
    }
    for (std::size_t pos = j.collections; pos < collections.size(); ++pos)
        change.collectionsAre.push_back({pos, collections[pos]});
    byPosition(change.collectionsWere);
    byPosition(change.collectionsAre);
    if (j.preambles != preambles) {
        change.preamblesChanged = true;
        change.preamblesWere = std::move(j.preambles);
        change.preamblesAre = preambles;
    }
    noteEdit(editOf(change, false));
    return change;
}

bool Shelf::apply(const ShelfChange& change, bool undo) {
    const auto& from = undo ? change.after : change.before;
    const auto& to = undo ? change.before : change.after;
    const std::size_t fromCount = undo ? change.entriesAfter : change.entriesBefore;
    const std::size_t toCount = undo ? change.entriesBefore : change.entriesAfter;
    const auto& collectionsTo = undo ? change.collectionsWere : change.collectionsAre;
    const std::size_t collectionsFrom = undo ? change.collectionsAfter : change.collectionsBefore;
    const std::size_t collectionsCount = undo ? change.collectionsBefore : change.collectionsAfter;

    if (entries.size() != fromCount || collections.size() != collectionsFrom) return false;
    if (change.preamblesChanged && preambles != (undo ? change.preamblesAre : change.preamblesWere)) return false;
    for (const ShelfChange::PlacedEntry& p : from)
        if (p.pos >= entries.size() || entries[p.pos].key != p.entry.key) return false;
    stopRecording();

    const bool unique = index.size() == entries.size();
    const bool inPlace = fromCount == toCount && from.size() == to.size() &&
                         std::equal(from.begin(), from.end(), to.begin(),
                                    [](const auto& a, const auto& b) { return a.pos == b.pos; });
    if (inPlace) {
        for (const ShelfChange::PlacedEntry& p : to) {
            if (unique && entries[p.pos].key != p.entry.key) index.erase(entries[p.pos].key);
            entries[p.pos] = p.entry;
        }
        if (unique)
            for (const ShelfChange::PlacedEntry& p : to) index.set(p.entry.key, p.pos);
        if (!unique || index.size() != entries.size()) reindex();
    } else {
        // The entries that go are closed up from the first of them, then
        // the list is widened from its end, each entry that comes put in
        // its place and the untouched ones moved back behind them.
        std::size_t first = std::min(fromCount, toCount);
        if (!from.empty()) first = std::min(first, from.front().pos);
        if (!to.empty()) first = std::min(first, to.front().pos);
        std::size_t kept = from.empty() ? fromCount : from.front().pos;
        for (std::size_t o = kept, g = 0; o < fromCount; ++o) {
            if (g < from.size() && from[g].pos == o) {
                ++g;
                continue;
            }
            if (kept != o) entries.swapPlaces(kept, o);
            ++kept;
        }
        entries.resize(std::max(kept, toCount));
        for (std::size_t dst = toCount, t = to.size(); dst > first && (t > 0 || kept != dst);) {
            --dst;
            if (t > 0 && to[t - 1].pos == dst)
                entries[dst] = to[--t].entry;
            else
                entries.swapPlaces(dst, --kept);
        }
        entries.resize(toCount);
        if (unique) {
            std::vector<std::size_t> gone, came;
            gone.reserve(from.size());
            came.reserve(to.size());
            for (const ShelfChange::PlacedEntry& p : from) {
                index.erase(p.entry.key);
                gone.push_back(p.pos);
            }
            for (const ShelfChange::PlacedEntry& p : to) came.push_back(p.pos);
            index.move(first, fromCount, toCount, gone, came);
            for (const ShelfChange::PlacedEntry& p : to) index.set(p.entry.key, p.pos);
            if (index.size() != entries.size()) reindex();
        } else {
            reindex();
        }
    }

    collections.resize(collectionsCount);
    for (const ShelfChange::PlacedCollection& p : collectionsTo) collections[p.pos] = p.collection;
    if (change.preamblesChanged) preambles = undo ? change.preamblesWere : change.preamblesAre;
    noteEdit(editOf(change, undo));
    return true;
}

}  // namespace zemlo
