// Kept exports. The new text is compared with what the file holds before
// anything is written, so a save that changed nothing a kept export shows
// leaves that file and its modification time alone, and build tools and
// editors watching it see no change.
#include "library/kept.h"

#include <algorithm>

#include "base/files.h"
#include "library/exchange.h"

namespace zemlo {

bool addKept(Shelf& shelf, const KeptExport& kept, std::string& err) {
    if (kept.path.empty()) {
        err = "a kept export needs a file name";
        return false;
    }
    if (formatOf(kept.path) == Format::shelf) {
        err = "a kept export cannot be a shelf: " + kept.path;
        return false;
    }
    for (KeptExport& k : shelf.kept)
        if (k.path == kept.path) {
            k = kept;
            shelf.dirty = true;
            return true;
        }
    shelf.kept.push_back(kept);
    shelf.dirty = true;
    return true;
}

bool removeKept(Shelf& shelf, const std::string& path) {
    const auto n = std::erase_if(shelf.kept, [&](const KeptExport& k) { return k.path == path; });
    if (n) shelf.dirty = true;
    return n > 0;
}

std::vector<const Entry*> keptEntries(const Shelf& shelf, const KeptExport& kept) {
    std::vector<const Entry*> out;
    const Collection* coll = kept.collection.empty() ? nullptr : shelf.collection(kept.collection);
    if (!kept.collection.empty() && !coll) return out;
    for (const Entry& e : shelf.entries) {
        if (coll && std::find(coll->keys.begin(), coll->keys.end(), e.key) == coll->keys.end()) continue;
        if (!kept.tag.empty() && std::find(e.tags.begin(), e.tags.end(), kept.tag) == e.tags.end()) continue;
        out.push_back(&e);
    }
    return out;
}

std::string keptFile(const std::string& shelfPath, const std::string& path) {
    if (path.starts_with('/')) return path;
    const std::size_t slash = shelfPath.rfind('/');
    return slash == std::string::npos ? path : shelfPath.substr(0, slash + 1) + path;
}

std::string describeKept(const KeptExport& kept) {
    std::string out = kept.path + "  (";
    if (!kept.collection.empty()) out += "collection " + kept.collection;
    if (!kept.collection.empty() && !kept.tag.empty()) out += ", ";
    if (!kept.tag.empty()) out += "tag " + kept.tag;
    if (kept.collection.empty() && kept.tag.empty()) out += "whole shelf";
    return out + ")";
}

int refreshKept(const Shelf& shelf, const std::string& shelfPath, std::vector<std::string>& problems) {
    int written = 0;
    for (const KeptExport& k : shelf.kept) {
        const std::string file = keptFile(shelfPath, k.path);
        const std::string text = exportText(formatOf(file), keptEntries(shelf, k), false, shelf);
        bool exists = false;
        if (readTextFile(file, exists) == text && exists) continue;
        if (replaceFile(file, text))
            ++written;
        else
            problems.push_back("cannot write " + file);
    }
    return written;
}

}  // namespace zemlo
