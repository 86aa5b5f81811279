// Typed text and the LaTeX source a field stores.
//
// escape() makes typed text into source that LaTeX prints as typed: special
// characters get a backslash, "\\", "^" and "~" become the text commands
// that print them, and a fixed list of accented letters become accent
// commands. Each command is written in its own braces ("J{\\o}rgensen"),
// which ends the command name without a space and keeps the letter inside
// its word when a name is split into words.
//
// fromTyped() is the one rule for text a person types into a field: text
// that is LaTeX already ("{World Health Organization}", "$\\alpha^2$") is
// kept as typed, anything else is escaped.
#include "bib/typed.h"

#include <iterator>

namespace zemlo::bib {

namespace {

struct Escape {
    std::string_view character;
    std::string_view latex;
};

constexpr Escape kEscapes[] = {
    {"á", "{\\'a}"},  {"é", "{\\'e}"},  {"í", "{\\'i}"},  {"ó", "{\\'o}"},   {"ú", "{\\'u}"},
    {"à", "{\\`a}"},  {"è", "{\\`e}"},  {"ì", "{\\`i}"},  {"ò", "{\\`o}"},   {"ù", "{\\`u}"},
    {"â", "{\\^a}"},  {"ê", "{\\^e}"},  {"î", "{\\^i}"},  {"ô", "{\\^o}"},   {"û", "{\\^u}"},
    {"ü", "{\\\"u}"}, {"ñ", "{\\~n}"},  {"ã", "{\\~a}"},  {"õ", "{\\~o}"},   {"ç", "{\\c c}"},
    {"š", "{\\v s}"}, {"č", "{\\v c}"}, {"ž", "{\\v z}"}, {"ř", "{\\v r}"},  {"å", "{\\aa}"},
    {"ø", "{\\o}"},  {"ß", "{\\ss}"}, {"æ", "{\\ae}"}, {"ä", "{\\\"a}"},  {"ë", "{\\\"e}"},
    {"ï", "{\\\"i}"}, {"ö", "{\\\"o}"}, {"Á", "{\\'A}"},  {"É", "{\\'E}"},   {"Ö", "{\\\"O}"},
    {"Ü", "{\\\"U}"}, {"Ä", "{\\\"A}"}, {"Ñ", "{\\~N}"},  {"Č", "{\\v C}"},  {"Š", "{\\v S}"},
    {"Ž", "{\\v Z}"}, {"Å", "{\\AA}"}, {"Ø", "{\\O}"},  {"–", "--"},     {"—", "---"},
};

static_assert(std::size(kEscapes) == 45);

bool isSpecial(char c) {
    return c == '&' || c == '%' || c == '$' || c == '_' || c == '#' || c == '{' || c == '}';
}

// Whether every closing brace closes an opening one and none stays open.
bool bracesPair(std::string_view text) {
    long long depth = 0;
    for (char c : text) {
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Fields whose values LaTeX and biber read verbatim: a backslash there is a
// backslash.
bool isVerbatimField(std::string_view field) {
    for (std::string_view f : {"url", "doi", "eprint", "file", "pdf", "urlraw", "verba", "verbb", "verbc"})
        if (f == field) return true;
    return false;
}

}  // namespace

bool isLatex(std::string_view text) {
    bool marked = false;
    bool math = false;
    std::size_t dollars = 0;
    long long depth = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': {
            if (i + 1 >= n) return false;
            const char b = text[i + 1];
            if (!isLetter(b) && std::string_view("'`^\"~=.&%$_#{}\\ ,;:!/-").find(b) == std::string_view::npos)
                return false;
            marked = true;
            ++i;  // an escaped character is not markup of its own
            break;
        }
        case '{':
            ++depth;
            marked = true;
            break;
        case '}':
            if (--depth < 0) return false;
            break;
        case '$':
            math = !math;
            ++dollars;
            break;
        case '^':
        case '_':
            if (!math) return false;
            break;
        case '&':
        case '%':
        case '#': return false;
        default: break;
        }
    }
    if (dollars > 0) marked = true;
    return marked && depth == 0 && !math;
}

std::string fromTyped(std::string_view field, std::string_view text) {
    if (isVerbatimField(field) || isLatex(text)) return std::string(text);
    return escape(text);
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    const std::size_t n = text.size();
    // BibTeX counts braces even after a backslash, so "\\{" only protects
    // braces that pair up; unpaired ones are written as text commands.
    const bool paired = bracesPair(text);
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (!paired && (c == '{' || c == '}')) {
            out += c == '{' ? "\\textbraceleft{}" : "\\textbraceright{}";
            ++i;
            continue;
        }
        if (c == '\\' || c == '^' || c == '~') {
            out += c == '\\' ? "\\textbackslash{}" : c == '^' ? "\\textasciicircum{}" : "\\textasciitilde{}";
            ++i;
            continue;
        }
        if (isSpecial(c)) {
            out += '\\';
            out += c;
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            std::size_t j = i + 1;
            while (j < n && static_cast<unsigned char>(text[j]) < 0x80 && text[j] != '\\' &&
                   text[j] != '^' && text[j] != '~' && !isSpecial(text[j]))
                ++j;
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        const std::string_view rest = text.substr(i);
        const Escape* hit = nullptr;
        for (const Escape& e : kEscapes) {
            if (rest.starts_with(e.character)) {
                hit = &e;
                break;
            }
        }
        if (hit) {
            i += hit->character.size();
            out += hit->latex;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace zemlo::bib
