// Shelf into shelf. Entries are matched the way Shelf::merge matches
// imported BibTeX, so folding a copy back in twice changes nothing the
// second time: notes are only appended when the note there does not hold
// them yet, and papers are compared by their bytes (candidates by size
// first) before anything is stored.
#include "library/shelfmerge.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace zemlo {

namespace {

std::string normDoi(std::string_view doi) {
    while (!doi.empty() && (doi.front() == ' ' || doi.front() == '\t' || doi.front() == '\r')) doi.remove_prefix(1);
    while (!doi.empty() && (doi.back() == ' ' || doi.back() == '\t' || doi.back() == '\r')) doi.remove_suffix(1);
    std::string out(doi);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

template <class List, class Value>
bool contains(const List& list, const Value& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Keeps a value of the other shelf that differs from the one here as a line
// of the note, unless the note already holds that line.
bool keepInNote(Entry& q, const std::string& line) {
    const std::string lines = "\n" + q.note + "\n";
    if (lines.find("\n" + line + "\n") != std::string::npos) return false;
    q.note += (q.note.empty() ? "" : "\n") + line;
    return true;
}

// Fields, tags, note and read mark of r onto q; true when q changed. A field
// q lacks or holds empty takes r's value; a value that differs goes into the
// note as "from <source>: <name> = {<value>}", so it can be copied back.
// The entry type and key go there too as "@type" and "@key".
// `conflict` tells whether such a line was added.
bool complete(Entry& q, const Entry& r, const std::string& source, bool& conflict) {
    bool changed = false;
    std::vector<std::string> others;
    if (!r.type.empty() && r.type != q.type) others.push_back("@type = {" + r.type + "}");
    if (!r.key.empty() && r.key != q.key) others.push_back("@key = {" + r.key + "}");
    for (const Field f : r.fields()) {
        if (f.value.empty() || (f.name == "doi" && normDoi(f.value) == normDoi(q.get("doi")))) continue;
        const std::string& here = q.get(f.name);
        if (here.empty()) {
            q.set(f.name, f.value);
            changed = true;
        } else if (here != f.value) {
            others.push_back(f.name + " = {" + f.value + "}");
        }
    }
    for (const std::string& tag : r.tags)
        if (!contains(q.tags, tag)) {
            q.tags.push_back(tag);
            changed = true;
        }
    if (!r.note.empty() && q.note.find(r.note) == std::string::npos) {
        q.note = q.note.empty() ? r.note : q.note + "\n\n" + r.note;
        changed = true;
    }
    conflict = false;
    for (const std::string& other : others)
        conflict = keepInNote(q, "from " + source + ": " + other) || conflict;
    changed = changed || conflict;
    if (r.read && !q.read) {
        q.read = true;
        changed = true;
    }
    return changed;
}

}  // namespace

MergeCounts mergeShelf(Shelf& into, const Shelf& from, const std::string& source) {
    MergeCounts counts;
    // Entries here are changed through find, so that a recording edit step
    // sees them; one hidden behind an earlier entry of the same key is
    // therefore not matched by its DOI.
    std::unordered_map<std::string, std::size_t> dois;
    for (std::size_t i = 0; i < into.entries.size(); ++i)
        if (std::string doi = normDoi(into.entries[i].get("doi")); !doi.empty() && into.indexOf(into.entries[i].key) == i)
            dois.emplace(doi, i);
    std::unordered_multimap<std::size_t, std::size_t> bySize;  // paper size -> position in into.docs
    for (std::size_t i = 0; i < into.docs.size(); ++i) bySize.emplace(into.docs[i].data.size(), i);
    std::unordered_map<std::string, std::string> keyFor;  // key in `from` -> key in `into`
    bool changedAny = false;

    for (const Entry& r : from.entries) {
        const std::string doi = normDoi(r.get("doi"));
        std::size_t at = Shelf::npos;
        if (auto it = doi.empty() ? dois.end() : dois.find(doi); it != dois.end()) at = it->second;
        if (at == Shelf::npos && !r.key.empty()) at = into.indexOf(r.key);

        bool changed = false;
        const bool fresh = at == Shelf::npos;
        if (fresh) {
            Entry e = r;
            e.docs.clear();
            if (!e.key.empty() && !validKey(e.key)) e.key.clear();
            at = into.indexOf(into.add(std::move(e)));
            if (!r.key.empty() && !validKey(r.key))
                counts.refused.push_back("not a valid key: " + r.key + " -- filed as " + into.entries[at].key);
            if (!doi.empty()) dois.emplace(doi, at);
            ++counts.added;
        } else {
            bool conflict = false;
            changed = complete(*into.find(into.entries[at].key), r, source, conflict);
            if (conflict) counts.conflicts.push_back(into.entries[at].key);
        }
        const std::string key = into.entries[at].key;
        keyFor.emplace(r.key, key);

        for (const std::string& name : r.docs) {
            const Doc* d = from.doc(name);
            if (!d) continue;
            std::string same;
            auto [lo, hi] = bySize.equal_range(d->data.size());
            for (auto it = lo; it != hi && same.empty(); ++it)
                if (into.docs[it->second].data == std::string_view(d->data)) same = into.docs[it->second].name;
            Entry& q = *into.find(key);
            if (same.empty()) {
                into.attach(key, name, std::string(std::string_view(d->data)));
                bySize.emplace(d->data.size(), into.docs.size() - 1);
                changed = true;
            } else if (!contains(q.docs, same)) {
                q.docs.push_back(same);
                changed = true;
            }
        }
        if (!fresh) ++(changed ? counts.updated : counts.alreadyHere);
    }

    for (const Collection& c : from.collections) {
        Collection* target = into.collection(c.name);
        if (!target) {
            into.collections.push_back(Collection{c.name, {}});
            target = &into.collections.back();
            changedAny = true;
        }
        for (const std::string& k : c.keys) {
            const auto it = keyFor.find(k);
            if (it == keyFor.end() || contains(target->keys, it->second)) continue;
            target->keys.push_back(it->second);
            changedAny = true;
        }
    }
    if (into.title.empty() && !from.title.empty()) into.title = from.title;
    if (into.addPreambles(from.preambles)) changedAny = true;
    if (counts.added || counts.updated || changedAny) into.dirty = true;
    return counts;
}

std::string conflictsLine(const std::vector<std::string>& keys) {
    constexpr std::size_t kNamed = 10;
    std::string line = "conflicts kept in notes: ";
    for (std::size_t i = 0; i < keys.size() && i < kNamed; ++i) line += (i ? ", " : "") + keys[i];
    if (keys.size() > kNamed) line += " and " + std::to_string(keys.size() - kNamed) + " more";
    return line;
}

}  // namespace zemlo
