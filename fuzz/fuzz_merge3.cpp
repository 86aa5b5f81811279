// The three-way merge of shelves on three hostile shelf texts. The input is
// split at its first two NUL bytes into base, ours and theirs (a part not
// there is base again); each part is read as a shelf text, and every paper
// its entries name gets bytes made from the name, the same on all three
// shelves for some names and different for others. Then:
//  - the merge never crashes, and its result reads back from its own text;
//  - merging with theirs equal to base leaves ours as it was, papers too;
//  - merging into ours equal to base gives theirs' text and papers, where
//    the shelves' keys, collection names and kept paths are each unique and
//    theirs keeps base's order with what it added after (the merge appends
//    what theirs added, and empties a collection theirs dropped).
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "check.h"
#include "library/merge3.h"
#include "library/shelf.h"

namespace {

using zemlo::Shelf;

bool read(std::string_view part, int side, Shelf& shelf) {
    std::string err;
    if (!shelf.parse("zemlo cite 1\n" + std::string(part), err)) return false;
    for (const zemlo::Entry& e : shelf.entries)
        for (const std::string& name : e.docs) {
            if (shelf.doc(name)) continue;
            const bool differs = !name.empty() && (static_cast<unsigned char>(name[0]) + side) % 3 == 0;
            shelf.docs.push_back(zemlo::Doc{name, differs ? name + "#" + std::to_string(side) : name});
        }
    return true;
}

std::map<std::string, std::string> papers(const Shelf& s) {
    std::map<std::string, std::string> out;
    for (const zemlo::Doc& d : s.docs) out.emplace(d.name, std::string(std::string_view(d.data)));
    return out;
}

template <class List, class NameOf>
bool uniqueNames(const List& list, NameOf nameOf) {
    std::unordered_map<std::string, int> seen;
    for (const auto& item : list)
        if (++seen[nameOf(item)] > 1) return false;
    return true;
}

bool unique(const Shelf& s) {
    return s.index.size() == s.entries.size() &&
           uniqueNames(s.collections, [](const zemlo::Collection& c) { return c.name; }) &&
           uniqueNames(s.kept, [](const zemlo::KeptExport& k) { return k.path; });
}

// Whether `theirs` lists what it shares with `base` in base's order, and
// everything new after it.
template <class List, class NameOf>
bool keepsOrder(const List& base, const List& theirs, NameOf nameOf) {
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < base.size(); ++i) at.emplace(nameOf(base[i]), i);
    std::size_t last = 0;
    bool fresh = false;
    for (const auto& item : theirs) {
        const auto it = at.find(nameOf(item));
        if (it == at.end()) {
            fresh = true;
        } else {
            if (fresh || it->second < last) return false;
            last = it->second;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
    const std::string_view basePart = input.substr(0, first);
    const std::string_view oursPart =
        first == std::string_view::npos ? basePart : input.substr(first + 1, second - std::min(second, first + 1));
    const std::string_view theirsPart = second == std::string_view::npos ? basePart : input.substr(second + 1);

    Shelf base, ours, theirs;
    if (!read(basePart, 0, base) || !read(oursPart, 1, ours) || !read(theirsPart, 2, theirs)) return 0;

    Shelf merged = ours;
    const zemlo::MergeReport report = mergeThreeWay(base, merged, theirs, zemlo::MergeOptions{"fuzz", true});
    FUZZ_CHECK(report.conflicts <= report.merged);
    const std::string text = merged.serialize();
    Shelf again;
    std::string err;
    FUZZ_CHECK(again.parse(text, err));
    if (unique(ours))
        for (std::size_t i = 0; i < merged.entries.size(); ++i)
            FUZZ_CHECK(merged.indexOf(merged.entries[i].key) == i);

    Shelf same = ours;
    const zemlo::MergeReport none = mergeThreeWay(base, same, base, zemlo::MergeOptions{});
    FUZZ_CHECK(none.merged == 0 && none.conflicts == 0 && none.lines.empty());
    FUZZ_CHECK(same.serialize() == ours.serialize());
    FUZZ_CHECK(papers(same) == papers(ours));

    if (!unique(base) || !unique(theirs)) return 0;
    auto key = [](const zemlo::Entry& e) { return e.key; };
    auto name = [](const zemlo::Collection& c) { return c.name; };
    auto path = [](const zemlo::KeptExport& k) { return k.path; };
    if (!keepsOrder(base.entries, theirs.entries, key) || !keepsOrder(base.collections, theirs.collections, name) ||
        !keepsOrder(base.kept, theirs.kept, path))
        return 0;
    Shelf fresh = base;
    const zemlo::MergeReport all = mergeThreeWay(base, fresh, theirs, zemlo::MergeOptions{});
    FUZZ_CHECK(all.conflicts == 0);
    std::erase_if(fresh.collections,
                  [&](const zemlo::Collection& c) { return c.keys.empty() && !theirs.collection(c.name); });
    FUZZ_CHECK(fresh.serialize() == theirs.serialize());
    FUZZ_CHECK(papers(fresh) == papers(theirs));
    return 0;
}
