// The tables behind display(): symbol commands and the letters accent
// commands make. Both are searched linearly; they are small, and display()
// only looks into them when it meets a command.
#include <iterator>

#include "bib/latex.h"

namespace zemlo::bib {

namespace {

// One row of the symbol table: a command that stands for a fixed piece of text. symbolCommand()
// finds a row by its name and returns its text.
struct Symbol {
    // The command's name without the backslash, matched exactly and case-sensitively, so "o" and
    // "O" are different rows.
    std::string_view name;
    // The UTF-8 text display() shows in place of the command. For the logo commands this is plain
    // ASCII spelling, and for the spacing commands it is a single space. No row's text is empty,
    // which lets an empty result from symbolCommand() mean "no such command".
    std::string_view text;
};

// Scanned from the top by symbolCommand(), so if a name ever appeared twice only its first row
// would be found. Several names share one text (for example "le" and "leq", "dots" and "ldots"),
// and that is fine. The table holds plain literals, so the views it hands out stay valid for the
// whole run.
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
    {"i", "ı"},
    {"j", "ȷ"},
    {"ng", "ŋ"},
    {"NG", "Ŋ"},
    {"dj", "đ"},
    {"DJ", "Đ"},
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
    {"textbackslash", "\\"},
    {"textbraceleft", "{"},
    {"textbraceright", "}"},
    {"textdollar", "$"},
    {"textquotesingle", "'"},
    {"textasciigrave", "`"},
    {"textexclamdown", "¡"},
    {"textquestiondown", "¿"},
    {"textsection", "§"},
    {"textparagraph", "¶"},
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

// One row of the accent table: one accent put on one ASCII letter, with the ready-made letter it
// gives. A row is found only by the pair of accent and base together.
struct Accented {
    // The accent's name as a word ("acute", "uml", "dacute", "barbelow"), not the command's
    // character. Callers of accented() must pass one of these words, so whatever reads a command
    // like \" has to turn it into "uml" first.
    std::string_view accent;
    // A single byte, so only a one-byte ASCII letter can be a base here. A base written as a
    // command, or as a multibyte character, matches no row.
    char base;
    // The precomposed UTF-8 letter shown for the accent and base, never empty.
    std::string_view text;
};

// Grouped by accent, each group giving its lower-case letters before its capitals. A pair the
// table lacks, such as an acute accent on 'b' or a ring on 'o', is not an error: accented()
// returns an empty view and leaves display() to decide.
constexpr Accented kAccented[] = {
    // acute
    {"acute", 'a', "á"}, {"acute", 'e', "é"}, {"acute", 'i', "í"}, {"acute", 'o', "ó"},
    {"acute", 'u', "ú"}, {"acute", 'y', "ý"}, {"acute", 'c', "ć"}, {"acute", 'n', "ń"},
    {"acute", 's', "ś"}, {"acute", 'z', "ź"}, {"acute", 'g', "ǵ"}, {"acute", 'l', "ĺ"},
    {"acute", 'r', "ŕ"}, {"acute", 'w', "ẃ"}, {"acute", 'A', "Á"}, {"acute", 'E', "É"},
    {"acute", 'I', "Í"}, {"acute", 'O', "Ó"}, {"acute", 'U', "Ú"}, {"acute", 'Y', "Ý"},
    {"acute", 'C', "Ć"}, {"acute", 'N', "Ń"}, {"acute", 'S', "Ś"}, {"acute", 'Z', "Ź"},
    {"acute", 'G', "Ǵ"}, {"acute", 'L', "Ĺ"}, {"acute", 'R', "Ŕ"}, {"acute", 'W', "Ẃ"},
    // grave
    {"grave", 'a', "à"}, {"grave", 'e', "è"}, {"grave", 'i', "ì"}, {"grave", 'o', "ò"},
    {"grave", 'u', "ù"}, {"grave", 'n', "ǹ"}, {"grave", 'w', "ẁ"}, {"grave", 'y', "ỳ"},
    {"grave", 'A', "À"}, {"grave", 'E', "È"}, {"grave", 'I', "Ì"}, {"grave", 'O', "Ò"},
    {"grave", 'U', "Ù"}, {"grave", 'N', "Ǹ"}, {"grave", 'W', "Ẁ"}, {"grave", 'Y', "Ỳ"},
    // circ
    {"circ", 'a', "â"}, {"circ", 'e', "ê"}, {"circ", 'i', "î"}, {"circ", 'o', "ô"},
    {"circ", 'u', "û"}, {"circ", 'c', "ĉ"}, {"circ", 'g', "ĝ"}, {"circ", 'h', "ĥ"},
    {"circ", 'j', "ĵ"}, {"circ", 's', "ŝ"}, {"circ", 'w', "ŵ"}, {"circ", 'y', "ŷ"},
    {"circ", 'A', "Â"}, {"circ", 'E', "Ê"}, {"circ", 'I', "Î"}, {"circ", 'O', "Ô"},
    {"circ", 'U', "Û"}, {"circ", 'C', "Ĉ"}, {"circ", 'G', "Ĝ"}, {"circ", 'H', "Ĥ"},
    {"circ", 'J', "Ĵ"}, {"circ", 'S', "Ŝ"}, {"circ", 'W', "Ŵ"}, {"circ", 'Y', "Ŷ"},
    // uml
    {"uml", 'a', "ä"}, {"uml", 'e', "ë"}, {"uml", 'i', "ï"}, {"uml", 'o', "ö"}, {"uml", 'u', "ü"},
    {"uml", 'y', "ÿ"}, {"uml", 'h', "ḧ"}, {"uml", 'w', "ẅ"}, {"uml", 'x', "ẍ"}, {"uml", 't', "ẗ"},
    {"uml", 'A', "Ä"}, {"uml", 'E', "Ë"}, {"uml", 'I', "Ï"}, {"uml", 'O', "Ö"}, {"uml", 'U', "Ü"},
    {"uml", 'Y', "Ÿ"}, {"uml", 'H', "Ḧ"}, {"uml", 'W', "Ẅ"}, {"uml", 'X', "Ẍ"},
    // tilde
    {"tilde", 'a', "ã"}, {"tilde", 'n', "ñ"}, {"tilde", 'o', "õ"}, {"tilde", 'e', "ẽ"},
    {"tilde", 'i', "ĩ"}, {"tilde", 'u', "ũ"}, {"tilde", 'y', "ỹ"}, {"tilde", 'A', "Ã"},
    {"tilde", 'N', "Ñ"}, {"tilde", 'O', "Õ"}, {"tilde", 'E', "Ẽ"}, {"tilde", 'I', "Ĩ"},
    {"tilde", 'U', "Ũ"}, {"tilde", 'Y', "Ỹ"},
    // caron
    {"caron", 'c', "č"}, {"caron", 's', "š"}, {"caron", 'z', "ž"}, {"caron", 'r', "ř"},
    {"caron", 'e', "ě"}, {"caron", 'n', "ň"}, {"caron", 'd', "ď"}, {"caron", 't', "ť"},
    {"caron", 'a', "ǎ"}, {"caron", 'i', "ǐ"}, {"caron", 'o', "ǒ"}, {"caron", 'u', "ǔ"},
    {"caron", 'g', "ǧ"}, {"caron", 'k', "ǩ"}, {"caron", 'l', "ľ"}, {"caron", 'j', "ǰ"},
    {"caron", 'C', "Č"}, {"caron", 'S', "Š"}, {"caron", 'Z', "Ž"}, {"caron", 'R', "Ř"},
    {"caron", 'E', "Ě"}, {"caron", 'N', "Ň"}, {"caron", 'D', "Ď"}, {"caron", 'T', "Ť"},
    {"caron", 'A', "Ǎ"}, {"caron", 'I', "Ǐ"}, {"caron", 'O', "Ǒ"}, {"caron", 'U', "Ǔ"},
    {"caron", 'G', "Ǧ"}, {"caron", 'K', "Ǩ"}, {"caron", 'L', "Ľ"},
    // cedilla
    {"cedilla", 'c', "ç"}, {"cedilla", 's', "ş"}, {"cedilla", 't', "ţ"}, {"cedilla", 'e', "ȩ"},
    {"cedilla", 'g', "ģ"}, {"cedilla", 'k', "ķ"}, {"cedilla", 'l', "ļ"}, {"cedilla", 'n', "ņ"},
    {"cedilla", 'r', "ŗ"}, {"cedilla", 'C', "Ç"}, {"cedilla", 'S', "Ş"}, {"cedilla", 'T', "Ţ"},
    {"cedilla", 'E', "Ȩ"}, {"cedilla", 'G', "Ģ"}, {"cedilla", 'K', "Ķ"}, {"cedilla", 'L', "Ļ"},
    {"cedilla", 'N', "Ņ"}, {"cedilla", 'R', "Ŗ"},
    // ring
    {"ring", 'a', "å"}, {"ring", 'u', "ů"}, {"ring", 'w', "ẘ"}, {"ring", 'y', "ẙ"},
    {"ring", 'A', "Å"}, {"ring", 'U', "Ů"},
    // macron
    {"macron", 'a', "ā"}, {"macron", 'e', "ē"}, {"macron", 'i', "ī"}, {"macron", 'o', "ō"},
    {"macron", 'u', "ū"}, {"macron", 'y', "ȳ"}, {"macron", 'g', "ḡ"}, {"macron", 'A', "Ā"},
    {"macron", 'E', "Ē"}, {"macron", 'I', "Ī"}, {"macron", 'O', "Ō"}, {"macron", 'U', "Ū"},
    {"macron", 'Y', "Ȳ"}, {"macron", 'G', "Ḡ"},
    // breve
    {"breve", 'a', "ă"}, {"breve", 'g', "ğ"}, {"breve", 'e', "ĕ"}, {"breve", 'i', "ĭ"},
    {"breve", 'o', "ŏ"}, {"breve", 'u', "ŭ"}, {"breve", 'G', "Ğ"}, {"breve", 'A', "Ă"},
    {"breve", 'E', "Ĕ"}, {"breve", 'I', "Ĭ"}, {"breve", 'O', "Ŏ"}, {"breve", 'U', "Ŭ"},
    // dot
    {"dot", 'z', "ż"}, {"dot", 'e', "ė"}, {"dot", 'c', "ċ"}, {"dot", 'g', "ġ"}, {"dot", 'a', "ȧ"},
    {"dot", 'o', "ȯ"}, {"dot", 'Z', "Ż"}, {"dot", 'E', "Ė"}, {"dot", 'C', "Ċ"}, {"dot", 'G', "Ġ"},
    {"dot", 'I', "İ"}, {"dot", 'A', "Ȧ"}, {"dot", 'O', "Ȯ"},
    // dacute
    {"dacute", 'o', "ő"}, {"dacute", 'u', "ű"}, {"dacute", 'O', "Ő"}, {"dacute", 'U', "Ű"},
    // ogonek
    {"ogonek", 'a', "ą"}, {"ogonek", 'e', "ę"}, {"ogonek", 'i', "į"}, {"ogonek", 'u', "ų"},
    {"ogonek", 'o', "ǫ"}, {"ogonek", 'A', "Ą"}, {"ogonek", 'E', "Ę"}, {"ogonek", 'I', "Į"},
    {"ogonek", 'U', "Ų"}, {"ogonek", 'O', "Ǫ"},
    // dotbelow
    {"dotbelow", 'a', "ạ"}, {"dotbelow", 'e', "ẹ"}, {"dotbelow", 'i', "ị"}, {"dotbelow", 'o', "ọ"},
    {"dotbelow", 'u', "ụ"}, {"dotbelow", 'y', "ỵ"}, {"dotbelow", 'b', "ḅ"}, {"dotbelow", 'd', "ḍ"},
    {"dotbelow", 'h', "ḥ"}, {"dotbelow", 'k', "ḳ"}, {"dotbelow", 'l', "ḷ"}, {"dotbelow", 'm', "ṃ"},
    {"dotbelow", 'n', "ṇ"}, {"dotbelow", 'r', "ṛ"}, {"dotbelow", 's', "ṣ"}, {"dotbelow", 't', "ṭ"},
    {"dotbelow", 'v', "ṿ"}, {"dotbelow", 'w', "ẉ"}, {"dotbelow", 'z', "ẓ"}, {"dotbelow", 'A', "Ạ"},
    {"dotbelow", 'E', "Ẹ"}, {"dotbelow", 'I', "Ị"}, {"dotbelow", 'O', "Ọ"}, {"dotbelow", 'U', "Ụ"},
    {"dotbelow", 'Y', "Ỵ"}, {"dotbelow", 'B', "Ḅ"}, {"dotbelow", 'D', "Ḍ"}, {"dotbelow", 'H', "Ḥ"},
    {"dotbelow", 'K', "Ḳ"}, {"dotbelow", 'L', "Ḷ"}, {"dotbelow", 'M', "Ṃ"}, {"dotbelow", 'N', "Ṇ"},
    {"dotbelow", 'R', "Ṛ"}, {"dotbelow", 'S', "Ṣ"}, {"dotbelow", 'T', "Ṭ"}, {"dotbelow", 'V', "Ṿ"},
    {"dotbelow", 'W', "Ẉ"}, {"dotbelow", 'Z', "Ẓ"},
    // barbelow
    {"barbelow", 'b', "ḇ"}, {"barbelow", 'd', "ḏ"}, {"barbelow", 'h', "ẖ"}, {"barbelow", 'k', "ḵ"},
    {"barbelow", 'l', "ḻ"}, {"barbelow", 'n', "ṉ"}, {"barbelow", 'r', "ṟ"}, {"barbelow", 't', "ṯ"},
    {"barbelow", 'z', "ẕ"}, {"barbelow", 'B', "Ḇ"}, {"barbelow", 'D', "Ḏ"}, {"barbelow", 'K', "Ḵ"},
    {"barbelow", 'L', "Ḻ"}, {"barbelow", 'N', "Ṉ"}, {"barbelow", 'R', "Ṟ"}, {"barbelow", 'T', "Ṯ"},
    {"barbelow", 'Z', "Ẕ"},
};



// Pins the row counts of both tables, so the build fails if a row is added or dropped until these
// numbers are changed to match.
static_assert(std::size(kSymbols) == 195);
static_assert(std::size(kAccented) == 264);

}  // namespace

// Walks kSymbols from the first row and returns the text of the first row whose name equals
// `name`. The size comparison rejects most rows cheaply before the text is compared. For example,
// "ldots" gives "…", while "Ldots", "" or any name not in the table gives an empty view.
std::string_view symbolCommand(std::string_view name) {
    for (const Symbol& s : kSymbols)
        if (s.name.size() == name.size() && s.name == name) return s.text;
    return {};
}

// Walks kAccented and returns the first row where both the base and the accent match. The base is
// tested first because a single char comparison discards most rows before any string is compared.
// For example, ("caron", 'z') gives "ž", while ("caron", 'x') or an unknown accent word gives an
// empty view.
std::string_view accented(std::string_view accent, char base) {
    for (const Accented& a : kAccented)
        if (a.base == base && a.accent == accent) return a.text;
    return {};
}

}  // namespace zemlo::bib
