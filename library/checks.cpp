// Findings about a shelf's keys, links and papers (see checks.h). Each is
// one pass with hash maps, so a shelf of a million entries is looked over
// in moments.
#include "library/checks.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "library/cited.h"

namespace zemlo {

namespace {

// Only A to Z are folded and bytes from 0x80 up pass through unchanged, so "Knuth84" and "knuth84"
// fall together, but two keys that differ only in the case of a non-ASCII letter do not.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

// There are three passes over the entries. The first gathers the keys, the groups of keys that
// agree apart from ASCII case, and the aliases. The second reports each such group. The third
// checks every link field against the keys and aliases gathered.
std::vector<std::string> keyFindings(const Shelf& shelf) {
    std::vector<std::string> out;
    std::unordered_set<std::string_view> known;
    std::unordered_map<std::string, std::vector<std::string_view>> byCase;
    std::vector<std::string> ids;
    std::vector<std::string> aliases;
    for (const Entry& e : shelf.entries) {
        known.insert(e.key);
        if (const std::string_view fault = keyFault(e.key); !fault.empty())
            out.push_back("cannot be cited (" + std::string(fault) + " in the key): " + e.key);
        std::vector<std::string_view>& same = byCase[lowerAscii(e.key)];
        // A spelling is added to its group only once, so two entries that both use the key "a" do
        // not make a group on their own. Only different spellings of one folded key do.
        if (std::find(same.begin(), same.end(), std::string_view(e.key)) == same.end()) same.push_back(e.key);
        splitKeys(e.get("ids"), aliases);
    }
    // The aliases enter `known` only after the loop, because `known` holds views and growing
    // `aliases` inside the loop could move the strings that earlier views point into.
    for (const std::string& a : aliases) known.insert(a);
    // Each group of keys that differ only in case, told once, where its
    // first key stands.
    for (const Entry& e : shelf.entries) {
        const auto it = byCase.find(lowerAscii(e.key));
        if (it == byCase.end()) continue;
        if (it->second.size() > 1) {
            std::string line = "keys differ only in case (BibTeX takes them as one): ";
            for (std::size_t i = 0; i < it->second.size(); ++i) line += (i ? ", " : "") + std::string(it->second[i]);
            out.push_back(std::move(line));
        }
        // Erasing the group after its first entry means later entries with the same folded key
        // find nothing, so each group is told once.
        byCase.erase(it);
    }
    for (const Entry& e : shelf.entries)
        for (const char* field : kLinkFields) {
            // `ids` is reused for every field and cleared first, because splitKeys appends to it.
            ids.clear();
            splitKeys(e.get(field), ids);
            // A target must match a key or alias exactly as written, so a link that differs from
            // its entry only in case is reported as naming no entry.
            for (const std::string& target : ids)
                if (!known.count(target)) out.push_back(e.key + ": " + field + " names no entry: " + target);
        }
    return out;
}

std::vector<std::string> samePapers(const Shelf& shelf) {
    // emplace keeps the first holder, so a paper listed by several entries is shown under the
    // entry that comes first on the shelf.
    std::unordered_map<std::string_view, std::string_view> holder;  // paper name -> first key holding it
    for (const Entry& e : shelf.entries)
        for (const std::string& name : e.docs) holder.emplace(name, e.key);
    std::vector<std::string> out;
    std::unordered_multimap<std::size_t, std::size_t> bySize;  // size -> position in docs
    // Papers are bucketed by size, so bytes are compared only between papers of equal length. Each
    // paper is reported with at most one earlier equal paper, and the break stops further matches.
    for (std::size_t i = 0; i < shelf.docs.size(); ++i) {
        const std::string_view bytes(shelf.docs[i].data);
        auto [lo, hi] = bySize.equal_range(bytes.size());
        for (auto it = lo; it != hi; ++it) {
            const Doc& first = shelf.docs[it->second];
            if (std::string_view(first.data) != bytes) continue;
            auto who = [&](const Doc& d) {
                const auto h = holder.find(d.name);
                // A paper that no entry lists is shown as "no entry" followed by its name.
                return std::string(h == holder.end() ? std::string_view("no entry") : h->second) + " (" + d.name + ")";
            };
            out.push_back("same paper bytes: " + who(first) + ", " + who(shelf.docs[i]));
            break;
        }
        bySize.emplace(bytes.size(), i);
    }
    return out;
}

}  // namespace zemlo
