// The shelf's containers and the operations that change them in place.
//
// Entries are kept in a vector in insertion order and found by key through a
// key index. While every key is unique, renaming and erasing bring the
// index up to date for the entries concerned; otherwise (a shelf
// read with a key twice) they rebuild it from scratch, so the later entry
// keeps the key. Papers are referred to by name from the entries and
// collections refer to entries by key, so renaming or erasing an entry and
// detaching a paper fix up those references here.
#include "library/shelf.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace zemlo {

std::size_t Shelf::indexOf(const std::string& key) const {
    return index.position(key);
}

Entry* Shelf::find(const std::string& key) {
    std::size_t at = indexOf(key);
    if (at == npos) return nullptr;
    touch(at);
    return &entries[at];
}

const Entry* Shelf::find(const std::string& key) const {
    std::size_t at = indexOf(key);
    return at == npos ? nullptr : &entries[at];
}

const Doc* Shelf::doc(const std::string& name) const {
    for (const Doc& d : docs)
        if (d.name == name) return &d;
    return nullptr;
}

std::size_t Shelf::docBytes() const {
    std::size_t total = 0;
    for (const Doc& d : docs) total += d.data.size();
    return total;
}

Collection* Shelf::collection(const std::string& name) {
    for (std::size_t i = 0; i < collections.size(); ++i) {
        if (collections[i].name != name) continue;
        touchCollection(i);
        return &collections[i];
    }
    return nullptr;
}

const Collection* Shelf::collection(const std::string& name) const {
    for (const Collection& c : collections)
        if (c.name == name) return &c;
    return nullptr;
}

std::string Shelf::add(Entry e) {
    if (e.added.empty()) e.added = today();
    if (e.key.empty() || index.count(e.key)) e.key = makeKey(e, e.key);
    if (!journal_.on) editedUnnoted();
    index.set(e.key, entries.size());
    entries.push_back(std::move(e));
    dirty = true;
    return entries.back().key;
}

void Shelf::reindex() {
    index.assign(entries.size(), [this](std::size_t i) -> std::string_view { return entries[i].key; });
}

bool Shelf::rekey(const std::string& fromKey, const std::string& to) {
    if (fromKey == to) return true;
    const std::size_t at = indexOf(fromKey);
    if (at == npos || to.empty() || index.count(to)) return false;
    const std::string from = fromKey;  // the caller may pass the entry's own key
    touch(at);
    entries[at].key = to;
    renameReferences({{from, to}});
    if (index.size() == entries.size()) {
        index.erase(from);
        index.emplace(to, at);
    } else {
        reindex();
    }
    dirty = true;
    return true;
}

namespace {

void dropDocsNamed(std::vector<Doc>& docs, const std::string& name) {
    std::erase_if(docs, [&](const Doc& d) { return d.name == name; });
}

}  // namespace

void Shelf::erase(const std::string& entryKey) { erase(std::vector<std::string>{entryKey}); }

void Shelf::erase(const std::vector<std::string>& keyList) {
    std::vector<std::size_t> gone;
    for (const std::string& key : keyList)
        if (std::size_t at = indexOf(key); at != npos) gone.push_back(at);
    if (gone.empty()) return;
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    erasing(gone);

    std::unordered_set<std::string> keys;
    std::unordered_set<std::string> papers;
    for (std::size_t at : gone) {
        keys.insert(entries[at].key);
        papers.insert(entries[at].docs.begin(), entries[at].docs.end());
    }
    // A paper another entry also lists stays on the shelf for that entry.
    if (!papers.empty()) {
        std::size_t g = 0;
        for (std::size_t at = 0; at < entries.size() && !papers.empty(); ++at) {
            if (g < gone.size() && gone[g] == at) {
                ++g;
                continue;
            }
            for (const std::string& name : std::as_const(entries)[at].docs) papers.erase(name);
        }
        if (!papers.empty()) std::erase_if(docs, [&](const Doc& d) { return papers.count(d.name) > 0; });
    }
    for (std::size_t i = 0; i < collections.size(); ++i) {
        std::vector<std::string>& list = collections[i].keys;
        if (std::none_of(list.begin(), list.end(), [&](const std::string& k) { return keys.count(k) > 0; }))
            continue;
        touchCollection(i);
        std::erase_if(list, [&](const std::string& k) { return keys.count(k) > 0; });
    }

    // Close the gaps in one pass; the entries after the first gap move up,
    // and the index moves their positions along.
    const bool unique = index.size() == entries.size();
    const std::size_t count = entries.size();
    if (unique)
        for (std::size_t at : gone) index.erase(entries[at].key);
    std::size_t to = gone.front();
    for (std::size_t from = to, g = 0; from < entries.size(); ++from) {
        if (g < gone.size() && gone[g] == from) {
            ++g;
            continue;
        }
        if (to != from) entries.swapPlaces(to, from);
        ++to;
    }
    entries.resize(to);
    if (unique)
        index.move(gone.front(), count, entries.size(), gone, {});
    else
        reindex();
    dirty = true;
}

void Shelf::clear() {
    stopRecording();
    cache_ = SelectCache{};
    entries.clear();
    docs.clear();
    collections.clear();
    index.clear();
    title.clear();
    kept.clear();
    preambles.clear();
    dirty = false;
}

bool Shelf::addPreambles(const std::vector<std::string>& texts) {
    bool added = false;
    for (const std::string& text : texts) {
        if (text.empty() || std::find(preambles.begin(), preambles.end(), text) != preambles.end()) continue;
        preambles.push_back(text);
        added = true;
    }
    return added;
}

std::string Shelf::attach(const std::string& key, const std::string& fileName, std::string bytes) {
    Entry* e = find(key);
    if (!e) return {};
    std::string base = safeName(fileName);
    std::string name = base;
    if (doc(name)) {
        std::size_t dot = base.rfind('.');
        std::string stemPart = dot == std::string::npos ? base : base.substr(0, dot);
        std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
        // Numbering goes on past 999 rather than ever reusing a stored name.
        for (unsigned long n = 2;; ++n) {
            name = stemPart + " (" + std::to_string(n) + ")" + ext;
            if (!doc(name)) break;
        }
    }
    docs.push_back(Doc{name, std::move(bytes)});
    e->docs.push_back(name);
    dirty = true;
    return name;
}

bool Shelf::detach(const std::string& key, const std::string& paper) {
    // A copy: the caller may pass a name that lives in the entry's own list.
    const std::string name = paper;
    Entry* e = find(key);
    if (!e) return false;
    auto it = std::find(e->docs.begin(), e->docs.end(), name);
    if (it == e->docs.end()) return false;
    e->docs.erase(it);
    const bool shared = std::any_of(std::as_const(entries).begin(), std::as_const(entries).end(), [&](const Entry& other) {
        return std::find(other.docs.begin(), other.docs.end(), name) != other.docs.end();
    });
    if (!shared) dropDocsNamed(docs, name);
    dirty = true;
    return true;
}

void Shelf::addToCollection(const std::string& name, const std::string& key) {
    if (name.empty() || indexOf(key) == npos) return;
    Collection* c = collection(name);
    if (!c) {
        collections.push_back(Collection{name, {}});
        c = &collections.back();
    }
    if (std::find(c->keys.begin(), c->keys.end(), key) == c->keys.end()) c->keys.push_back(key);
    dirty = true;
}

void Shelf::removeFromCollection(const std::string& name, const std::string& key) {
    Collection* c = collection(name);
    if (!c) return;
    std::erase(c->keys, key);
    dirty = true;
}

std::string safeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char b = static_cast<unsigned char>(ch);
        bool bad = b < 0x20 || ch == '"' || ch == '*' || ch == '/' || ch == ':' || ch == '<' ||
                   ch == '>' || ch == '?' || ch == '\\' || ch == '|';
        out.push_back(bad ? '_' : ch);
    }
    std::size_t lead = out.find_first_not_of('.');
    out.erase(0, lead == std::string::npos ? out.size() : lead);
    if (out.empty()) return "document";
    if (out.size() > 120) out.resize(120);
    return out;
}

}  // namespace zemlo
