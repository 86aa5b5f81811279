// The shelf's containers and the operations that change them in place.
//
// Entries are kept in a vector in insertion order and found by key through a
// hash index of positions; anything that moves entries rebuilds the index
// from scratch. Papers are referred to by name from the entries and
// collections refer to entries by key, so renaming or erasing an entry and
// detaching a paper fix up those references here.
#include "library/shelf.h"

#include <algorithm>
#include <string>

namespace zemlo {

std::size_t Shelf::indexOf(const std::string& key) const {
    auto it = index.find(key);
    return it == index.end() ? npos : it->second;
}

Entry* Shelf::find(const std::string& key) {
    std::size_t at = indexOf(key);
    return at == npos ? nullptr : &entries[at];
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
    for (Collection& c : collections)
        if (c.name == name) return &c;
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
    index[e.key] = entries.size();
    entries.push_back(std::move(e));
    dirty = true;
    return entries.back().key;
}

void Shelf::reindex() {
    index.clear();
    index.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) index[entries[i].key] = i;
}

bool Shelf::rekey(const std::string& fromKey, const std::string& to) {
    if (fromKey == to) return true;
    Entry* e = find(fromKey);
    if (!e || to.empty() || index.count(to)) return false;
    const std::string from = fromKey;  // the caller may pass the entry's own key
    e->key = to;
    for (Collection& c : collections)
        std::replace(c.keys.begin(), c.keys.end(), from, to);
    reindex();
    dirty = true;
    return true;
}

namespace {

void dropDocsNamed(std::vector<Doc>& docs, const std::string& name) {
    std::erase_if(docs, [&](const Doc& d) { return d.name == name; });
}

}  // namespace

void Shelf::erase(const std::string& entryKey) {
    std::size_t at = indexOf(entryKey);
    if (at == npos) return;
    const std::string key = entryKey;  // the caller may pass the entry's own key
    for (const std::string& name : entries[at].docs) dropDocsNamed(docs, name);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    for (Collection& c : collections) std::erase(c.keys, key);
    reindex();
    dirty = true;
}

void Shelf::clear() {
    entries.clear();
    docs.clear();
    collections.clear();
    index.clear();
    title.clear();
    kept.clear();
    dirty = false;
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
    dropDocsNamed(docs, name);
    dirty = true;
    return true;
}

void Shelf::addToCollection(const std::string& name, const std::string& key) {
    if (name.empty() || !find(key)) return;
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
