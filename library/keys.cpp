// Citation keys, merging of imported entries, and the ASCII folding that keys
// and sorting share.
//
// A key is the folded first surname, the year and the first significant title
// word ('smith2020deep'); when that is taken a letter b..z and then a number
// is appended. Merging matches each incoming entry against the shelf by its
// normalised DOI, then by key, and completes the matched entry instead of
// adding a duplicate. DOI matches go through a hash index from normalised DOI
// to the positions carrying it, kept current while the merge adds entries and
// fills in DOIs, so the earliest entry with a DOI wins just as a scan from the
// front would find it.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bib/bibtex.h"
#include "library/hashslots.h"
#include "library/shelf.h"

namespace zemlo {

namespace {

struct FoldRow {
    std::string_view utf8;
    std::string_view ascii;
};

// Accented and special letters and their ASCII replacements. Capitals are
// listed because the case folding before the table only lowers ASCII.
constexpr FoldRow rows[] = {
    {"á", "a"}, {"à", "a"}, {"â", "a"}, {"ä", "a"}, {"ã", "a"}, {"å", "a"}, {"ā", "a"},
    {"ą", "a"}, {"ă", "a"}, {"Á", "a"}, {"À", "a"}, {"Â", "a"}, {"Ä", "a"}, {"Ã", "a"},
    {"Å", "a"}, {"Ā", "a"}, {"Ą", "a"}, {"Ă", "a"},
    {"é", "e"}, {"è", "e"}, {"ê", "e"}, {"ë", "e"}, {"ē", "e"}, {"ę", "e"}, {"ě", "e"},
    {"ė", "e"}, {"É", "e"}, {"È", "e"}, {"Ê", "e"}, {"Ë", "e"}, {"Ē", "e"}, {"Ę", "e"},
    {"Ě", "e"}, {"Ė", "e"},
    {"í", "i"}, {"ì", "i"}, {"î", "i"}, {"ï", "i"}, {"ī", "i"}, {"Í", "i"}, {"Ì", "i"},
    {"Î", "i"}, {"Ï", "i"}, {"Ī", "i"},
    {"ó", "o"}, {"ò", "o"}, {"ô", "o"}, {"ö", "o"}, {"õ", "o"}, {"ø", "o"}, {"ō", "o"},
    {"ő", "o"}, {"Ó", "o"}, {"Ò", "o"}, {"Ô", "o"}, {"Ö", "o"}, {"Õ", "o"}, {"Ø", "o"},
    {"Ō", "o"}, {"Ő", "o"},
    {"ú", "u"}, {"ù", "u"}, {"û", "u"}, {"ü", "u"}, {"ū", "u"}, {"ů", "u"}, {"ű", "u"},
    {"Ú", "u"}, {"Ù", "u"}, {"Û", "u"}, {"Ü", "u"}, {"Ū", "u"}, {"Ů", "u"}, {"Ű", "u"},
    {"ý", "y"}, {"ÿ", "y"}, {"Ý", "y"},
    {"ñ", "n"}, {"ń", "n"}, {"ň", "n"}, {"Ñ", "n"}, {"Ń", "n"}, {"Ň", "n"},
    {"ç", "c"}, {"ć", "c"}, {"č", "c"}, {"Ç", "c"}, {"Ć", "c"}, {"Č", "c"},
    {"š", "s"}, {"ś", "s"}, {"ş", "s"}, {"Š", "s"}, {"Ś", "s"}, {"Ş", "s"},
    {"ž", "z"}, {"ź", "z"}, {"ż", "z"}, {"Ž", "z"}, {"Ź", "z"}, {"Ż", "z"},
    {"ř", "r"}, {"Ř", "r"},
    {"ł", "l"}, {"Ł", "l"},
    {"đ", "d"}, {"ď", "d"}, {"ð", "d"}, {"Đ", "d"}, {"Ď", "d"}, {"Ð", "d"},
    {"ß", "ss"}, {"ẞ", "ss"},
    {"æ", "ae"}, {"Æ", "ae"},
    {"œ", "oe"}, {"Œ", "oe"},
    {"þ", "th"}, {"Þ", "th"},
};
static_assert(std::size(rows) == 119);

constexpr std::string_view kStop[] = {
    "a",    "an",    "the",    "on",   "of",    "in",      "for",     "and",      "to",
    "with", "from",  "at",     "by",   "is",    "are",     "using",   "via",      "towards",
    "toward", "into", "new",   "novel", "some", "study",   "studies", "analysis", "approach",
};
static_assert(std::size(kStop) == 27);

bool stopWord(std::string_view folded) {
    return std::find(std::begin(kStop), std::end(kStop), folded) != std::end(kStop);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The DOI as merging compares it, into `out`: trimmed of spaces, tabs and
// CRs, ASCII lower case.
void normDoi(std::string_view doi, std::string& out) {
    std::size_t b = 0, e = doi.size();
    auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (b < e && trimmed(doi[b])) ++b;
    while (e > b && trimmed(doi[e - 1])) --e;
    out.assign(doi.substr(b, e - b));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Normalised DOI -> positions of the shelf entries carrying it, ascending.
// Nearly every DOI is on one entry, so the first position is held apart and
// only further ones take a list. A merge of a million entries looks up and
// adds a million DOIs, so the index is one open-addressed table (HashSlots)
// over DOI bytes kept in large blocks, instead of a node and a string per
// DOI to allocate and, at the end, free. A DOI left on no entry gives up
// its cell. Each shelf entry fills at most one cell, and each incoming
// entry at most one more (when it is added, or when it changes the DOI of
// the entry it completes), so a table made for `count` + `more` cells at
// most half full never grows.
class DoiIndex {
public:
    DoiIndex(const EntryList& entries, std::size_t count, std::size_t more) {
        cells_.rebuild(count + more, [](const auto&) {});
        std::string doi;
        for (std::size_t i = 0; i < count; ++i) {
            normDoi(entries[i].get("doi"), doi);
            insert(doi, i);
        }
    }
    std::size_t first(std::string_view doi) const {
        const Cell& c = cells_[find(doi, std::hash<std::string_view>{}(doi))];
        return CellTraits::empty(c) ? Shelf::npos : c.first;
    }
    void insert(std::string_view doi, std::size_t at) {
        if (doi.empty()) return;
        const std::size_t hash = std::hash<std::string_view>{}(doi);
        Cell& c = cells_[find(doi, hash)];
        if (CellTraits::empty(c)) {
            c = Cell{hash, keep(doi), at, kNoList};
            return;
        }
        if (at < c.first) std::swap(at, c.first);
        if (c.more == kNoList) {
            c.more = lists_.size();
            lists_.emplace_back();
        }
        std::vector<std::size_t>& more = lists_[c.more];
        more.insert(std::lower_bound(more.begin(), more.end(), at), at);
    }
    void remove(std::string_view doi, std::size_t at) {
        if (doi.empty()) return;
        const std::size_t cell = find(doi, std::hash<std::string_view>{}(doi));
        Cell& c = cells_[cell];
        if (CellTraits::empty(c)) return;
        std::vector<std::size_t>* more = c.more == kNoList ? nullptr : &lists_[c.more];
        if (c.first == at) {
            if (!more || more->empty()) {
                cells_.remove(cell, [](const Cell& o) { return o.hash; });
                return;
            }
            c.first = more->front();
            more->erase(more->begin());
            return;
        }
        if (!more) return;
        auto pos = std::lower_bound(more->begin(), more->end(), at);
        if (pos != more->end() && *pos == at) more->erase(pos);
    }

private:
    static constexpr std::size_t kNoList = Shelf::npos;
    struct Cell {
        std::size_t hash = 0;
        std::string_view doi;  // empty in an empty cell
        std::size_t first = 0;
        std::size_t more = kNoList;  // index into lists_: ascending, all after `first`
    };
    struct CellTraits {
        static bool empty(const Cell& c) { return c.doi.empty(); }
        static constexpr std::size_t kLoadEighths = 4;
    };

    // The cell holding this DOI, or the empty cell where it would go.
    std::size_t find(std::string_view doi, std::size_t hash) const {
        return cells_.probe(hash, [&](const Cell& c) { return c.hash == hash && c.doi == doi; });
    }
    // A copy of the DOI in the blocks.
    std::string_view keep(std::string_view doi) {
        if (left_ < doi.size()) {
            constexpr std::size_t kBlock = std::size_t(1) << 20;
            const std::size_t size = std::max(doi.size(), kBlock);
            blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
            next_ = blocks_.back().get();
            left_ = size;
        }
        std::copy(doi.begin(), doi.end(), next_);
        const std::string_view kept(next_, doi.size());
        next_ += doi.size();
        left_ -= doi.size();
        return kept;
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    HashSlots<Cell, CellTraits> cells_;
    std::vector<std::vector<std::size_t>> lists_;
};

// The words of a comma-separated list, trimmed, without empty ones.
std::vector<std::string_view> listWords(std::string_view list) {
    std::vector<std::string_view> words;
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        std::string_view word = list.substr(0, comma);
        list.remove_prefix(std::min(comma + 1, list.size()));
        while (!word.empty() && isBlank(word.front())) word.remove_prefix(1);
        while (!word.empty() && isBlank(word.back())) word.remove_suffix(1);
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

// Keywords an incoming list adds to an entry: the words that are neither in
// its keywords field nor among its tags (which export writes as keywords).
bool mergeKeywords(Entry& q, std::string_view incoming) {
    std::string value = q.get("keywords");
    std::vector<std::string> have;
    for (std::string_view word : listWords(value)) have.emplace_back(word);
    bool added = false;
    for (std::string_view word : listWords(incoming)) {
        if (std::find(have.begin(), have.end(), word) != have.end() ||
            std::find(q.tags.begin(), q.tags.end(), word) != q.tags.end())
            continue;
        have.emplace_back(word);
        if (!value.empty()) value += ", ";
        value += word;
        added = true;
    }
    if (added) q.set("keywords", value);
    return added;
}

// Whether a key can stand in a comma list of keys as biblatex reads one.
bool listableKey(std::string_view key) {
    return !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
        return c == ',' || c == '{' || c == '}' || c == '%' || c == '#' || c == '"' || c == '\\' || isBlank(c);
    });
}

bool hasAlias(const Entry& q, std::string_view alias) {
    const std::vector<std::string_view> have = listWords(q.get("ids"));
    return std::find(have.begin(), have.end(), alias) != have.end();
}

// Adds `alias` to the entry's other keys (biblatex's "ids", a comma list)
// unless it is the entry's key or there already; true when added.
bool addAlias(Entry& q, std::string_view alias) {
    if (alias == q.key || !listableKey(alias)) return false;
    if (hasAlias(q, alias)) return false;
    std::string value = q.get("ids");
    if (!value.empty()) value += ", ";
    value += alias;
    q.set("ids", value);
    return true;
}

// Completes `q` with one incoming field; true when `q` changed. A field
// counts as present under either dialect's name, and year and month as
// present in a date (and the other way round), so an entry exported in
// either dialect and imported back finds itself complete.
bool mergeField(Entry& q, const Field& f, bool overwrite) {
    if (f.name == "keywords") return mergeKeywords(q, f.value);
    if (f.name == "ids") {
        bool added = false;
        for (std::string_view alias : listWords(f.value)) added |= addAlias(q, alias);
        return added;
    }
    std::string_view name = f.name;
    if (!q.has(name)) {
        const std::string_view partner = bib::partnerName(name);
        if (!partner.empty() && q.has(partner)) name = partner;
    }
    bool present = q.has(name);
    if (!present && f.name == "date") present = q.has("year");
    if (!present && (f.name == "year" || f.name == "month")) present = q.has("date");
    if (present && !overwrite) return false;
    if (q.get(name) == f.value) return false;  // also: an empty value never makes a field
    if (!q.has(name) && f.name == "date" &&
        bib::composeDate(q.get("year"), q.get("month")) == f.value)
        return false;
    q.set(name, f.value);
    return true;
}

// Fields whose values name other entries by key, one or a comma list.
constexpr std::string_view kKeyFields[] = {"crossref", "xref", "related"};

// The keys of a comma list rewritten through `renamed`, keeping everything
// around them as it was; false when no key in it was renamed.
bool renamedList(std::string_view value, const std::unordered_map<std::string, std::string>& renamed,
                 std::string& out) {
    out.clear();
    std::size_t start = 0;
    bool changed = false;
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        std::size_t b = start, e = comma;
        while (b < e && isBlank(value[b])) ++b;
        while (e > b && isBlank(value[e - 1])) --e;
        out.append(value, start, b - start);
        auto it = renamed.find(std::string(value.substr(b, e - b)));
        if (it != renamed.end()) {
            out += it->second;
            changed = true;
        } else {
            out.append(value, b, e - b);
        }
        out.append(value, e, comma - e);
        if (comma < value.size()) out += ',';
        start = comma + 1;
    }
    return changed;
}

}  // namespace

void Shelf::renameReferences(const std::unordered_map<std::string, std::string>& renamed) {
    std::string value;
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t k = 0; k < entries[i].fields().size(); ++k) {
            const Field f = entries[i].fields()[k];
            if (std::find(std::begin(kKeyFields), std::end(kKeyFields), f.name) == std::end(kKeyFields) ||
                !renamedList(f.value, renamed, value))
                continue;
            touch(i);
            entries[i].setAt(k, value);
        }
    for (std::size_t i = 0; i < collections.size(); ++i) {
        const std::vector<std::string>& keys = collections[i].keys;
        if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return renamed.count(k) > 0; }))
            continue;
        touchCollection(i);
        for (std::string& key : collections[i].keys) {
            auto it = renamed.find(key);
            if (it != renamed.end()) key = it->second;
        }
    }
}

// Every entry takes the key makeKey gives it, in shelf order, each seeing
// the keys handed out before it; references follow in one pass at the end,
// read as naming the keys entries had before.
std::size_t Shelf::rebuildKeys() {
    std::unordered_map<std::string, std::string> renamed;
    renamed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        touch(i);
        Entry& e = entries[i];
        std::string to = makeKey(e, e.key);
        if (index.position(e.key) == i) index.erase(e.key);
        index.set(to, i);
        renamed.emplace(e.key, to);
        e.key = std::move(to);
    }
    renameReferences(renamed);
    reindex();
    if (!entries.empty()) dirty = true;
    return entries.size();
}

std::string_view keyFault(std::string_view key) {
    for (const char c : key) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) return "a space";
        if (c == ',') return "a comma";
        if (c == '{' || c == '}') return "a brace";
    }
    return {};
}

bool validKey(std::string_view key) {
    const std::string_view fault = keyFault(key);
    return !key.empty() && fault != "a space" && fault != "a comma";
}

std::string foldAscii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            char c = static_cast<char>(b);
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
            ++i;
            continue;
        }
        std::string_view rest = text.substr(i);
        const FoldRow* hit = nullptr;
        for (const FoldRow& row : rows) {
            if (rest.starts_with(row.utf8)) {
                hit = &row;
                break;
            }
        }
        if (hit) {
            out += hit->ascii;
            i += hit->utf8.size();
        } else {
            i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        }
    }
    return out;
}

namespace {

// The letters U+00C0 to U+017F the table folds, by code point, made once
// from the table.
struct LatinFold {
    static constexpr char32_t kFirst = 0xC0, kLast = 0x17F;
    std::array<std::string_view, kLast - kFirst + 1> ascii{};
    LatinFold() {
        for (const FoldRow& row : rows) {
            const auto b0 = static_cast<unsigned char>(row.utf8[0]);
            if (row.utf8.size() != 2 || b0 < 0xC3 || b0 > 0xC5) continue;
            const char32_t cp = char32_t(b0 & 0x1F) << 6 | (static_cast<unsigned char>(row.utf8[1]) & 0x3F);
            ascii[cp - kFirst] = row.ascii;
        }
    }
};

}  // namespace

void appendSearchFold(std::string& out, std::string_view text) {
    static const LatinFold latin;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            ++i;
            continue;
        }
        const auto b0 = static_cast<unsigned char>(c);
        if (b0 >= 0xC3 && b0 <= 0xC5 && i + 1 < n && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const char32_t cp = char32_t(b0 & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            if (cp >= LatinFold::kFirst && !latin.ascii[cp - LatinFold::kFirst].empty()) {
                out += latin.ascii[cp - LatinFold::kFirst];
                i += 2;
                continue;
            }
        }
        if (text.substr(i).starts_with("ẞ")) {
            out += "ss";
            i += std::string_view("ẞ").size();
            continue;
        }
        out += c;
        ++i;
    }
}

std::string Shelf::makeKey(const Entry& entry, const std::string& current) const {
    std::string base = foldAscii(bib::display(entry.firstSurname()));
    if (base.empty()) base = "anon";
    if (base.size() > 20) base.resize(20);
    base += entry.year();

    std::string title = bib::display(entry.get("title"));
    std::size_t i = 0;
    while (i < title.size()) {
        while (i < title.size() && isBlank(title[i])) ++i;
        std::size_t start = i;
        while (i < title.size() && !isBlank(title[i])) ++i;
        if (start == i) break;
        std::string word = foldAscii(std::string_view(title).substr(start, i - start));
        if (word.size() < 3 || stopWord(word)) continue;
        base += word.substr(0, 14);
        break;
    }

    auto free = [&](const std::string& k) { return k != current && !index.count(k); };
    if (free(base)) return base;
    for (char c = 'b'; c <= 'z'; ++c) {
        std::string k = base + c;
        if (free(k)) return k;
    }
    // Numbering goes on past 9999 rather than ever handing out a key in use.
    for (unsigned long n = 2;; ++n) {
        std::string k = base + "-" + std::to_string(n);
        if (free(k)) return k;
    }
}

// The incoming entries are moved onto the end of `entries` (an empty shelf
// simply takes over their list) and then settled in place, front to back:
// the first `placed` positions are the shelf so far, a new entry moves down
// to the next free place, and one that matched leaves its place to be
// overwritten. So every entry is moved at most twice and a large import
// into a new shelf needs no second list.
//
// An incoming entry that matches by DOI an entry of another key leaves its
// key there as an alias ("ids"), so a document citing it still finds it; a
// key that matches nothing is looked for among the aliases before it is
// taken as new. The aliases are gathered only when a key first misses.
MergeCounts Shelf::merge(std::vector<Entry> incoming, bool overwrite) {
    MergeCounts counts;
    if (!journal_.on) editedUnnoted();
    std::size_t placed = entries.size();
    if (entries.empty()) {
        entries.adopt(std::move(incoming));
    } else {
        entries.reserve(entries.size() + incoming.size());
        for (Entry& r : incoming) entries.push_back(std::move(r));
    }
    DoiIndex dois(entries, placed, entries.size() - placed);
    index.reserve(entries.size());
    // Alias -> position of the first entry listing it; `aliasesFrom` is how
    // far the shelf so far has been gathered.
    std::unordered_map<std::string, std::size_t> aliases;
    std::size_t aliasesFrom = 0;
    auto gatherAliases = [&](std::size_t upTo) {
        for (; aliasesFrom < upTo; ++aliasesFrom)
            for (std::string_view alias : listWords(entries[aliasesFrom].get("ids")))
                aliases.emplace(alias, aliasesFrom);
    };
    const std::string stamp = today();
    std::string doi, oldDoi, newDoi;
    for (std::size_t i = placed; i < entries.size(); ++i) {
        Entry& r = entries[i];
        normDoi(r.get("doi"), doi);
        // A key that cannot be cited is not taken: the entry gets one made
        // for it, and that is told.
        std::string refused;
        if (!r.key.empty() && !validKey(r.key)) refused = std::exchange(r.key, std::string());
        std::size_t at = doi.empty() ? npos : dois.first(doi);
        const bool byDoi = at != npos;
        if (at == npos && !r.key.empty()) at = indexOf(r.key);
        if (at == npos && !r.key.empty()) {
            gatherAliases(placed);
            if (!aliases.empty())
                if (const auto it = aliases.find(r.key); it != aliases.end()) at = it->second;
        }

        if (at == npos) {
            // What add() does; a key that is not empty is free here, or it
            // would have matched.
            r.added = stamp;
            if (r.key.empty()) r.key = makeKey(r, r.key);
            if (!refused.empty()) counts.refused.push_back("not a valid key: " + refused + " -- filed as " + r.key);
            if (i != placed) entries[placed] = std::move(r);
            index.emplace(entries[placed].key, placed);
            dois.insert(doi, placed);
            ++placed;
            ++counts.added;
            continue;
        }

        touch(at);
        Entry& q = entries[at];
        if (!refused.empty()) counts.refused.push_back("not a valid key: " + refused + " -- merged into " + q.key);
        normDoi(q.get("doi"), oldDoi);
        bool changed = false;
        // Under another key by DOI: a key another entry has stays that
        // entry's, any other becomes an alias here. The merge is told
        // unless the key was an alias here already.
        if (byDoi && !r.key.empty() && r.key != q.key && !hasAlias(q, r.key)) {
            if (!index.count(r.key)) changed |= addAlias(q, r.key);
            counts.notes.push_back(r.key + " merged into " + q.key + " (same DOI)");
        }
        for (const Field f : r.fields()) changed |= mergeField(q, f, overwrite);
        for (const std::string& tag : r.tags) {
            if (std::find(q.tags.begin(), q.tags.end(), tag) == q.tags.end()) {
                q.tags.push_back(tag);
                changed = true;
            }
        }
        normDoi(q.get("doi"), newDoi);
        if (newDoi != oldDoi) {
            dois.remove(oldDoi, at);
            dois.insert(newDoi, at);
        }
        if (changed && aliasesFrom > at)
            for (std::string_view alias : listWords(q.get("ids"))) aliases.emplace(alias, at);
        if (changed)
            ++counts.updated;
        else
            ++counts.alreadyHere;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(placed), entries.end());
    if (counts.added > 0 || counts.updated > 0) dirty = true;
    return counts;
}

}  // namespace zemlo
