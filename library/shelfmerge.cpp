// Shelf into shelf. Entries are matched the way Shelf::merge matches
// imported BibTeX, so folding a copy back in twice changes nothing the
// second time: notes are only appended when the note there does not hold
// them yet, and papers are compared by their bytes (candidates by size
// first) before anything is stored.
#include "library/shelfmerge.h"

#include <algorithm>
#include <unordered_map>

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

// Fields, tags, note and read mark of r onto q; true when q changed.
bool complete(Entry& q, const Entry& r) {
    bool changed = false;
    for (const Field& f : r.fields) {
        if (q.has(f.name) || f.value.empty()) continue;
        q.set(f.name, f.value);
        changed = true;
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
    if (r.read && !q.read) {
        q.read = true;
        changed = true;
    }
    return changed;
}

}  // namespace

MergeCounts mergeShelf(Shelf& into, const Shelf& from) {
    MergeCounts counts;
    std::unordered_map<std::string, std::size_t> dois;
    for (std::size_t i = 0; i < into.entries.size(); ++i)
        if (std::string doi = normDoi(into.entries[i].get("doi")); !doi.empty()) dois.emplace(doi, i);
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
            at = into.indexOf(into.add(std::move(e)));
            if (!doi.empty()) dois.emplace(doi, at);
            ++counts.added;
        } else {
            // Through find, so that an open edit step records the entry.
            changed = complete(*into.find(into.entries[at].key), r);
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
    for (const KeptExport& k : from.kept)
        if (std::none_of(into.kept.begin(), into.kept.end(), [&](const KeptExport& x) { return x.path == k.path; })) {
            into.kept.push_back(k);
            changedAny = true;
        }
    if (into.title.empty() && !from.title.empty()) into.title = from.title;
    if (counts.added || counts.updated || changedAny) into.dirty = true;
    return counts;
}

}  // namespace zemlo
