// LaTeX source <-> readable text.
//
// display() is one left-to-right pass over the bytes. Runs of ordinary bytes
// are copied in bulk; the few bytes that mean something (backslash, braces,
// tilde, hyphen, quotes, dollar, and in math the script markers) are handled
// one at a time. Commands it knows become text: accents, letters, symbols,
// the TeX family logos and spacing commands. Any other command is dropped
// together with the spaces after its name, as TeX reads it, so a font switch
// such as "{\tt PK}" leaves no stray space and the braced argument of an
// unknown command shows as its text. Whitespace is squeezed while appending:
// a run of spaces, tabs and line feeds in the output becomes one pending
// space that is only written when something else follows, which drops
// leading and trailing runs too. Every step consumes at least one byte and
// never looks back, so the pass is linear in the input whatever it holds.
//
// escape() is the reverse for typed text: special characters get a
// backslash, and a fixed list of accented letters become accent commands.
// Each command is written in its own braces ("J{\o}rgensen"), which ends the
// command name without a space and keeps the letter inside its word when a
// name is split into words.
#include "bib/latex.h"

#include <array>
#include <cstdint>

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
    {"le", "≤"},
    {"ge", "≥"},
    {"ne", "≠"},
    {"div", "÷"},
    {"circ", "∘"},
    {"bullet", "•"},
    {"ast", "∗"},
    {"star", "⋆"},
    {"cdots", "⋯"},
    {"sim", "∼"},
    {"simeq", "≃"},
    {"equiv", "≡"},
    {"propto", "∝"},
    {"in", "∈"},
    {"notin", "∉"},
    {"subset", "⊂"},
    {"subseteq", "⊆"},
    {"cup", "∪"},
    {"cap", "∩"},
    {"emptyset", "∅"},
    {"forall", "∀"},
    {"exists", "∃"},
    {"neg", "¬"},
    {"wedge", "∧"},
    {"vee", "∨"},
    {"oplus", "⊕"},
    {"otimes", "⊗"},
    {"sum", "∑"},
    {"prod", "∏"},
    {"int", "∫"},
    {"partial", "∂"},
    {"nabla", "∇"},
    {"sqrt", "√"},
    {"ell", "ℓ"},
    {"hbar", "ℏ"},
    {"aleph", "ℵ"},
    {"prime", "′"},
    {"langle", "⟨"},
    {"rangle", "⟩"},
    {"rightarrow", "→"},
    {"leftarrow", "←"},
    {"leftrightarrow", "↔"},
    {"Rightarrow", "⇒"},
    {"Leftarrow", "⇐"},
    {"Leftrightarrow", "⇔"},
    {"mapsto", "↦"},
    {"hookrightarrow", "↪"},
    {"eta", "η"},
    {"zeta", "ζ"},
    {"iota", "ι"},
    {"kappa", "κ"},
    {"nu", "ν"},
    {"xi", "ξ"},
    {"upsilon", "υ"},
    {"varepsilon", "ε"},
    {"vartheta", "ϑ"},
    {"varphi", "φ"},
    {"varrho", "ϱ"},
    {"varsigma", "ς"},
    {"Xi", "Ξ"},
    {"Pi", "Π"},
    {"Upsilon", "Υ"},
    // text symbols
    {"slash", "/"},
    {"S", "§"},
    {"P", "¶"},
    {"copyright", "©"},
    {"textcopyright", "©"},
    {"textregistered", "®"},
    {"texttrademark", "™"},
    {"pounds", "£"},
    {"textsterling", "£"},
    {"euro", "€"},
    {"texteuro", "€"},
    {"dag", "†"},
    {"ddag", "‡"},
    {"textbullet", "•"},
    {"textellipsis", "…"},
    {"guillemotleft", "«"},
    {"guillemotright", "»"},
    {"textless", "<"},
    {"textgreater", ">"},
    {"textbar", "|"},
    {"textasciitilde", "~"},
    {"textasciicircum", "^"},
    {"textunderscore", "_"},
    {"endash", "–"},
    {"hyphen", "-"},
    {"hyp", "-"},
    {"emdash", "—"},
    // TUGboat's spaced em dash
    {"Dash", "—"},
    // spacing commands show as a space
    {"thinspace", " "},
    {"enspace", " "},
    {"enskip", " "},
    {"quad", " "},
    {"qquad", " "},
    // the TeX family logos
    {"TeX", "TeX"},
    {"LaTeX", "LaTeX"},
    {"LaTeXe", "LaTeX2e"},
    {"BibTeX", "BibTeX"},
    {"AmS", "AMS"},
    {"AMS", "AMS"},
    {"AmSTeX", "AMS-TeX"},
    {"AMSTeX", "AMS-TeX"},
    {"AmSLaTeX", "AMS-LaTeX"},
    {"AMSLaTeX", "AMS-LaTeX"},
    {"LAMSTeX", "LAMS-TeX"},
    {"METAFONT", "METAFONT"},
    {"MF", "METAFONT"},
    {"METAPOST", "METAPOST"},
    {"MP", "METAPOST"},
    {"XeTeX", "XeTeX"},
    {"XeLaTeX", "XeLaTeX"},
    {"LuaTeX", "LuaTeX"},
    {"LuaLaTeX", "LuaLaTeX"},
    {"pdfTeX", "pdfTeX"},
    {"pdfLaTeX", "pdfLaTeX"},
    {"eTeX", "e-TeX"},
    {"ConTeXt", "ConTeXt"},
    {"SliTeX", "SliTeX"},
    {"PiCTeX", "PiCTeX"},
    {"MiKTeX", "MiKTeX"},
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

static_assert(std::size(kSymbols) == 181);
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
    for (unsigned char c : {'\\', '{', '}', '~', '-', '`', '\'', '$', '^', '_'}) t[c] = kMarkup;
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

namespace {

// Superscript and subscript forms of the digits 0 to 9.
constexpr std::string_view kSuperscript[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
constexpr std::string_view kSubscript[] = {"₀", "₁", "₂", "₃", "₄", "₅", "₆", "₇", "₈", "₉"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// In math, "^2", "_{10}": digits become superscript or subscript digits.
// Returns the position after what was consumed (just the marker when no
// digits follow it, which then go on as ordinary text).
std::size_t scripts(std::string_view text, std::size_t i, Squeezed& out) {
    const auto& digits = text[i] == '^' ? kSuperscript : kSubscript;
    const std::size_t n = text.size();
    std::size_t p = i + 1;
    if (p < n && isDigit(text[p])) {
        out.put(digits[text[p] - '0']);
        return p + 1;
    }
    if (p < n && text[p] == '{') {
        std::size_t q = p + 1;
        while (q < n && isDigit(text[q])) ++q;
        if (q > p + 1 && q < n && text[q] == '}') {
            for (std::size_t k = p + 1; k < q; ++k) out.put(digits[text[k] - '0']);
            return q + 1;
        }
    }
    return p;
}

// After \kern or \hskip: skips a TeX dimension such as "-.1em" or "2pt".
std::size_t skipDimension(std::string_view text, std::size_t p) {
    const std::size_t n = text.size();
    while (p < n && isWhitespace(text[p])) ++p;
    std::size_t q = p;
    if (q < n && (text[q] == '-' || text[q] == '+')) ++q;
    const std::size_t number = q;
    while (q < n && (isDigit(text[q]) || text[q] == '.')) ++q;
    if (q == number || q + 2 > n || !isLetter(text[q]) || !isLetter(text[q + 1])) return p;
    q += 2;
    return q < n && text[q] == ' ' ? q + 1 : q;
}

}  // namespace

std::string display(std::string_view text) {
    const std::size_t n = text.size();
    Squeezed out(n);
    bool math = false;
    // Brace depth, and the depths whose closing brace ends a quotation.
    std::size_t depth = 0;
    std::uint64_t quoted = 0;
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
            ++depth;
            ++i;
            continue;
        case '}':
            if (depth > 0) {
                if (depth < 64 && (quoted >> depth & 1)) {
                    out.put("”");
                    quoted &= ~(std::uint64_t{1} << depth);
                }
                --depth;
            }
            ++i;
            continue;
        case '$':
            // Math is shown as text: the dollar signs go.
            math = !math;
            ++i;
            continue;
        case '^':
        case '_':
            if (math) {
                i = scripts(text, i, out);
            } else {
                out.put(c);
                ++i;
            }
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
        switch (b) {
        case '\\':  // a line break
        case ',':   // thin, medium and thick spaces
        case ':':
        case '>':
        case ';':
            out.space();
            i += 2;
            continue;
        case '/':  // italic correction, discretionary hyphen, spacing hints
        case '-':
        case '@':
        case '!':
            i += 2;
            continue;
        default: break;
        }
        bool letterAccent = false;
        const std::string_view accent = accentName(b, letterAccent);
        const bool isAccent =
            !accent.empty() &&
            (!letterAccent || (i + 2 < n && (text[i + 2] == ' ' || text[i + 2] == '{')));
        if (isAccent) {
            std::size_t p = i + 2;
            // Braces opened around the letter are closed after it; other
            // closing braces are left to the pass, which keeps the depth.
            std::size_t opened = 0;
            while (p < n && (text[p] == ' ' || text[p] == '{')) opened += text[p++] == '{';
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
            } else if (opened > 0) {
                --opened;
            }
            while (p < n && text[p] == '}' && opened > 0) {
                ++p;
                --opened;
            }
            i = p;
            continue;
        }
        if (isLetter(b)) {
            std::size_t j = i + 1;
            while (j < n && isLetter(text[j])) ++j;
            const std::string_view name = text.substr(i + 1, j - i - 1);
            const std::string_view symbol = symbolCommand(name);
            if (!symbol.empty()) {
                if (symbol == " ")
                    out.space();
                else
                    out.put(symbol);
                // In math the space after a symbol is left for the
                // squeezing, so "$a \times b$" keeps its spacing.
                if (j < n && text[j] == ' ' && !math)
                    ++j;
                else if (j + 1 < n && text[j] == '{' && text[j + 1] == '}')
                    j += 2;
            } else {
                // Any other command, a font switch such as \em or one that
                // takes arguments such as \emph, goes with the spaces after
                // its name, as TeX reads it; its arguments show as text.
                while (j < n && isWhitespace(text[j])) ++j;
                if (name == "kern" || name == "hskip") {
                    j = skipDimension(text, j);
                } else if ((name == "enquote" || name == "mkbibquote") && j < n && text[j] == '{') {
                    // The argument shows between curly quotes.
                    out.put("“");
                    ++depth;
                    if (depth < 64) quoted |= std::uint64_t{1} << depth;
                    ++j;
                }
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
            out += hit->latex;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace zemlo::bib
