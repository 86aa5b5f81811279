// Search, filters and ordering of the shelf's entries.
//
// Nothing is cached between calls: `select` tests every entry against the
// query, building its search text afresh, and sorts the positions that pass.
// Each entry's sort key is worked out once per call before sorting; ties on
// the sort key are broken by the citation key, ascending in either
// direction.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bib/bibtex.h"
#include "library/shelf.h"

namespace zemlo {

namespace {

void appendLower(std::string& out, std::string_view text) {
    std::size_t at = out.size();
    out.resize(at + text.size());
    for (char c : text) out[at++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendLower(out, text);
    return out;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Everything the free text search looks at, in ASCII lower case, into `h`.
void haystack(const Entry& e, std::string& h) {
    h.clear();
    appendLower(h, bib::display(e.get("author")));
    h += ' ';
    appendLower(h, bib::display(e.title()));
    h += ' ';
    appendLower(h, bib::display(e.venue()));
    h += ' ';
    appendLower(h, e.key);
    h += ' ';
    appendLower(h, e.year());
    h += ' ';
    appendLower(h, e.note);
    h += ' ';
    appendLower(h, e.type);
    for (const std::string& tag : e.tags) {
        h += ' ';
        appendLower(h, tag);
    }
    for (const std::string& name : e.docs) {
        h += ' ';
        appendLower(h, name);
    }
}

std::string sortKey(const Entry& e, Sort sort) {
    switch (sort) {
    case Sort::Author: return foldAscii(e.firstSurname()) + e.year();
    case Sort::Year: return e.year() + foldAscii(e.firstSurname());
    case Sort::Title: return lowered(bib::display(e.get("title")));
    case Sort::Venue: return lowered(bib::display(e.venue()));
    default: return e.added + e.key;
    }
}

}  // namespace

namespace {

// Conditions 1 to 5 of a query: read mark, papers, tags, collection.
bool passesFilters(const Shelf& shelf, const Entry& entry, const Query& query) {
    if (query.unreadOnly && entry.read) return false;
    if (query.withPaper && (entry.docs.empty() || query.withoutPaper)) return false;
    if (query.withoutPaper && !query.withPaper && !entry.docs.empty()) return false;
    for (const std::string& tag : query.tags)
        if (std::find(entry.tags.begin(), entry.tags.end(), tag) == entry.tags.end()) return false;
    if (!query.collection.empty()) {
        for (const Collection& c : shelf.collections)
            if (c.name == query.collection &&
                std::find(c.keys.begin(), c.keys.end(), entry.key) != c.keys.end())
                return true;
        return false;
    }
    return true;
}

// `hay` is scratch space, reused from entry to entry.
bool containsAll(const Entry& entry, const std::vector<std::string>& needles, std::string& hay) {
    if (needles.empty()) return true;
    haystack(entry, hay);
    for (const std::string& w : needles)
        if (hay.find(w) == std::string::npos) return false;
    return true;
}

}  // namespace

bool Shelf::matches(const Entry& entry, const Query& query) const {
    std::string hay;
    return passesFilters(*this, entry, query) && containsAll(entry, words(lowered(query.text)), hay);
}

std::vector<std::size_t> Shelf::select(const Query& query, Sort sort, bool reverse) const {
    struct Row {
        std::string sortKey;
        std::size_t pos;
    };
    const std::vector<std::string> needles = words(lowered(query.text));
    std::string hay;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (passesFilters(*this, entries[i], query) && containsAll(entries[i], needles, hay))
            rows.push_back(Row{sortKey(entries[i], sort), i});

    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        int c = a.sortKey.compare(b.sortKey);
        if (c == 0) return entries[a.pos].key < entries[b.pos].key;
        return reverse ? c > 0 : c < 0;
    });

    std::vector<std::size_t> out;
    out.reserve(rows.size());
    for (const Row& r : rows) out.push_back(r.pos);
    return out;
}

std::vector<std::pair<std::string, int32_t>> Shelf::tagCounts() const {
    std::vector<std::pair<std::string, int32_t>> out;
    std::unordered_map<std::string, std::size_t> at;
    for (const Entry& e : entries) {
        for (const std::string& tag : e.tags) {
            auto [it, fresh] = at.try_emplace(tag, out.size());
            if (fresh)
                out.emplace_back(tag, 1);
            else
                ++out[it->second].second;
        }
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace zemlo
