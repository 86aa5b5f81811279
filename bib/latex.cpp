// LaTeX source <-> readable text.
//
// display() is one left-to-right pass over the bytes. Runs of ordinary bytes
// are copied in bulk; the few bytes that mean something (backslash, braces,
// tilde, hyphen, backquote, apostrophe, whitespace) are handled one at a time.
// Whitespace is squeezed while appending: a run of spaces, tabs and line
// feeds in the output becomes one pending space that is only written when
// something else follows, which drops leading and trailing runs too. Every
// step consumes at least one byte and never looks back, so the pass is
// linear in the input whatever it holds.
//
// escape() is the reverse for typed text: special characters get a
// backslash, and a fixed list of accented letters become accent commands.
// Letter commands such as "\ss" are followed by a space, or by "{}" where
// the typed text continues with whitespace.
#include "bib/latex.h"

#include <array>

namespace zemlo::bib {

namespace {

struct Symbol {
    std::string_view name;
    std::string_view text;
};

constexpr Symbol kSymbols[] = {
    {"ss", "ß"},
    {"o", "ø"},
    {"O", "Ø"},
    {"ae", "æ"},
    {"AE", "Æ"},
    {"oe", "œ"},
    {"OE", "Œ"},
    {"aa", "å"},
    {"AA", "Å"},
    {"l", "ł"},
    {"L", "Ł"},
    {"i", "i"},
    {"j", "j"},
    {"dh", "ð"},
    {"DH", "Ð"},
    {"th", "\u00FE"},
    {"TH", "\u00DE"},
    {"textendash", "–"},
    {"textemdash", "—"},
    {"ldots", "…"},
    {"dots", "…"},
    {"textquoteleft", "‘"},
    {"textquoteright", "’"},
    {"textquotedblleft", "“"},
    {"textquotedblright", "”"},
    {"degree", "°"},
    {"textdegree", "°"},
    {"times", "×"},
    {"alpha", "α"},
    {"beta", "β"},
    {"gamma", "γ"},
    {"delta", "δ"},
    {"epsilon", "ε"},
    {"theta", "θ"},
    {"lambda", "λ"},
    {"mu", "μ"},
    {"pi", "π"},
    {"rho", "ρ"},
    {"sigma", "σ"},
    {"tau", "τ"},
    {"phi", "φ"},
    {"chi", "χ"},
    {"psi", "ψ"},
    {"omega", "ω"},
    {"Gamma", "Γ"},
    {"Delta", "Δ"},
    {"Theta", "Θ"},
    {"Lambda", "Λ"},
    {"Sigma", "Σ"},
    {"Phi", "Φ"},
    {"Psi", "Ψ"},
    {"Omega", "Ω"},
    {"infty", "∞"},
    {"pm", "±"},
    {"leq", "≤"},
    {"geq", "≥"},
    {"neq", "≠"},
    {"approx", "≈"},
    {"cdot", "·"},
    {"to", "→"},
};

struct Accented {
    std::string_view accent;
    char base;
    std::string_view text;
};

constexpr Accented kAccented[] = {
    {"acute", 'a', "á"},   {"acute", 'e', "é"},   {"acute", 'i', "í"},   {"acute", 'o', "ó"},
    {"acute", 'u', "ú"},   {"acute", 'y', "ý"},   {"acute", 'c', "ć"},   {"acute", 'n', "ń"},
    {"acute", 's', "ś"},   {"acute", 'z', "ź"},   {"acute", 'A', "Á"},   {"acute", 'E', "É"},
    {"acute", 'I', "Í"},   {"acute", 'O', "Ó"},   {"acute", 'U', "Ú"},   {"acute", 'C', "Ć"},
    {"acute", 'N', "Ń"},   {"acute", 'S', "Ś"},   {"grave", 'a', "à"},   {"grave", 'e', "è"},
    {"grave", 'i', "ì"},   {"grave", 'o', "ò"},   {"grave", 'u', "ù"},   {"grave", 'A', "À"},
    {"grave", 'E', "È"},   {"grave", 'O', "Ò"},   {"grave", 'U', "Ù"},   {"circ", 'a', "â"},
    {"circ", 'e', "ê"},    {"circ", 'i', "î"},    {"circ", 'o', "ô"},    {"circ", 'u', "û"},
    {"circ", 'A', "Â"},    {"circ", 'E', "Ê"},    {"circ", 'O', "Ô"},    {"circ", 'U', "Û"},
    {"uml", 'a', "ä"},     {"uml", 'e', "ë"},     {"uml", 'i', "ï"},     {"uml", 'o', "ö"},
    {"uml", 'u', "ü"},     {"uml", 'y', "ÿ"},     {"uml", 'A', "Ä"},     {"uml", 'E', "Ë"},
    {"uml", 'I', "Ï"},     {"uml", 'O', "Ö"},     {"uml", 'U', "Ü"},     {"tilde", 'a', "ã"},
    {"tilde", 'n', "ñ"},   {"tilde", 'o', "õ"},   {"tilde", 'A', "Ã"},   {"tilde", 'N', "Ñ"},
    {"tilde", 'O', "Õ"},   {"caron", 'c', "č"},   {"caron", 's', "š"},   {"caron", 'z', "ž"},
    {"caron", 'r', "ř"},   {"caron", 'e', "ě"},   {"caron", 'n', "ň"},   {"caron", 'd', "ď"},
    {"caron", 't', "ť"},   {"caron", 'C', "Č"},   {"caron", 'S', "Š"},   {"caron", 'Z', "Ž"},
    {"caron", 'R', "Ř"},   {"cedilla", 'c', "ç"}, {"cedilla", 's', "ş"}, {"cedilla", 't', "ţ"},
    {"cedilla", 'C', "Ç"}, {"cedilla", 'S', "Ş"}, {"ring", 'a', "å"},    {"ring", 'u', "ů"},
    {"ring", 'A', "Å"},    {"macron", 'a', "ā"},  {"macron", 'e', "ē"},  {"macron", 'i', "ī"},
    {"macron", 'o', "ō"},  {"macron", 'u', "ū"},  {"breve", 'a', "ă"},   {"breve", 'g', "ğ"},
    {"breve", 'G', "Ğ"},   {"dot", 'z', "ż"},     {"dot", 'e', "ė"},     {"dot", 'Z', "Ż"},
    {"dacute", 'o', "ő"},  {"dacute", 'u', "ű"},  {"ogonek", 'a', "ą"},  {"ogonek", 'e', "ę"},
};

struct Escape {
    std::string_view character;
    std::string_view latex;
};

constexpr Escape kEscapes[] = {
    {"á", "\\'a"},  {"é", "\\'e"},  {"í", "\\'i"},  {"ó", "\\'o"},   {"ú", "\\'u"},
    {"à", "\\`a"},  {"è", "\\`e"},  {"ì", "\\`i"},  {"ò", "\\`o"},   {"ù", "\\`u"},
    {"â", "\\^a"},  {"ê", "\\^e"},  {"î", "\\^i"},  {"ô", "\\^o"},   {"û", "\\^u"},
    {"ü", "\\\"u"}, {"ñ", "\\~n"},  {"ã", "\\~a"},  {"õ", "\\~o"},   {"ç", "\\c c"},
    {"š", "\\v s"}, {"č", "\\v c"}, {"ž", "\\v z"}, {"ř", "\\v r"},  {"å", "\\aa "},
    {"ø", "\\o "},  {"ß", "\\ss "}, {"æ", "\\ae "}, {"ä", "\\\"a"},  {"ë", "\\\"e"},
    {"ï", "\\\"i"}, {"ö", "\\\"o"}, {"Á", "\\'A"},  {"É", "\\'E"},   {"Ö", "\\\"O"},
    {"Ü", "\\\"U"}, {"Ä", "\\\"A"}, {"Ñ", "\\~N"},  {"Č", "\\v C"},  {"Š", "\\v S"},
    {"Ž", "\\v Z"}, {"Å", "\\AA "}, {"Ø", "\\O "},  {"–", "--"},     {"—", "---"},
};

static_assert(std::size(kSymbols) == 60);
static_assert(std::size(kAccented) == 88);
static_assert(std::size(kEscapes) == 45);

bool isSpecial(char c) {
    switch (c) {
    case '&':
    case '%':
    case '$':
    case '_':
    case '#':
    case '{':
    case '}': return true;
    default: return false;
    }
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Accent name for the byte after a backslash; `letter` accents only count
// when a space or brace follows them (checked by the caller).
std::string_view accentName(char c, bool& letter) {
    letter = false;
    switch (c) {
    case '\'': return "acute";
    case '`': return "grave";
    case '^': return "circ";
    case '"': return "uml";
    case '~': return "tilde";
    case '=': return "macron";
    case '.': return "dot";
    default: break;
    }
    letter = true;
    switch (c) {
    case 'H': return "dacute";
    case 'c': return "cedilla";
    case 'k': return "ogonek";
    case 'r': return "ring";
    case 'u': return "breve";
    case 'v': return "caron";
    default: return {};
    }
}

// How display() treats each byte: copied as is, squeezed as whitespace, or
// looked at by the pass.
enum : unsigned char { kPlain, kSpace, kMarkup };

constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> t{};
    t[' '] = t['\t'] = t['\n'] = kSpace;
    for (unsigned char c : {'\\', '{', '}', '~', '-', '`', '\''}) t[c] = kMarkup;
    return t;
}

constexpr std::array<unsigned char, 256> kClass = makeClasses();

unsigned char classOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

// The output of display() with whitespace squeezed on the way in.
class Squeezed {
public:
    explicit Squeezed(std::size_t capacity) { s_.reserve(capacity); }

    void space() { pending_ = !s_.empty(); }

    void put(char c) {
        if (classOf(c) == kSpace) {
            space();
            return;
        }
        flush();
        s_.push_back(c);
    }

    // `text` holds no whitespace.
    void put(std::string_view text) {
        if (text.empty()) return;
        flush();
        s_.append(text);
    }

    std::string take() { return std::move(s_); }

private:
    void flush() {
        if (pending_) s_.push_back(' ');
        pending_ = false;
    }

    std::string s_;
    bool pending_ = false;
};

}  // namespace

std::string_view symbolCommand(std::string_view name) {
    for (const Symbol& s : kSymbols)
        if (s.name.size() == name.size() && s.name == name) return s.text;
    return {};
}

std::string_view accented(std::string_view accent, char base) {
    for (const Accented& a : kAccented)
        if (a.base == base && a.accent == accent) return a.text;
    return {};
}

std::string display(std::string_view text) {
    const std::size_t n = text.size();
    Squeezed out(n);
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        switch (classOf(c)) {
        case kPlain: {
            std::size_t j = i + 1;
            while (j < n && classOf(text[j]) == kPlain) ++j;
            out.put(text.substr(i, j - i));
            i = j;
            continue;
        }
        case kSpace:
            out.space();
            ++i;
            continue;
        default: break;
        }

        switch (c) {
        case '~':
            out.space();
            ++i;
            continue;
        case '{':
        case '}':
            ++i;
            continue;
        case '-': {
            std::size_t k = 1;
            while (k < 3 && i + k < n && text[i + k] == '-') ++k;
            out.put(k == 3 ? std::string_view("—") : k == 2 ? std::string_view("–") : "-");
            i += k;
            continue;
        }
        case '`':
        case '\'':
            if (i + 1 < n && text[i + 1] == c) {
                out.put(c == '`' ? "“" : "”");
                i += 2;
            } else {
                out.put(c);
                ++i;
            }
            continue;
        default: break;
        }

        // A backslash: a command, an escaped special character or an accent.
        if (i + 1 >= n) break;
        const char b = text[i + 1];
        if (isSpecial(b)) {
            out.put(b);
            i += 2;
            continue;
        }
        bool letterAccent = false;
        const std::string_view accent = accentName(b, letterAccent);
        const bool isAccent =
            !accent.empty() &&
            (!letterAccent || (i + 2 < n && (text[i + 2] == ' ' || text[i + 2] == '{')));
        if (isAccent) {
            std::size_t p = i + 2;
            while (p < n && (text[p] == ' ' || text[p] == '{')) ++p;
            if (p >= n) break;
            char base;
            if (text[p] == '\\' && p + 1 < n && (text[p + 1] == 'i' || text[p + 1] == 'j')) {
                base = text[p + 1];
                p += 2;
            } else {
                base = text[p];
                p += 1;
            }
            // An accent over an empty group ("\~{}") has no letter to carry:
            // the closing brace is markup, not text, so nothing is shown.
            if (base != '}') {
                const std::string_view letter = accented(accent, base);
                if (letter.empty())
                    out.put(base);
                else
                    out.put(letter);
            }
            while (p < n && text[p] == '}') ++p;
            i = p;
            continue;
        }
        if (isLetter(b)) {
            std::size_t j = i + 1;
            while (j < n && isLetter(text[j])) ++j;
            const std::string_view symbol = symbolCommand(text.substr(i + 1, j - i - 1));
            if (!symbol.empty()) {
                out.put(symbol);
                if (j < n && text[j] == ' ')
                    ++j;
                else if (j + 1 < n && text[j] == '{' && text[j + 1] == '}')
                    j += 2;
            }
            i = j;
            continue;
        }
        // Anything else: the backslash alone is dropped.
        ++i;
    }
    return out.take();
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\textbackslash{}";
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
                   !isSpecial(text[j]))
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
            // LaTeX swallows every space after a command name, so a letter
            // command that is followed by whitespace ends with "{}" instead
            // of its trailing space; otherwise the typed space would vanish.
            if (hit->latex.back() == ' ' && i < n && isWhitespace(text[i])) {
                out += hit->latex.substr(0, hit->latex.size() - 1);
                out += "{}";
            } else {
                out += hit->latex;
            }
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace zemlo::bib
