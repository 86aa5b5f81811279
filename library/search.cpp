// Search, filters and ordering of the shelf's entries.
//
// Typing in the search bar selects again on every character, so what a
// selection needs from each entry - its search text, its sort keys and its
// tags, all run through the LaTeX-to-text conversion and name parsing - is
// kept per entry, each text made when first asked for. Before each use the
// entry's fingerprint, a 64-bit hash of exactly the data those texts are
// built from, is taken afresh and compared; only entries whose data changed
// (or that moved) are derived again. Hashing reads the bytes once and is
// many times cheaper than deriving, and it needs no cooperation from the
// code that edits entries. A caller whose every edit goes through the
// shelf's operations and recordings may say so (Edits::noted); then the
// changes those noted are worked into what is kept, and no entry is hashed.
//
// The search texts lie end to end in one buffer, in shelf order when first
// made, so that searching them all reads memory straight through; a text
// made again goes to the end, and the buffer is written afresh once more
// than half of it is stale.
//
// Kept as well: the order of the whole shelf by the last column sorted,
// while no entry's texts change, so that typing filters that order instead
// of sorting again; the last search words, with which unchanged entries are
// known not to hold them, so that words narrowing the last ones (typing adds
// a letter) search only the entries that may hold them; and each entry's
// tags as indices and its read and paper marks, so that select counts the
// tags and marks in the same pass. Once counted, the counts follow noted
// edits (what went is taken away, what came is added), and so does each
// position's verdict under the last words and filters: a select after an
// edit step with the search unchanged derives, counts and searches only the
// entries that came or changed.
// Text is searched sixteen places at a time. `matches` on its own derives
// the search text afresh and searches it plainly.
//
// Ties on the sort key are broken by the citation key, ascending in either
// direction; in the order of adding, whose key holds only the day, they go
// by shelf position (later is newer) and turn round with the order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The search words of a query, folded as the search texts are.
std::vector<std::string> needlesOf(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    appendSearchFold(folded, text);
    return words(folded);
}

// Everything the free text search looks at, in ASCII lower case with
// accents folded away, appended to `h`.
void haystack(const Entry& e, std::string& h) {
    appendSearchFold(h, bib::display(e.get("author")));
    h += ' ';
    appendSearchFold(h, bib::display(e.title()));
    h += ' ';
    appendSearchFold(h, bib::display(e.venue()));
    h += ' ';
    appendSearchFold(h, e.key);
    h += ' ';
    appendLower(h, e.year());
    h += ' ';
    appendSearchFold(h, e.note);
    h += ' ';
    appendLower(h, e.type);
    for (const std::string& tag : e.tags) {
        h += ' ';
        appendSearchFold(h, tag);
    }
    for (const std::string& name : e.docs) {
        h += ' ';
        appendSearchFold(h, name);
    }
}

// The fields the derived texts read: Entry::title, year, venue and
// firstSurname (author, then editor) look no further than these. Called for
// every field of every entry on each select, so it compares by length first
// and then with fixed-size compares.
bool feedsDerived(std::string_view name) {
    const char* p = name.data();
    switch (name.size()) {
        case 4: return std::memcmp(p, "year", 4) == 0 || std::memcmp(p, "date", 4) == 0;
        case 5: return std::memcmp(p, "title", 5) == 0;
        case 6: return std::memcmp(p, "author", 6) == 0 || std::memcmp(p, "editor", 6) == 0 ||
                       std::memcmp(p, "school", 6) == 0 || std::memcmp(p, "series", 6) == 0;
        case 7: return std::memcmp(p, "journal", 7) == 0;
        case 9: return std::memcmp(p, "booktitle", 9) == 0 || std::memcmp(p, "publisher", 9) == 0;
        case 11: return std::memcmp(p, "institution", 11) == 0;
        case 12: return std::memcmp(p, "journaltitle", 12) == 0 || std::memcmp(p, "howpublished", 12) == 0;
        default: return false;
    }
}

// Eight bytes of a text from `from` on as a number that orders as the bytes
// do (missing bytes count as zero).
uint64_t leading(std::string_view key, std::size_t from = 0) {
    unsigned char b[8] = {};
    if (key.size() > from) std::memcpy(b, key.data() + from, std::min<std::size_t>(8, key.size() - from));
    uint64_t v = 0;
    for (unsigned char c : b) v = v << 8 | c;
    return v;
}

// The first sixteen bytes of a text to sort by: most compares
// end there without reaching the text, which lies elsewhere in memory.
struct Lead {
    uint64_t hi, lo;
    explicit Lead(std::string_view s) : hi(leading(s)), lo(leading(s, 8)) {}
};

// Orders as std::string_view::compare does texts of sizes `m` and `n`;
// `texts` gives both when the leads do not tell. Equal leads of texts no
// longer than sixteen bytes mean that the shorter one is a prefix of the
// other.
template <class Texts>
int compareLeads(const Lead& a, std::size_t m, const Lead& b, std::size_t n, const Texts& texts) {
    if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
    if (m <= 16 && n <= 16) return m < n ? -1 : m > n ? 1 : 0;
    const auto [x, y] = texts();
    return x.compare(y);
}

// A 64-bit running hash. Each string is hashed on its own, from a fixed
// start, and only then joined to the running value with one multiply, so
// the processor works on several strings at once instead of waiting on the
// running value for every word. Long strings are taken 32 bytes per step in
// four independent lanes, the rest eight bytes per step.
class Print {
public:
    void add(std::string_view s) { join(hash(s.data(), s.size())); }
    void add(uint64_t v) { join(fold(v ^ kLane1, kMul)); }
    uint64_t value() const { return fold(h_, kMul); }

private:
    static constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull, kJoin = 0xD6E8FEB86659FD93ull;
    static constexpr uint64_t kLane1 = 0xA0761D6478BD642Full, kLane2 = 0xE7037ED1A0B428DBull,
                              kLane3 = 0x8EBC6AF09C88C6E3ull;
    static uint64_t load(const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static uint32_t load32(const char* p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    static uint64_t fold(uint64_t v, uint64_t m) {
        const unsigned __int128 r = static_cast<unsigned __int128>(v) * m;
        return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
    }
    static uint64_t step(uint64_t h, uint64_t v) { return fold(h ^ v, kMul) ^ kJoin; }

    static uint64_t hash(const char* p, std::size_t size) {
        uint64_t h = step(0x243F6A8885A308D3ull, size);
        std::size_t n = size;
        if (n >= 32) {
            uint64_t a = h, b = h ^ kLane1, c = h ^ kLane2, d = h ^ kLane3;
            for (; n >= 32; p += 32, n -= 32) {
                a = fold(a ^ load(p), kMul);
                b = fold(b ^ load(p + 8), kMul);
                c = fold(c ^ load(p + 16), kMul);
                d = fold(d ^ load(p + 24), kMul);
            }
            h = step(step(step(a, b), c), d);
        }
        for (; n >= 8; p += 8, n -= 8) h = step(h, load(p));
        if (n == 0) return h;
        // The last few bytes, read as whole words rather than byte by byte
        // (a word read straight after byte stores to it stalls); the length
        // went in first, so the overlapping reads stay unambiguous.
        if (size >= 8) return step(h, load(p + n - 8) >> (8 * (8 - n)));
        if (n >= 4) return step(h, uint64_t(load32(p)) << 32 | load32(p + n - 4));
        return step(h, uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16);
    }
    // Odd multiplier: the running value never loses a bit.
    void join(uint64_t v) { h_ = (h_ ^ v) * kMul; }
    uint64_t h_ = 0x243F6A8885A308D3ull;
};

uint64_t fingerprint(const Entry& e) {
    Print p;
    p.add(e.key);
    p.add(e.type);
    p.add(e.added);
    p.add(e.note);
    p.add(uint64_t(e.read));
    p.add(e.tags.size());
    for (const std::string& t : e.tags) p.add(t);
    p.add(e.docs.size());
    for (const std::string& d : e.docs) p.add(d);
    for (const Field f : e.fields()) {
        if (!feedsDerived(f.name)) continue;
        p.add(f.name);
        p.add(f.value);
    }
    return p.value();
}

// The filters of a query: read mark, papers, tags, collection.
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

bool containsAll(const std::string& hay, const std::vector<std::string>& needles) {
    for (const std::string& w : needles)
        if (hay.find(w) == std::string::npos) return false;
    return true;
}

// Whether `w` occurs in `hay`, as hay.find(w) would say. Sixteen places are
// tried at once: where both the first and the last byte of `w` match, the
// bytes between are compared.
bool contains(std::string_view hay, std::string_view w) {
    const std::size_t m = w.size();
    if (m == 0) return true;
    if (hay.size() < m) return false;
    if (m == 1) return std::memchr(hay.data(), w[0], hay.size()) != nullptr;
    const char* h = hay.data();
    const std::size_t starts = hay.size() - m + 1;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(w[0]), last = _mm_set1_epi8(w[m - 1]);
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        for (; mask; mask &= mask - 1)
            if (std::memcmp(h + i + __builtin_ctz(mask) + 1, w.data() + 1, m - 2) == 0) return true;
    }
#endif
    for (; i < starts; ++i)
        if (h[i] == w[0] && h[i + m - 1] == w[m - 1] && std::memcmp(h + i + 1, w.data() + 1, m - 2) == 0) return true;
    return false;
}

bool containsAllFast(std::string_view hay, const std::vector<std::string>& needles) {
    for (const std::string& w : needles)
        if (!contains(hay, w)) return false;
    return true;
}

// Whether every text holding all of `now` also holds all of `before`: each
// earlier word lies within one of the new ones (as when typing adds to a
// word or adds a word).
bool narrows(const std::vector<std::string>& now, const std::vector<std::string>& before) {
    for (const std::string& u : before)
        if (std::none_of(now.begin(), now.end(), [&](const std::string& v) { return v.find(u) != std::string::npos; }))
            return false;
    return true;
}

}  // namespace

bool Shelf::matches(const Entry& entry, const Query& query) const {
    if (!passesFilters(*this, entry, query)) return false;
    const std::vector<std::string> needles = needlesOf(query.text);
    if (needles.empty()) return true;
    std::string hay;
    haystack(entry, hay);
    return containsAll(hay, needles);
}

void Shelf::deriveInto(const Entry& e, Derived& d, uint64_t print) const {
    const std::size_t at = std::size_t(&d - cache_.pool.data());
    cache_.hays.drop(at);
    cache_.sorts.drop(at);
    d.ready = 0;
    d.read = e.read;
    d.paper = !e.docs.empty();
    d.tagCount = 0;
    if (d.far) cache_.farTags[d.far - 1].clear();
    for (const std::string& tag : e.tags) {
        const auto [it, fresh] = cache_.tagIndex.try_emplace(tag, uint32_t(cache_.tagNames.size()));
        if (fresh) cache_.tagNames.push_back(tag);
        if (d.tagCount < Derived::kNearTags) {
            d.nearTags[d.tagCount] = it->second;
        } else {
            if (!d.far) {
                cache_.farTags.emplace_back();
                d.far = uint32_t(cache_.farTags.size());
            }
            cache_.farTags[d.far - 1].push_back(it->second);
        }
        ++d.tagCount;
    }
    d.print = print;
    d.built = true;
}

void Shelf::SelectCache::Texts::drop(std::size_t slot) {
    if (slot < spans.size() && spans[slot].made) {
        waste += spans[slot].size;
        spans[slot].made = false;
    }
}

void Shelf::SelectCache::Texts::pack(const std::vector<uint32_t>& slots) {
    std::string text;
    text.reserve(bytes.size() - waste);
    std::vector<Span> packed(spans.size());
    for (uint32_t s : slots) {
        const Span& old = spans[s];
        if (!old.made) continue;
        packed[s] = Span{text.size(), old.size, true};
        text.append(bytes, old.at, old.size);
    }
    bytes = std::move(text);
    spans = std::move(packed);
    waste = 0;
}

// The search text and the sort texts are made when first asked for: a
// listing in one order needs one sort text per entry and no search text.
std::string_view Shelf::hayOf(std::size_t pos) const {
    SelectCache::Texts& t = cache_.hays;
    const uint32_t s = cache_.slot[pos];
    SelectCache::Texts::Span& span = t.spans[s];
    if (!span.made) {
        span.at = t.bytes.size();
        haystack(entries[pos], t.bytes);
        span.size = uint32_t(t.bytes.size() - span.at);
        span.made = true;
    }
    return t.of(s);
}

std::string_view Shelf::sortKeyOf(std::size_t pos, int column) const {
    const uint32_t s = cache_.slot[pos];
    Derived& d = cache_.pool[s];
    SelectCache::Texts& t = cache_.sorts;
    const uint8_t bit = uint8_t(1u << column);
    if (!(d.ready & bit)) {
        t.drop(s);
        const Entry& e = entries[pos];
        SelectCache::Texts::Span& span = t.spans[s];
        span.at = t.bytes.size();
        switch (Sort(column)) {
            case Sort::Author: t.bytes += foldAscii(e.firstSurname()) + e.year(); break;
            case Sort::Year: t.bytes += e.year() + foldAscii(e.firstSurname()); break;
            case Sort::Title: t.bytes += lowered(bib::display(e.get("title"))); break;
            case Sort::Venue: t.bytes += lowered(bib::display(e.venue())); break;
            default: t.bytes.append(e.added); break;
        }
        span.size = uint32_t(t.bytes.size() - span.at);
        span.made = true;
        d.ready = bit;
    }
    return t.of(s);
}

// Looks for the entry's texts at its position plus `shift` and a few slots
// beyond: erasing entries moves the later ones down, and their texts are
// then found further on and taken along instead of derived again.
Shelf::Derived& Shelf::derived(std::size_t pos, std::size_t& shift, bool& changed) const {
    constexpr std::size_t kLookAhead = 64;
    std::vector<uint32_t>& slot = cache_.slot;
    const uint64_t print = fingerprint(entries[pos]);
    const std::size_t stop = std::min(slot.size(), pos + shift + kLookAhead);
    for (std::size_t j = pos + shift; j < stop; ++j) {
        Derived& found = cache_.pool[slot[j]];
        if (!found.built || found.print != print) continue;
        if (j != pos) {
            std::swap(slot[pos], slot[j]);
            shift = j - pos;
            changed = true;
        }
        return found;
    }
    changed = true;
    Derived& d = cache_.pool[slot[pos]];
    deriveInto(entries[pos], d, print);
    return d;
}

void Shelf::noteEdit(Edit edit) {
    if (cache_.noted) cache_.edits.push_back(std::move(edit));
}

void Shelf::countIn(const Derived& d, int by) const {
    SelectCache& c = cache_;
    if (c.perTag.size() < c.tagNames.size()) c.perTag.resize(c.tagNames.size());
    for (uint32_t k = 0; k < d.tagCount && k < Derived::kNearTags; ++k) c.perTag[d.nearTags[k]] += by;
    if (d.far)
        for (uint32_t t : c.farTags[d.far - 1]) c.perTag[t] += by;
    c.tally.unread += by * !d.read;
    c.tally.noPaper += by * !d.paper;
}

bool Shelf::takeEdits() const {
    SelectCache& c = cache_;
    std::vector<Edit> edits = std::move(c.edits);
    c.edits.clear();
    // What goes no longer counts and is no longer selected.
    auto drop = [&](std::size_t pos) {
        Derived& d = c.pool[c.slot[pos]];
        if (c.counted && d.built) countIn(d, -1);
        d.built = false;
        c.hits -= c.hit[pos];
        c.hit[pos] = 0;
    };
    for (const Edit& e : edits) {
        if (e.countBefore != c.slot.size() || c.mayHold.size() != c.slot.size() || c.hit.size() != c.slot.size())
            return false;
        for (const std::vector<std::size_t>* list : {&e.gone, &e.came})
            if (!list->empty() && list->back() >= (list == &e.gone ? e.countBefore : e.countAfter)) return false;
        const bool inPlace = e.countBefore == e.countAfter && e.gone == e.came;
        // Only positions from the first that went or came on are touched,
        // in place, so an edit costs what lies behind it, not a new list.
        std::size_t first = std::min(e.countBefore, e.countAfter);
        if (!e.gone.empty()) first = std::min(first, e.gone.front());
        if (!e.came.empty()) first = std::min(first, e.came.front());
        if (inPlace) {
            for (std::size_t pos : e.gone) {
                drop(pos);
                c.mayHold[pos] = 1;
            }
        } else {
            std::size_t kept = e.gone.empty() ? e.countBefore : e.gone.front();
            for (std::size_t old = kept, g = 0; old < e.countBefore; ++old) {
                if (g < e.gone.size() && e.gone[g] == old) {
                    ++g;
                    drop(old);
                    c.spare.push_back(c.slot[old]);
                    continue;
                }
                c.slot[kept] = c.slot[old];
                c.mayHold[kept] = c.mayHold[old];
                c.hit[kept] = c.hit[old];
                ++kept;
            }
            const std::size_t width = std::max(kept, e.countAfter);
            c.slot.resize(width);
            c.mayHold.resize(width);
            c.hit.resize(width);
            for (std::size_t dst = e.countAfter, t = e.came.size(); dst > first && (t > 0 || kept != dst);) {
                --dst;
                if (t > 0 && e.came[t - 1] == dst) {
                    --t;
                    if (c.spare.empty()) {
                        c.spare.push_back(uint32_t(c.pool.size()));
                        c.pool.emplace_back();
                    }
                    c.slot[dst] = c.spare.back();
                    c.spare.pop_back();
                    c.pool[c.slot[dst]].built = false;
                    c.mayHold[dst] = 1;
                    c.hit[dst] = 0;
                } else {
                    --kept;
                    c.slot[dst] = c.slot[kept];
                    c.mayHold[dst] = c.mayHold[kept];
                    c.hit[dst] = c.hit[kept];
                }
            }
            c.slot.resize(e.countAfter);
            c.mayHold.resize(e.countAfter);
            c.hit.resize(e.countAfter);
        }
        // The kept order and the stale positions lose the entries that went
        // or changed; those that came or changed are put in once derived. An
        // entry that stayed is the r-th that stayed and now sits at the r-th
        // position no new entry took: r plus the number of new positions i
        // with came[i] - i <= r, a count that ascends with i.
        std::vector<std::size_t> cameLess(inPlace ? 0 : e.came.size());
        for (std::size_t i = 0; i < cameLess.size(); ++i) cameLess[i] = e.came[i] - i;
        // Most steps move a few entries: then counting them beats searching.
        const bool few = e.gone.size() <= 8 && cameLess.size() <= 8;
        auto moveAll = [&](std::vector<std::size_t>& list) {
            std::size_t w = 0;
            for (std::size_t pos : list) {
                if (pos >= first) {
                    if (pos >= e.countBefore) continue;
                    std::size_t below, up = 0;
                    bool went;
                    if (few) {
                        below = 0;
                        went = false;
                        for (std::size_t g : e.gone) {
                            below += g < pos;
                            went |= g == pos;
                        }
                    } else {
                        const auto g = std::lower_bound(e.gone.begin(), e.gone.end(), pos);
                        below = std::size_t(g - e.gone.begin());
                        went = g != e.gone.end() && *g == pos;
                    }
                    if (went) continue;
                    if (!inPlace) {
                        const std::size_t r = pos - below;
                        if (few)
                            for (std::size_t k : cameLess) up += k <= r;
                        else
                            up = std::size_t(std::upper_bound(cameLess.begin(), cameLess.end(), r) - cameLess.begin());
                        pos = r + up;
                    }
                }
                list[w++] = pos;
            }
            list.resize(w);
        };
        moveAll(c.order);
        moveAll(c.stale);
        c.stale.insert(c.stale.end(), e.came.begin(), e.came.end());
    }
    std::sort(c.stale.begin(), c.stale.end());
    return true;
}

std::vector<std::size_t> Shelf::select(const Query& query, Sort sort, bool reverse, TagCounts* tags,
                                       Edits edits, Tally* tally) const {
    SelectCache& c = cache_;
    const int column = sort >= Sort::Author && sort <= Sort::Venue ? int(sort) : int(Sort::Added);
    const std::vector<std::string> needles = needlesOf(query.text);
    const std::size_t n = entries.size();

    // Only what was noted is looked at when the caller vouches for it and
    // nothing is being recorded meanwhile; otherwise every entry's
    // fingerprint is checked, filtered out or not, so that a kept order is
    // known to be still right.
    bool trusted = false;
    const bool hadEdits = !c.edits.empty();
    if (edits == Edits::noted && c.noted && !journal_.on) {
        trusted = takeEdits() && c.slot.size() == n;
        if (!trusted) {
            c.order.clear();
            c.mayHold.clear();
        }
    }
    if (!trusted) c.hitsKept = false;
    // Nothing changed since the last select: every position's texts are
    // built and current, and so are the counts.
    const bool settled = trusted && !hadEdits;
    // Counted entry by entry, or kept up to date through the edits.
    const bool recount = !trusted || !c.counted;
    bool changed = false;
    if (!trusted) {
        changed = c.slot.size() != n;
        while (c.slot.size() > n) {
            c.spare.push_back(c.slot.back());
            c.slot.pop_back();
        }
    }
    // Every position has a slot before any reference into the pool is taken.
    if (c.slot.size() + c.spare.size() < n) {
        const std::size_t want = c.pool.size() + n - c.slot.size() - c.spare.size();
        // Room to spare: entries added later take pool slots without moving
        // every derived text (the room is address space until used).
        if (want > c.pool.capacity()) c.pool.reserve(std::max(want + want / 8 + 1024, c.pool.capacity() * 2));
    }
    while (c.slot.size() < n && !c.spare.empty()) {
        c.slot.push_back(c.spare.back());
        c.spare.pop_back();
        c.pool[c.slot.back()].built = false;
    }
    if (c.slot.size() < n) {
        const std::size_t from = c.pool.size();
        c.pool.resize(from + n - c.slot.size());
        for (std::size_t s = from; s < c.pool.size(); ++s) c.slot.push_back(uint32_t(s));
    }
    // Spans for search texts only once something is searched for.
    c.sorts.fit(c.pool.size());
    if (c.sorts.waste > c.sorts.bytes.size() / 2) c.sorts.pack(c.slot);
    if (!needles.empty()) {
        c.hays.fit(c.pool.size());
        if (c.hays.waste > c.hays.bytes.size() / 2) c.hays.pack(c.slot);
    }

    // Only the entries that came or changed are derived in a trusted select.
    std::vector<std::size_t> fresh;
    if (trusted && !settled) {
        for (std::size_t pos : c.stale) {
            Derived& kept = c.pool[c.slot[pos]];
            if (kept.built) continue;
            deriveInto(entries[pos], kept, fingerprint(entries[pos]));
            if (!recount) countIn(kept, 1);
            fresh.push_back(pos);
        }
    }
    c.stale.clear();

    // When the words narrow the last select's, an entry whose texts did not
    // change and that lacked those words lacks these too and is not searched.
    // mayHold keeps, for the next select, which entries are not known to lack
    // the words (entries filtered out are not searched and count as maybe).
    const bool narrowing = c.mayHold.size() == n && narrows(needles, c.lastWords);
    const bool sameQuery = trusted && c.hitsKept && c.hit.size() == n && c.mayHold.size() == n &&
                           query.collection.empty() && needles == c.lastWords && query.tags == c.lastTags &&
                           query.unreadOnly == c.lastUnread && query.withPaper == c.lastWithPaper &&
                           query.withoutPaper == c.lastWithoutPaper;
    if (c.mayHold.size() != n) c.mayHold.assign(n, 1);
    std::vector<unsigned char>& hit = c.hit;
    // Whether the entry at `i` is selected, `searched` when its texts are
    // new or moved and so not known to lack the words.
    auto judge = [&](std::size_t i, bool searched) {
        unsigned char maybe = narrowing && !searched ? c.mayHold[i] : 1;
        if (maybe && passesFilters(*this, entries[i], query)) {
            maybe = needles.empty() || containsAllFast(hayOf(i), needles);
            if (maybe) {
                hit[i] = 1;
                ++c.hits;
            }
        }
        c.mayHold[i] = maybe;
    };
    if (sameQuery) {
        // Every other entry is as it was, and so is its verdict.
        for (std::size_t pos : fresh) judge(pos, true);
    } else {
        hit.assign(n, 0);
        c.hits = 0;
        if (recount) {
            c.perTag.assign(c.tagNames.size(), 0);
            c.tally = Tally{};
        }
        std::size_t shift = 0;
        std::size_t nextFresh = 0;
        for (std::size_t i = 0; i < n; ++i) {
            bool moved = false;
            const Derived* d = nullptr;
            if (trusted) {
                if (nextFresh < fresh.size() && fresh[nextFresh] == i) {
                    ++nextFresh;
                    moved = true;
                }
            } else {
                d = &derived(i, shift, moved);
                changed |= moved;
            }
            if (recount) countIn(d ? *d : c.pool[c.slot[i]], 1);
            judge(i, moved);
        }
    }
    c.lastWords = needles;
    c.lastTags = query.tags;
    c.lastUnread = query.unreadOnly;
    c.lastWithPaper = query.withPaper;
    c.lastWithoutPaper = query.withoutPaper;
    c.hitsKept = true;
    const std::size_t hits = c.hits;
    // A select while a change is being recorded cannot tell which of the
    // edits noted later it has already seen.
    c.noted = !journal_.on;
    c.edits.clear();
    if (!settled || !c.counted) {
        c.tagCounts.clear();
        for (std::size_t t = 0; t < c.perTag.size(); ++t)
            if (c.perTag[t] > 0) c.tagCounts.emplace_back(c.tagNames[t], c.perTag[t]);
        std::sort(c.tagCounts.begin(), c.tagCounts.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        c.counted = true;
    }
    if (tags) *tags = c.tagCounts;
    if (tally) *tally = c.tally;

    // The sort is stable and total (ties go by key, then by position), so
    // the kept order restricted to the hits is exactly what sorting the hits
    // would give.
    // Both sort texts are made before either is looked at: making one may
    // move the other.
    auto before = [&](std::size_t a, std::size_t b) {
        sortKeyOf(a, column);
        const std::string_view kb = sortKeyOf(b, column), ka = sortKeyOf(a, column);
        const int cmp = ka.compare(kb);
        if (cmp != 0) return reverse ? cmp > 0 : cmp < 0;
        if (column == int(Sort::Added)) return reverse ? a > b : a < b;
        if (entries[a].key != entries[b].key) return entries[a].key < entries[b].key;
        return a < b;
    };
    if (changed) c.order.clear();
    if (trusted && !fresh.empty() && c.column == column && c.reverse == reverse &&
        c.order.size() + fresh.size() == n) {
        // A few are put in one by one, many merged in one pass.
        if (fresh.size() * 64 < n) {
            for (std::size_t pos : fresh)
                c.order.insert(std::upper_bound(c.order.begin(), c.order.end(), pos, before), pos);
        } else {
            std::sort(fresh.begin(), fresh.end(), before);
            std::vector<std::size_t> merged(n);
            std::merge(c.order.begin(), c.order.end(), fresh.begin(), fresh.end(), merged.begin(), before);
            c.order = std::move(merged);
        }
    }
    std::vector<std::size_t> out = std::move(c.spareRows);
    c.spareRows = {};
    out.clear();
    out.reserve(hits);
    if (c.column == column && c.reverse == reverse && c.order.size() == n) {
        if (hits == n) {
            out.assign(c.order.begin(), c.order.end());
            return out;
        }
        for (std::size_t pos : c.order)
            if (hit[pos]) out.push_back(pos);
        return out;
    }

    struct Row {
        Lead sortKey;
        Lead key;
        uint32_t sortSize;
        uint32_t keySize;
        std::size_t pos;
    };
    std::vector<Row> rows;
    rows.reserve(hits);
    for (std::size_t i = 0; i < n; ++i)
        if (hit[i]) sortKeyOf(i, column);
    for (std::size_t i = 0; i < n; ++i) {
        if (!hit[i]) continue;
        const std::string_view text = sortKeyOf(i, column), key = entries[i].key;
        rows.push_back(Row{Lead(text), Lead(key), uint32_t(text.size()), uint32_t(key.size()), i});
    }
    // Ties on both keys go by position, as a stable sort would leave them,
    // so the order is total and needs no stable sort.
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const int cmp = compareLeads(a.sortKey, a.sortSize, b.sortKey, b.sortSize, [&] {
            return std::pair(c.sorts.of(c.slot[a.pos]), c.sorts.of(c.slot[b.pos]));
        });
        if (cmp != 0) return reverse ? cmp > 0 : cmp < 0;
        if (column == int(Sort::Added)) return reverse ? a.pos > b.pos : a.pos < b.pos;
        const int byKey = compareLeads(a.key, a.keySize, b.key, b.keySize, [&] {
            return std::pair(std::string_view(entries[a.pos].key), std::string_view(entries[b.pos].key));
        });
        return byKey != 0 ? byKey < 0 : a.pos < b.pos;
    });
    for (const Row& r : rows) out.push_back(r.pos);
    if (hits == n) {
        c.column = column;
        c.reverse = reverse;
        c.order = out;
    } else {
        c.order.clear();
    }
    return out;
}

Shelf::TagCounts Shelf::tagCounts() const {
    TagCounts out;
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
