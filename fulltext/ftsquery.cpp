// Each word or phrase becomes one FTS5 string ("..."), which FTS5 splits
// into tokens itself, so punctuation inside a word (state-of-the-art) gives
// a phrase of its parts, as it does in the indexed text. A term with no
// letter or digit is left out: it would be a phrase of no tokens.
#include "fulltext/ftsquery.h"

#include <vector>

namespace zemlo::fulltext {

namespace {

bool wordy(std::string_view text) {
    for (unsigned char c : text)
        if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80) return true;
    return false;
}

// Control bytes, NUL among them, separate words: FTS5 would take a NUL
// inside a string for the end of the query.
bool space(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

void addTerm(std::string& out, std::string_view term, bool prefix) {
    if (!wordy(term)) return;
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : term) {
        if (c == '"') out += '"';
        out += space(c) ? ' ' : c;
    }
    out += '"';
    if (prefix) out += " *";
}

}  // namespace

std::string ftsQuery(std::string_view typed) {
    std::string out;
    size_t i = 0;
    while (i < typed.size()) {
        if (space(typed[i])) {
            ++i;
            continue;
        }
        if (typed[i] == '"') {
            size_t end = typed.find('"', i + 1);
            if (end == std::string_view::npos) end = typed.size();
            addTerm(out, typed.substr(i + 1, end - i - 1), false);
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < typed.size() && !space(typed[end]) && typed[end] != '"') ++end;
        std::string_view word = typed.substr(i, end - i);
        bool prefix = false;
        while (!word.empty() && word.back() == '*') {
            word.remove_suffix(1);
            prefix = true;
        }
        addTerm(out, word, prefix);
        i = end;
    }
    return out;
}

}  // namespace zemlo::fulltext
