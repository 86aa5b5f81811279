// Splitting BibTeX name lists the way BibTeX itself reads them.
//
// A list is cut at the word "and" (any letter case) between whitespace, at
// brace depth 0. Each name is cut at commas at depth 0 into at most three
// pieces (Last / Last, First / Last, Jr, First), and the piece that holds the
// surname is cut into words at whitespace, hyphens and ties at depth 0, so
// braces keep "{La Bruna}" or "{TUG Committee}" whole.
//
// Which words are particles (the von part) is decided by the first letter of
// the word at depth 0: a braced group without a command is skipped, and a
// braced special character such as {\"o} or {\o} counts by its letter. In
// the "First von Last" form the von part runs from the first lower-case word
// to the last lower-case word that is not the final word; without one, the
// surname is the final word together with the words hyphenated to it. In the
// "von Last, First" forms the von part is every word up to the last
// lower-case word before the final one.
//
// Parsing works on views into the field text; the only allocations are the
// result list and its strings (and a list of word positions for a name of
// more than 16 words).
#include "bib/names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text.h"
#include "bib/latex.h"
#include "bib/entry.h"

namespace zemlo::bib {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One word of a name: its bytes are [begin, end) of the piece, and `hyphen`
// tells that only hyphens separate it from the word before.
struct Word {
    std::size_t begin;
    std::size_t end;
    bool hyphen;
};

// The words of one piece. Names rarely have more than a handful of words,
// so the first ones live in the object itself and need no allocation.
class Words {
public:
    void clear() {
        size_ = 0;
        more_.clear();
    }
    void push(const Word& w) {
        if (size_ < kInline)
            inline_[size_] = w;
        else
            more_.push_back(w);
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Word& operator[](std::size_t k) const { return k < kInline ? inline_[k] : more_[k - kInline]; }

private:
    static constexpr std::size_t kInline = 16;
    std::array<Word, kInline> inline_;
    std::vector<Word> more_;
    std::size_t size_ = 0;
};

bool isSeparator(char c) { return isSpace(c) || c == '-' || c == '~'; }

// Cuts `piece` into words at depth 0 (a stray closing brace counts as depth
// 0 again, so malformed text still yields words).
void splitWords(std::string_view piece, Words& words) {
    words.clear();
    long long depth = 0;
    std::size_t i = 0;
    const std::size_t n = piece.size();
    bool onlyHyphens = false;
    while (i < n) {
        const std::size_t start = i;
        while (i < n && (depth > 0 || !isSeparator(piece[i]))) {
            if (piece[i] == '{')
                ++depth;
            else if (piece[i] == '}' && depth > 0)
                --depth;
            ++i;
        }
        if (i > start) words.push({start, i, onlyHyphens && !words.empty()});
        onlyHyphens = true;
        while (i < n && isSeparator(piece[i])) {
            if (piece[i] != '-') onlyHyphens = false;
            ++i;
        }
    }
}

// Case of a letter of the Latin-1 Supplement and Latin Extended-A blocks,
// the accented letters of typed names: 1 lower, -1 upper, 0 not a letter.
int caseOf(unsigned cp) {
    if (cp >= 0xC0 && cp <= 0xDE) return cp == 0xD7 ? 0 : -1;
    if (cp >= 0xDF && cp <= 0xFF) return cp == 0xF7 ? 0 : 1;
    if (cp == 0x138 || cp == 0x149 || cp == 0x17F) return 1;
    if (cp == 0x178) return -1;
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return cp % 2 ? 1 : -1;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 ? -1 : 1;
    return 0;
}

// 1 when the bytes at `i` start a lower-case letter, -1 for upper case, 0
// otherwise; `len` is set to the bytes to skip.
int letterCase(std::string_view s, std::size_t i, std::size_t& len) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    len = 1;
    if (c >= 'a' && c <= 'z') return 1;
    if (c >= 'A' && c <= 'Z') return -1;
    if (c >= 0xC2 && c <= 0xC5 && i + 1 < s.size()) {
        const unsigned char d = static_cast<unsigned char>(s[i + 1]);
        if ((d & 0xC0) != 0x80) return 0;
        len = 2;
        return caseOf(((c & 0x1Fu) << 6) | (d & 0x3Fu));
    }
    return 0;
}

// The end of the brace group opening at `open` (one past its '}'), or
// `end` when it does not close before it.
std::size_t groupEnd(std::string_view s, std::size_t open, std::size_t end) {
    long long depth = 0;
    for (std::size_t i = open; i < end; ++i) {
        if (s[i] == '{')
            ++depth;
        else if (s[i] == '}' && --depth == 0)
            return i + 1;
    }
    return end;
}

// Case of a braced special character "{\cmd ...}" spanning [open, close):
// the letter commands such as \o or \AA by their own case, any other
// command by the first letter after it.
bool specialIsLower(std::string_view s, std::size_t open, std::size_t close) {
    std::size_t i = open + 2;
    std::size_t nameEnd = i;
    std::size_t len;
    while (nameEnd < close && letterCase(s, nameEnd, len) != 0 && len == 1) ++nameEnd;
    const std::string_view name = s.substr(i, nameEnd - i);
    for (std::string_view lower : {"i", "j", "oe", "ae", "aa", "o", "l", "ss"})
        if (name == lower) return true;
    for (std::string_view upper : {"OE", "AE", "AA", "O", "L"})
        if (name == upper) return false;
    i = nameEnd > i ? nameEnd : i + 1;
    while (i < close) {
        std::size_t len;
        const int c = letterCase(s, i, len);
        if (c != 0) return c > 0;
        i += len;
    }
    return false;
}

// Whether a word is a particle: its first letter at depth 0 is lower case.
bool isVon(std::string_view piece, const Word& w) {
    std::size_t i = w.begin;
    while (i < w.end) {
        if (piece[i] == '{') {
            const std::size_t close = groupEnd(piece, i, w.end);
            if (i + 2 < w.end && piece[i + 1] == '\\') return specialIsLower(piece, i, close);
            i = close;
            continue;
        }
        std::size_t len;
        const int c = letterCase(piece, i, len);
        if (c != 0) return c > 0;
        i += len;
    }
    return false;
}

// The text of words [from, to) of `piece`, displayed; empty when from == to.
std::string span(std::string_view piece, const Words& words, std::size_t from,
                 std::size_t to) {
    if (from >= to) return {};
    return display(piece.substr(words[from].begin, words[to - 1].end - words[from].begin));
}

// Sets `von` and `last` from the piece that holds them in the comma forms.
void splitVonLast(std::string_view piece, Name& name, Words& words) {
    splitWords(piece, words);
    const std::size_t n = words.size();
    if (n == 0) return;
    std::size_t vonEnd = n - 1;
    while (vonEnd > 0 && !isVon(piece, words[vonEnd - 1])) --vonEnd;
    name.von = span(piece, words, 0, vonEnd);
    name.last = span(piece, words, vonEnd, n);
}

// The "First von Last" form.
void splitFirstVonLast(std::string_view piece, Name& name, Words& words) {
    splitWords(piece, words);
    const std::size_t n = words.size();
    if (n == 0) return;
    std::size_t vonStart = 0;
    while (vonStart + 1 < n && !isVon(piece, words[vonStart])) ++vonStart;
    std::size_t vonEnd;
    if (vonStart + 1 < n) {
        vonEnd = n - 1;
        while (vonEnd > vonStart + 1 && !isVon(piece, words[vonEnd - 1])) --vonEnd;
    } else {
        // No particle: the surname takes in the words hyphenated to it.
        while (vonStart > 0 && words[vonStart].hyphen) --vonStart;
        vonEnd = vonStart;
    }
    name.first = span(piece, words, 0, vonStart);
    name.von = span(piece, words, vonStart, vonEnd);
    name.last = span(piece, words, vonEnd, n);
}

// One name of the list, already trimmed and non-empty. Returns false when
// the name names nobody.
bool parsePart(std::string_view part, Name& name, Words& words) {
    std::string_view pieces[3];
    std::size_t count = 0;
    long long depth = 0;
    std::size_t start = 0;
    std::size_t end = part.size();
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (c == ',' && depth == 0) {
            if (count == 2) {
                // Pieces after the third are ignored.
                end = i;
                break;
            }
            pieces[count++] = trim(part.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces[count++] = trim(part.substr(start, end - start));

    if (count == 1) {
        splitFirstVonLast(pieces[0], name, words);
    } else {
        splitVonLast(pieces[0], name, words);
        if (count == 3) name.jr = display(pieces[1]);
        name.first = display(pieces[count - 1]);
    }
    return !name.last.empty() || !name.first.empty();
}

// Length of the separator "and" between whitespace that starts at `i` (a
// whitespace byte), counting the leading whitespace and the word but not
// the whitespace after it; 0 when there is none.
std::size_t andAt(std::string_view text, std::size_t i) {
    if (i + 4 >= text.size() || !isSpace(text[i])) return 0;
    const char a = text[i + 1], n = text[i + 2], d = text[i + 3];
    if ((a | 0x20) != 'a' || (n | 0x20) != 'n' || (d | 0x20) != 'd') return 0;
    return isSpace(text[i + 4]) ? 4 : 0;
}

// parseNames, stopping once `limit` names have been found.
std::vector<Name> parseUpTo(std::string_view text, std::size_t limit) {
    std::vector<Name> names;
    Words words;
    auto add = [&](std::string_view part) {
        part = trim(part);
        if (part.empty()) return;
        Name name;
        if (parsePart(part, name, words)) names.push_back(std::move(name));
    };
    long long depth = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size() && names.size() < limit) {
        const char c = text[i];
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (depth == 0) {
            if (const std::size_t len = andAt(text, i)) {
                add(text.substr(start, i - start));
                // The whitespace after "and" may start the next separator.
                i += len;
                start = i;
                continue;
            }
        }
        ++i;
    }
    if (names.size() < limit) add(text.substr(start));
    return names;
}

// The author list, or else the editor list, up to `limit` names.
std::vector<Name> people(const Entry& e, std::size_t limit) {
    std::vector<Name> names = parseUpTo(e.get("author"), limit);
    if (names.empty()) names = parseUpTo(e.get("editor"), limit);
    return names;
}

}  // namespace
std::vector<Name> parseNames(std::string_view text) { return parseUpTo(text, SIZE_MAX); }

std::string Name::initials() const {
    std::string out;
    const std::size_t n = first.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && isSpace(first[i])) ++i;
        if (i >= n) break;
        const std::size_t start = i;
        while (i < n && !isSpace(first[i])) ++i;
        const unsigned char lead = static_cast<unsigned char>(first[start]);
        const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (!out.empty()) out += ' ';
        out.append(first, start, std::min(len, i - start));
        out += '.';
    }
    return out;
}

std::string joinAuthors(const std::vector<Name>& names, std::size_t max) {
    std::string out;
    const std::size_t shown = std::min(max, names.size());
    for (std::size_t k = 0; k < shown; ++k) {
        const Name& n = names[k];
        if (k > 0) out += (k + 1 == shown && shown == names.size()) ? " and " : ", ";
        if (!n.von.empty()) {
            out += n.von;
            out += ' ';
        }
        out += n.last;
        const std::string init = n.initials();
        if (!init.empty()) {
            out += ", ";
            out += init;
        }
    }
    if (names.size() > max) out += " et al.";
    return out;
}

}  // namespace zemlo::bib

namespace zemlo {

std::string Entry::firstSurname() const {
    const std::vector<bib::Name> names = bib::people(*this, 1);
    if (names.empty()) return {};
    const bib::Name& n = names.front();
    if (n.von.empty()) return n.last;
    return n.von + " " + n.last;
}

std::string Entry::authorsShort() const {
    const std::vector<bib::Name> names = bib::people(*this, 4);
    switch (names.size()) {
    case 0: return {};
    case 1: return names[0].last;
    case 2: return names[0].last + " and " + names[1].last;
    case 3: return names[0].last + ", " + names[1].last + ", " + names[2].last;
    default: return names[0].last + " et al.";
    }
}

}  // namespace zemlo
