// Splitting BibTeX name lists.
//
// A list is cut at " and " outside braces; each part is cut at commas outside
// braces into at most three pieces (Last / Last, First / Last, Jr, First).
// Without a comma the words decide: the first lower-case word before the
// final one starts the von part, which runs up to the final word (the
// surname). The lower-case test looks at the raw text, so a braced "{van}"
// is not a particle. Every part is turned into display text last.
//
// Parsing works on views into the field text; the only allocations are the
// result list, its strings, and one scratch buffer for joining words.
#include "bib/names.h"

#include <algorithm>
#include <cstdint>

#include "bib/latex.h"
#include "library/entry.h"

namespace zemlo::bib {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The words of `s` joined by single spaces, written into `scratch`.
std::string_view joinWords(std::string_view s, std::string& scratch) {
    scratch.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        if (i >= s.size()) break;
        const std::size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        if (!scratch.empty()) scratch += ' ';
        scratch.append(s, start, i - start);
    }
    return scratch;
}

// One part of the list (between " and "s), already trimmed and non-empty.
// Returns false when the part names nobody.
bool parsePart(std::string_view part, Name& name, std::string& scratch) {
    std::string_view pieces[3];
    std::size_t count = 0;
    long long depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < part.size() && count < 2; ++i) {
        const char c = part[i];
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (c == ',' && depth == 0) {
            pieces[count++] = trim(part.substr(start, i - start));
            start = i + 1;
        }
    }
    // A third piece ends at the next comma at depth 0; the rest is ignored.
    {
        std::size_t end = part.size();
        if (count == 2) {
            for (std::size_t i = start; i < part.size(); ++i) {
                const char c = part[i];
                if (c == '{')
                    ++depth;
                else if (c == '}')
                    --depth;
                else if (c == ',' && depth == 0) {
                    end = i;
                    break;
                }
            }
        }
        pieces[count++] = trim(part.substr(start, end - start));
    }

    if (count == 3) {
        name.last = display(pieces[0]);
        name.jr = display(pieces[1]);
        name.first = display(pieces[2]);
    } else if (count == 2) {
        name.last = display(pieces[0]);
        name.first = display(pieces[1]);
    } else {
        const std::string_view words = pieces[0];
        if (words.empty()) return false;
        std::size_t lastStart = words.size();
        while (lastStart > 0 && !isSpace(words[lastStart - 1])) --lastStart;
        name.last = display(words.substr(lastStart));
        if (lastStart > 0) {
            const std::string_view head = words.substr(0, lastStart);
            std::size_t vonStart = head.size();
            for (std::size_t i = 0; i < head.size(); ++i) {
                const bool wordStart = !isSpace(head[i]) && (i == 0 || isSpace(head[i - 1]));
                if (wordStart && head[i] >= 'a' && head[i] <= 'z') {
                    vonStart = i;
                    break;
                }
            }
            name.first = display(joinWords(head.substr(0, vonStart), scratch));
            name.von = display(joinWords(head.substr(vonStart), scratch));
        }
    }
    return !name.last.empty() || !name.first.empty();
}

// parseNames, stopping once `limit` names have been found.
std::vector<Name> parseUpTo(std::string_view text, std::size_t limit) {
    std::vector<Name> names;
    std::string scratch;
    auto add = [&](std::string_view part) {
        part = trim(part);
        if (part.empty()) return;
        Name name;
        if (parsePart(part, name, scratch)) names.push_back(std::move(name));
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
        else if (c == ' ' && depth == 0 && text.substr(i, 5) == " and ") {
            add(text.substr(start, i - start));
            i += 5;
            start = i;
            continue;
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
