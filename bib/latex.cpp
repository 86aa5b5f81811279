// LaTeX source to readable text.
//
// display() is one left-to-right pass over the bytes. Runs of ordinary bytes
// are copied in bulk; the few bytes that mean something (backslash, braces,
// tilde, hyphen, quotes, dollar, and in math the script and relation marks)
// are handled one at a time. Commands it knows become text: accents,
// letters, symbols, the TeX family logos, math operators by their names and
// spacing commands. Commands that only steer TeX (\relax, font switches,
// \kern and its dimension) show nothing; a command with a braced argument
// shows the argument; any other command stands for text of its own and
// shows its name ("\Thanh{}" shows "Thanh"), except a lower-case
// declaration at the start of a group ("{\slnine MAPS}"), which is taken for
// a font switch. Whitespace is squeezed while appending: a run of spaces,
// tabs and line feeds in the output becomes one pending space that is only
// written when something else follows, which drops leading and trailing runs
// too. Every step consumes at least one byte, and the only look back (for the
// opener of an "\end..." command) is made a bounded number of times, so the
// pass is linear in the input whatever it holds.
#include "bib/latex.h"

#include <array>
#include <cstdint>
#include <utility>

namespace zemlo::bib {

namespace {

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
    case 'd': return "dotbelow";
    case 'b': return "barbelow";
    default: return {};
    }
}

// The combining character for an accent name.
std::string_view combiningMark(std::string_view accent) {
    constexpr std::pair<std::string_view, std::string_view> kMarks[] = {
        {"acute", "\u0301"},   {"grave", "\u0300"},  {"circ", "\u0302"},    {"uml", "\u0308"},
        {"tilde", "\u0303"},   {"macron", "\u0304"}, {"dot", "\u0307"},     {"dacute", "\u030B"},
        {"cedilla", "\u0327"}, {"ogonek", "\u0328"}, {"ring", "\u030A"},    {"breve", "\u0306"},
        {"caron", "\u030C"},   {"dotbelow", "\u0323"}, {"barbelow", "\u0331"},
    };
    for (const auto& [name, mark] : kMarks)
        if (name == accent) return mark;
    return {};
}

// How display() treats each byte: copied as is, squeezed as whitespace, or
// looked at by the pass.
enum : unsigned char { kPlain, kSpace, kMarkup };

constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> t{};
    t[' '] = t['\t'] = t['\n'] = kSpace;
    for (unsigned char c : {'\\', '{', '}', '~', '-', '`', '\'', '$', '^', '_', '=', '+', '<', '>'})
        t[c] = kMarkup;
    return t;
}

constexpr std::array<unsigned char, 256> kClass = makeClasses();

unsigned char classOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

bool isWordByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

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
        put(std::string_view(&c, 1));
    }

    // `text` holds no whitespace.
    void put(std::string_view text) {
        if (text.empty()) return;
        if (apart_ && isWordByte(text[0])) space();
        apart_ = false;
        flush();
        s_.append(text);
    }

    // A word that stands apart from the letters and digits on either side,
    // as TeX sets an operator name such as "log" in "n \log n".
    void word(std::string_view text) {
        if (!s_.empty() && isWordByte(s_.back())) space();
        put(text);
        apart_ = true;
    }

    std::string take() { return std::move(s_); }

private:
    void flush() {
        if (pending_) s_.push_back(' ');
        pending_ = false;
    }

    std::string s_;
    bool pending_ = false;
    bool apart_ = false;
};

// Symbols that TeX sets between spaces in math: relations and binary
// operators.
constexpr std::string_view kRelations[] = {
    "times", "pm",     "leq",    "geq",     "neq",   "approx", "cdot",           "to",
    "le",    "ge",     "ne",     "div",     "equiv", "sim",    "simeq",          "propto",
    "in",    "notin",  "subset", "subseteq", "cup",  "cap",    "wedge",          "vee",
    "oplus", "otimes", "mapsto", "rightarrow", "leftarrow", "Rightarrow", "Leftarrow",
    "leftrightarrow", "Leftrightarrow",
};

bool isRelation(std::string_view name) {
    for (std::string_view r : kRelations)
        if (r == name) return true;
    return false;
}

// Math operators that TeX sets upright under their own names.
constexpr std::string_view kOperators[] = {
    "arccos", "arcsin", "arctan", "arg", "cos",    "cosh", "cot", "coth", "csc",
    "deg",    "det",    "dim",    "exp", "gcd",    "hom",  "inf", "ker",  "lg",
    "lim",    "liminf", "limsup", "ln",  "log",    "max",  "min", "Pr",   "sec",
    "sin",    "sinh",   "sup",    "tan", "tanh",
};

bool isOperator(std::string_view name) {
    for (std::string_view op : kOperators)
        if (op == name) return true;
    return false;
}

// What display() does with a command that prints no text of its own.
enum class Quiet {
    kNone,       // not one of these: an unknown command
    kSteer,      // steers TeX only (\relax, font switches, sizes): nothing
    kArgument,   // shows its argument only, braced or not (\mathcal O)
    kDropGroup,  // its braced argument goes too (\noopsort{a}, \hspace{1em})
    kDimension,  // takes a dimension (\kern-.1em, \raise 0.5ex)
    kSpace,      // a break or a glue: a space
    kNumber,     // takes a number (\accent'27, \penalty10000)
};

struct QuietCommand {
    std::string_view name;
    Quiet quiet;
};

constexpr QuietCommand kQuiet[] = {
    {"relax", Quiet::kSteer},        {"protect", Quiet::kSteer},
    {"ignorespaces", Quiet::kSteer}, {"unskip", Quiet::kSteer},
    {"nobreak", Quiet::kSteer},      {"allowbreak", Quiet::kSteer},
    {"nolinebreak", Quiet::kSteer},  {"noindent", Quiet::kSteer},
    {"indent", Quiet::kSteer},       {"leavevmode", Quiet::kSteer},
    {"null", Quiet::kSteer},         {"strut", Quiet::kSteer},
    {"mathstrut", Quiet::kSteer},    {"xspace", Quiet::kSteer},
    {"displaystyle", Quiet::kSteer}, {"textstyle", Quiet::kSteer},
    {"scriptstyle", Quiet::kSteer},  {"left", Quiet::kSteer},
    {"right", Quiet::kSteer},        {"big", Quiet::kSteer},
    {"Big", Quiet::kSteer},          {"bigg", Quiet::kSteer},
    {"Bigg", Quiet::kSteer},         {"bigl", Quiet::kSteer},
    {"bigr", Quiet::kSteer},         {"Bigl", Quiet::kSteer},
    {"Bigr", Quiet::kSteer},         {"limits", Quiet::kSteer},
    {"nolimits", Quiet::kSteer},     {"normalfont", Quiet::kSteer},
    {"em", Quiet::kSteer},           {"it", Quiet::kSteer},
    {"bf", Quiet::kSteer},           {"tt", Quiet::kSteer},
    {"sc", Quiet::kSteer},           {"sl", Quiet::kSteer},
    {"rm", Quiet::kSteer},           {"sf", Quiet::kSteer},
    {"up", Quiet::kSteer},           {"md", Quiet::kSteer},
    {"cal", Quiet::kSteer},          {"itshape", Quiet::kSteer},
    {"bfseries", Quiet::kSteer},     {"scshape", Quiet::kSteer},
    {"ttfamily", Quiet::kSteer},     {"rmfamily", Quiet::kSteer},
    {"sffamily", Quiet::kSteer},     {"upshape", Quiet::kSteer},
    {"slshape", Quiet::kSteer},      {"mdseries", Quiet::kSteer},
    {"tiny", Quiet::kSteer},         {"scriptsize", Quiet::kSteer},
    {"footnotesize", Quiet::kSteer}, {"small", Quiet::kSteer},
    {"normalsize", Quiet::kSteer},   {"large", Quiet::kSteer},
    {"Large", Quiet::kSteer},        {"LARGE", Quiet::kSteer},
    {"huge", Quiet::kSteer},         {"Huge", Quiet::kSteer},
    {"boldmath", Quiet::kSteer},     {"unboldmath", Quiet::kSteer},
    {"selectfont", Quiet::kSteer},   {"frenchspacing", Quiet::kSteer},
    {"nonfrenchspacing", Quiet::kSteer},
    {"emph", Quiet::kArgument},      {"textbf", Quiet::kArgument},
    {"textit", Quiet::kArgument},    {"textsc", Quiet::kArgument},
    {"texttt", Quiet::kArgument},    {"textrm", Quiet::kArgument},
    {"textsf", Quiet::kArgument},    {"textsl", Quiet::kArgument},
    {"textup", Quiet::kArgument},    {"textnormal", Quiet::kArgument},
    {"mbox", Quiet::kArgument},      {"hbox", Quiet::kArgument},
    {"text", Quiet::kArgument},      {"mathrm", Quiet::kArgument},
    {"mathbf", Quiet::kArgument},    {"mathit", Quiet::kArgument},
    {"mathsf", Quiet::kArgument},    {"mathtt", Quiet::kArgument},
    {"mathcal", Quiet::kArgument},   {"mathbb", Quiet::kArgument},
    {"mathfrak", Quiet::kArgument},  {"mathscr", Quiet::kArgument},
    {"boldsymbol", Quiet::kArgument}, {"operatorname", Quiet::kArgument},
    {"ensuremath", Quiet::kArgument}, {"llap", Quiet::kArgument},
    {"rlap", Quiet::kArgument},
    {"noopsort", Quiet::kDropGroup}, {"sortnoop", Quiet::kDropGroup},
    {"SortNoop", Quiet::kDropGroup}, {"noop", Quiet::kDropGroup},
    {"hspace", Quiet::kDropGroup},   {"vspace", Quiet::kDropGroup},
    {"phantom", Quiet::kDropGroup},  {"hphantom", Quiet::kDropGroup},
    {"vphantom", Quiet::kDropGroup}, {"label", Quiet::kDropGroup},
    {"index", Quiet::kDropGroup},    {"color", Quiet::kDropGroup},
    {"kern", Quiet::kDimension},     {"hskip", Quiet::kDimension},
    {"mkern", Quiet::kDimension},    {"mskip", Quiet::kDimension},
    {"raise", Quiet::kDimension},    {"lower", Quiet::kDimension},
    {"moveleft", Quiet::kDimension}, {"moveright", Quiet::kDimension},
    {"accent", Quiet::kNumber},      {"penalty", Quiet::kNumber},
    {"char", Quiet::kNumber},
    {"par", Quiet::kSpace},          {"newline", Quiet::kSpace},
    {"linebreak", Quiet::kSpace},    {"break", Quiet::kSpace},
    {"hfil", Quiet::kSpace},         {"hfill", Quiet::kSpace},
};

Quiet quietCommand(std::string_view name) {
    for (const QuietCommand& q : kQuiet)
        if (q.name == name) return q.quiet;
    return Quiet::kNone;
}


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

// After \accent or \penalty: skips a TeX number, decimal, 'octal or
// "hex, and one space after it.
std::size_t skipNumber(std::string_view text, std::size_t p) {
    const std::size_t n = text.size();
    const bool hex = p < n && text[p] == '"';
    if (p < n && (text[p] == '\'' || hex)) ++p;
    while (p < n && (isDigit(text[p]) || (hex && text[p] >= 'A' && text[p] <= 'F'))) ++p;
    return p < n && text[p] == ' ' ? p + 1 : p;
}

bool hasUpper(std::string_view name) {
    for (char c : name)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// Whether the command `name` at `at` ends a pair that an earlier command
// opened: "\endtoenglish" after "\toenglish".
bool closesPair(std::string_view text, std::size_t at, std::string_view name) {
    if (name.size() <= 3 || !name.starts_with("end")) return false;
    const std::string_view opener = name.substr(3);
    const std::string_view before = text.substr(0, at);
    for (std::size_t p = before.find(opener); p != std::string_view::npos; p = before.find(opener, p + 1)) {
        const std::size_t end = p + opener.size();
        if (p > 0 && before[p - 1] == '\\' && (end >= before.size() || !isLetter(before[end]))) return true;
    }
    return false;
}

// One past the brace group that opens at `open`, or the end of the text
// when it does not close.
std::size_t groupEnd(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t p = open; p < text.size(); ++p) {
        if (text[p] == '{')
            ++depth;
        else if (text[p] == '}' && --depth == 0)
            return p + 1;
    }
    return text.size();
}

}  // namespace

std::string display(std::string_view text) {
    const std::size_t n = text.size();
    Squeezed out(n);
    bool math = false;
    // Brace depth, and the depths whose closing brace ends a quotation.
    std::size_t depth = 0;
    std::uint64_t quoted = 0;
    // Single quotes opened by a backquote and not closed yet.
    std::size_t singleQuotes = 0;
    // Looking back for the opener of an "\end..." command is bounded, so
    // that the pass stays linear whatever the text holds.
    constexpr int kPairLookups = 8;
    int pairLookups = 0;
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
        case '=':
        case '+':
        case '<':
        case '>':
            // In math, relations and binary operators stand between spaces.
            if (math) out.space();
            out.put(c);
            if (math) out.space();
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
            } else if (c == '`') {
                // TeX has no straight backquote: it is always an opening quote.
                out.put("‘");
                ++singleQuotes;
                ++i;
            } else if (singleQuotes > 0 && !(i + 1 < n && isLetter(text[i + 1]))) {
                // Closes the quote a backquote opened; an apostrophe inside a
                // word ("don't") stays one.
                out.put("’");
                --singleQuotes;
                ++i;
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
                if (!letter.empty()) {
                    out.put(letter);
                } else {
                    // No precomposed letter: the base and a combining mark,
                    // as TeX sets it ("\"G" shows G̈).
                    out.put(base);
                    if (isLetter(base)) out.put(combiningMark(accent));
                }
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
                const bool spaced = math && isRelation(name);
                if (symbol == " " || spaced) out.space();
                if (symbol != " ") out.put(symbol);
                if (spaced) out.space();
                // In math the space after a symbol is left for the
                // squeezing, so "$a \times b$" keeps its spacing.
                if (j < n && text[j] == ' ' && !math)
                    ++j;
                else if (j + 1 < n && text[j] == '{' && text[j + 1] == '}')
                    j += 2;
                i = j;
                continue;
            }
            if (isOperator(name)) {
                out.word(name);
                i = j;
                continue;
            }
            // Any other command goes with the spaces after its name, as TeX
            // reads it.
            const bool groupStart = i > 0 && text[i - 1] == '{';
            std::size_t k = j;
            while (k < n && isWhitespace(text[k])) ++k;
            // A letter accent not followed by its argument ("\\c\\'e")
            // shows nothing of its own.
            bool isLetterAccent = false;
            const bool accentLetter = name.size() == 1 && !accentName(name[0], isLetterAccent).empty();
            switch (accentLetter ? Quiet::kSteer : quietCommand(name)) {
            case Quiet::kSteer:
            case Quiet::kArgument: i = k; continue;
            case Quiet::kSpace:
                out.space();
                i = k;
                continue;
            case Quiet::kDimension: i = skipDimension(text, k); continue;
            case Quiet::kNumber: i = skipNumber(text, k); continue;
            case Quiet::kDropGroup:
                if (k < n && text[k] == '*') ++k;
                while (k < n && isWhitespace(text[k])) ++k;
                i = k < n && text[k] == '{' ? groupEnd(text, k) : k;
                continue;
            case Quiet::kNone: break;
            }
            if ((name == "enquote" || name == "mkbibquote") && k < n && text[k] == '{') {
                // The argument shows between curly quotes.
                out.put("“");
                ++depth;
                if (depth < 64) quoted |= std::uint64_t{1} << depth;
                i = k + 1;
                continue;
            }
            if (k < n && text[k] == '{' && !(k + 1 < n && text[k + 1] == '}')) {
                // A command with an argument, such as \acro{GUST}: the
                // argument shows as text.
                i = k;
                continue;
            }
            if ((groupStart && k > j && k < n && text[k] != '}' && !hasUpper(name)) ||
                (pairLookups < kPairLookups && ++pairLookups && closesPair(text, i, name))) {
                // "{\slnine MAPS}": a declaration in lower case at the start
                // of a group, a font switch of the bibliography's own; or the
                // end of a pair such as "\toenglish ... \endtoenglish".
                i = k;
                continue;
            }
            // A command without an argument stands for text of its own,
            // which only its name tells: "\Thanh{}", "{\PS}". The spaces
            // after it are kept, as macros written for running text keep
            // them (\xspace).
            out.put(name);
            if (k > j) out.space();
            i = k + 1 < n && text[k] == '{' && text[k + 1] == '}' ? k + 2 : k;
            continue;
        }
        // Anything else: the backslash alone is dropped.
        ++i;
    }
    return out.take();
}


}  // namespace zemlo::bib

