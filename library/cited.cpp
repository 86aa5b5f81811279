// Citation keys out of documents, and the entries an export of them needs.
// The scanners make one pass over the text each. Cross-references are
// followed breadth-first; the order that puts every referenced entry after
// the entries referring to it comes from ranks raised along the references
// until they settle (a cycle stops after as many rounds as there are
// entries).
#include "library/cited.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/files.h"
#include "base/text.h"

namespace zemlo {

namespace {

// Bytes from 0x80 up count as key characters, so a UTF-8 key such as "@müller" is read whole. The
// cast keeps negative chars out of std::isalnum.
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// The set of blanks is fixed rather than taken from the locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The braced group at `i` (after blanks), moving `i` past it; false when
// there is none.
bool group(std::string_view s, std::size_t& i, std::string_view& inside) {
    // Braces are counted from the first '{', so "  {a{b}c}x" gives "a{b}c" and leaves `i` at 'x'.
    // An unclosed group returns false and leaves `i` unchanged.
    std::size_t j = i;
    while (j < s.size() && isBlank(s[j])) ++j;
    if (j >= s.size() || s[j] != '{') return false;
    int depth = 0;
    for (std::size_t k = j; k < s.size(); ++k) {
        if (s[k] == '{') ++depth;
        if (s[k] == '}' && --depth == 0) {
            inside = s.substr(j + 1, k - j - 1);
            i = k + 1;
            return true;
        }
    }
    return false;
}

// Only the path is lowered, so `ext` must be given in lower case. "main.AUX" then matches ".aux".
bool endsWithNoCase(std::string_view path, std::string_view ext) {
    if (path.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i]) return false;
    return true;
}

// The trailing slash is kept so that the folder and a name join directly: "doc/main.aux" gives
// "doc/". A bare name gives "", so names inside it are taken as they stand.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Keys without regard to ASCII case, held as views of the shelf's keys so
// that indexing a large shelf allocates no strings.
struct NoCaseHash {
    // This is FNV-1a over the lowered bytes, so two keys that NoCaseEqual treats as equal always
    // hash alike.
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 14695981039346656037ull;
        for (char c : s) h = (h ^ static_cast<unsigned char>(lowered(c))) * 1099511628211ull;
        return h;
    }
};

struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
    }
};

// `seen` stops a file named twice by the same string, and so stops a cycle of inputs. It also caps
// the walk at a few hundred files. A file that cannot be read is skipped without an error.
void readAux(const std::string& path, std::vector<std::string>& keys, std::unordered_set<std::string>& seen) {
    if (seen.size() > 256 || !seen.insert(path).second) return;
    bool ok = false;
    const std::string text = readTextFile(path, ok);
    if (!ok) return;
    std::vector<std::string> inputs;
    scanAux(text, keys, inputs);
    for (const std::string& name : inputs) readAux(name.starts_with('/') ? name : folderOf(path) + name, keys, seen);
}

}  // namespace

// The loop runs while at <= size, so the text after the last comma is still read. "a, ,b," gives
// "a" and "b": empty pieces are dropped after trimming.
void splitKeys(std::string_view list, std::vector<std::string>& keys) {
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string_view::npos) comma = list.size();
        if (std::string_view k = trim(list.substr(at, comma - at)); !k.empty()) keys.emplace_back(k);
        at = comma + 1;
    }
}


void scanAux(std::string_view text, std::vector<std::string>& keys, std::vector<std::string>& inputs) {
    std::size_t i = 0;
    while ((i = text.find('\\', i)) != std::string_view::npos) {
        // A command name is letters and '@', as in "\abx@aux@cite". After the name, `i` points
        // past it, and it moves on only when a group is read.
        std::size_t j = i + 1;
        while (j < text.size() && (std::isalpha(static_cast<unsigned char>(text[j])) || text[j] == '@')) ++j;
        const std::string_view name = text.substr(i + 1, j - i - 1);
        i = j;
        std::string_view arg;
        if (name == "citation") {
            if (group(text, i, arg)) splitKeys(arg, keys);
        } else if (name == "abx@aux@cite") {
            // biblatex 3.x writes {key}; later versions {refsection}{key}.
            std::string_view last;
            // The last of up to two groups is kept, so both "{doe}" and "{0}{doe}" give "doe".
            for (int n = 0; n < 2 && group(text, i, arg); ++n) last = arg;
            if (std::string_view k = trim(last); !k.empty()) keys.emplace_back(k);
        } else if (name == "@input") {
            if (group(text, i, arg) && !trim(arg).empty()) inputs.emplace_back(trim(arg));
        }
    }
}

void scanMarkdown(std::string_view text, std::vector<std::string>& keys) {
    // These characters may stand inside a bare key, as in "@doe:2020" or "@a/b".
    static constexpr std::string_view kInner = ":.#$%&-+?<>~/_";
    bool fenced = false;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == lineStart) {
            // On the last line find gives npos, and substr clamps to the end of the text. A fence
            // toggles on any trimmed line that starts with three backticks or tildes, whatever
            // fence opened the block.
            std::string_view line = text.substr(i, text.find('\n', i) - i);
            std::string_view t = trim(line);
            if (t.starts_with("```") || t.starts_with("~~~")) fenced = !fenced;
        }
        const char c = text[i];
        if (c == '\n') {
            lineStart = i + 1;
            continue;
        }
        if (fenced) continue;
        if (c == '`') {
            // Inline code: skip to the matching run of backticks.
            std::size_t run = 1;
            while (i + run < text.size() && text[i + run] == '`') ++run;
            // An unmatched run of backticks is stepped over as plain text, so citations after it
            // are still read.
            const std::size_t close = text.find(std::string(run, '`'), i + run);
            if (close == std::string_view::npos) {
                i += run - 1;
                continue;
            }
            i = close + run - 1;
            continue;
        }
        if (c != '@' || i + 1 >= text.size()) continue;
        if (i > 0) {
            const char p = text[i - 1];
            if (isAlnum(p) || p == '.' || p == '_' || p == '%' || p == '+') continue;
            if (p == '-' && i > 1 && isAlnum(text[i - 2])) continue;
        }
        // "@{key}" runs to the first '}' and is trimmed, so the key may hold characters a bare key
        // cannot.
        if (text[i + 1] == '{') {
            const std::size_t close = text.find('}', i + 2);
            if (close == std::string_view::npos) continue;
            if (std::string_view k = trim(text.substr(i + 2, close - i - 2)); !k.empty()) keys.emplace_back(k);
            i = close;
            continue;
        }
        if (!isAlnum(text[i + 1]) && text[i + 1] != '_') continue;
        std::size_t j = i + 1;
        while (j < text.size() && (isAlnum(text[j]) || kInner.find(text[j]) != std::string_view::npos)) ++j;
        // Punctuation may only stand inside a key: "@doe99." ends at the 9.
        while (j > i + 1 && !isAlnum(text[j - 1]) && text[j - 1] != '_') --j;
        // "@doe99." reaches the '.', then trailing punctuation is dropped back to "doe99".
        keys.emplace_back(text.substr(i + 1, j - i - 1));
        i = j - 1;
    }
}

// '#' and '%' start a comment only at the start of a token, so "a#b" is read as one key. "@a, b;c"
// gives "a", "b" and "c".
void scanKeyList(std::string_view text, std::vector<std::string>& keys) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#' || c == '%') {
            i = text.find('\n', i);
            if (i == std::string_view::npos) break;
            continue;
        }
        if (isBlank(c) || c == ',' || c == ';') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !isBlank(text[j]) && text[j] != ',' && text[j] != ';') ++j;
        std::string_view k = text.substr(i, j - i);
        if (k.starts_with('@')) k.remove_prefix(1);
        if (!k.empty()) keys.emplace_back(k);
        i = j;
    }
}

// The file name's ending chooses the scanner. Keys are appended to `keys` without clearing it, and
// duplicates are kept.
bool citedKeys(const std::string& path, std::vector<std::string>& keys, std::string& err) {
    bool ok = false;
    const std::string text = readTextFile(path, ok);
    if (!ok) {
        err = "cannot read " + path;
        return false;
    }
    if (endsWithNoCase(path, ".aux")) {
        std::vector<std::string> inputs;
        scanAux(text, keys, inputs);
        // The top file is put in `seen` so that an input naming it by the same string is not read
        // again.
        std::unordered_set<std::string> seen{path};
        for (const std::string& name : inputs)
            readAux(name.starts_with('/') ? name : folderOf(path) + name, keys, seen);
        return true;
    }
    for (const char* ext : {".md", ".markdown", ".pandoc", ".rmd", ".qmd"})
        if (endsWithNoCase(path, ext)) {
            scanMarkdown(text, keys);
            return true;
        }
    scanKeyList(text, keys);
    return true;
}

// Cited keys are resolved to entries, and "*" takes every entry in shelf order. Keys still not
// found go to `missing`, each once. Linked entries are then pulled in, and the result is ranked so
// that named entries come after the entries naming them.
Cited citedEntries(const Shelf& shelf, const std::vector<std::string>& keys) {
    Cited out;
    // For cross-references; built on the first one not on the shelf as
    // written: keys without regard to case, then aliases likewise.
    std::unordered_map<std::string_view, std::size_t, NoCaseHash, NoCaseEqual> folded;
    // Aliases are kept in a deque because emplace_back on a deque leaves existing elements in
    // place, so the views in `folded` stay valid.
    std::deque<std::string> aliases;  // what `folded` views for aliases
    // An exact key is tried first. Otherwise `folded` is built once, keys before aliases, and
    // because emplace keeps the first entry, a key beats an alias and an earlier entry beats a
    // later one.
    auto find = [&](const std::string& key) {
        const std::size_t at = shelf.indexOf(key);
        if (at != Shelf::npos) return at;
        if (folded.empty()) {
            folded.reserve(shelf.entries.size());
            for (std::size_t i = 0; i < shelf.entries.size(); ++i) folded.emplace(shelf.entries[i].key, i);
            std::vector<std::string> ids;
            for (std::size_t i = 0; i < shelf.entries.size(); ++i) {
                ids.clear();
                splitKeys(shelf.entries[i].get("ids"), ids);
                for (std::string& a : ids) folded.emplace(aliases.emplace_back(std::move(a)), i);
            }
        }
        const auto it = folded.find(key);
        return it == folded.end() ? Shelf::npos : it->second;
    };

    // Cited keys not on the shelf as written are looked for in one pass
    // over the shelf: among the entries' aliases ("ids") as written, then
    // among the keys without regard to case, then among the aliases so; the
    // first entry matching winning each time.
    std::vector<std::size_t> cited(keys.size(), Shelf::npos);
    std::unordered_map<std::string_view, std::size_t> alias;
    std::unordered_map<std::string_view, std::size_t, NoCaseHash, NoCaseEqual> inexact, inexactAlias;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] != "*" && (cited[i] = shelf.indexOf(keys[i])) == Shelf::npos) {
            alias.emplace(keys[i], Shelf::npos);
            inexact.emplace(keys[i], Shelf::npos);
            inexactAlias.emplace(keys[i], Shelf::npos);
        }
    // Only the first shelf entry that matches fills a slot; later matches are ignored.
    auto first = [](auto& map, std::string_view key, std::size_t pos) {
        if (const auto it = map.find(key); it != map.end() && it->second == Shelf::npos) it->second = pos;
    };
    // The scan over the shelf is skipped when every key was found as written.
    if (!inexact.empty()) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < shelf.entries.size(); ++i) {
            first(inexact, shelf.entries[i].key, i);
            if (const std::string_view list = shelf.entries[i].get("ids"); !list.empty()) {
                ids.clear();
                splitKeys(list, ids);
                for (const std::string& a : ids) {
                    first(alias, a, i);
                    first(inexactAlias, a, i);
                }
            }
        }
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (cited[i] == Shelf::npos && keys[i] != "*") {
                // at() cannot throw here, because every key that reaches this point was put into
                // all three maps above.
                cited[i] = alias.at(keys[i]);
                if (cited[i] == Shelf::npos) cited[i] = inexact.at(keys[i]);
                if (cited[i] == Shelf::npos) cited[i] = inexactAlias.at(keys[i]);
            }
    }

    std::vector<std::size_t> order;
    std::unordered_set<std::size_t> taken;
    std::unordered_set<std::string> reported;
    // A position is taken once, so the order of first taking is kept and duplicates are dropped.
    auto take = [&](std::size_t pos) {
        if (taken.insert(pos).second) order.push_back(pos);
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == "*") {
            for (std::size_t n = 0; n < shelf.entries.size(); ++n) take(n);
            continue;
        }
        if (cited[i] != Shelf::npos)
            take(cited[i]);
        else if (reported.insert(keys[i]).second)
            out.missing.push_back(keys[i]);
    }

    std::vector<std::pair<std::size_t, std::size_t>> refs;  // (entry, entry it names)
    // `order` grows inside this loop, so entries pulled in by links are scanned in turn,
    // breadth-first. Links to self and links that find nothing are skipped.
    for (std::size_t n = 0; n < order.size(); ++n) {
        const Entry& e = shelf.entries[order[n]];
        for (const char* field : kLinkFields) {
            std::vector<std::string> named;
            splitKeys(e.get(field), named);
            for (const std::string& k : named) {
                const std::size_t at = find(k);
                if (at == Shelf::npos || at == order[n]) continue;
                refs.emplace_back(order[n], at);
                take(at);
            }
        }
    }
    // Each reference lifts the named entry above the one naming it. With a→b and b→c, round one
    // sets b to 1 and c to 2, and round two raises nothing. A cycle would rise forever, so the
    // number of rounds is capped by the count of entries.
    std::unordered_map<std::size_t, std::size_t> rank;
    for (std::size_t round = 0; round <= order.size(); ++round) {
        bool raised = false;
        for (const auto& [from, to] : refs)
            if (rank[to] <= rank[from]) {
                rank[to] = rank[from] + 1;
                raised = true;
            }
        if (!raised) break;
    }
    // A stable sort keeps the citation order among equal ranks. Entries absent from `rank` read as
    // 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
    for (std::size_t pos : order) out.entries.push_back(&shelf.entries[pos]);
    return out;
}

}  // namespace zemlo
