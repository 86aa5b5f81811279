// LaTeX source to display text and typed text back to LaTeX source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bib/latex.h"
#include "bib/typed.h"
#include "bib/reader.h"
#include "support/testutil.h"

using zemlo::bib::display;
using zemlo::bib::escape;
using zemlo::bib::fromTyped;
using zemlo::bib::isLatex;

namespace {

struct Case {
    std::string in;
    std::string out;
};

void expectAll(const std::vector<Case>& cases, std::string (*fn)(std::string_view)) {
    for (const Case& c : cases) EXPECT_EQ(fn(c.in), c.out) << "input: " << c.in;
}

std::vector<std::string> splitSpaces(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

}  // namespace

TEST(Display, AccentForms) {
    expectAll(
        {
            {"{\\'E}mile", "Émile"},
            {"\\'{e}", "é"},
            {"\\' e", "é"},
            {"\\'e", "é"},
            {"\\'{{e}}", "é"},
            {"{\\\"o}ber", "öber"},
            {"\\`e", "è"},
            {"\\^o", "ô"},
            {"\\~n", "ñ"},
            {"\\={a}", "ā"},
            {"\\.{z}", "ż"},
            {"\\H{o}", "ő"},
            {"\\k{a}", "ą"},
            {"\\r u", "ů"},
            {"\\u{g}", "ğ"},
            {"\\v{s}", "š"},
            {"\\v S", "Š"},
            {"\\c c", "ç"},
            {"\\c{c}", "ç"},
            // letter accents need a space or brace; otherwise they are commands
            {"\\cc", "cc"},
            {"\\vs", "vs"},
            {"\\c\\'e", "é"},
            // dotless i and j as the base
            {"\\\"{\\i}", "ï"},
            {"\\'\\i", "í"},
            {"\\'\\j", "j\u0301"},
            // no precomposed form: the base and a combining mark, multi-byte
            // bases intact
            {"\\^{x}", "x\u0302"},
            {"Kurt {\\\"G}odel", "Kurt G\u0308odel"},
            // macron, dot below and bar below
            {"Devan{\\=a}gar{\\=\\i}", "Devanāgarī"},
            {"{\\d{d}}{\\=a}d \\d h \\b{t} \\b T", "ḍād ḥ ṯ Ṯ"},
            {"\\=E \\=\\i", "Ē ī"},
            {"\\'{é}t", "ét"},
            {"\\v{\xce\xb1}", "\xce\xb1"},
            // accent with nothing after it
            {"x\\'", "x"},
            {"x\\' {", "x"},
            // an accent over an empty group shows nothing, not a brace
            {"home/\\~{}user", "home/user"},
        },
        display);
}

TEST(Display, CommandsSymbolsAndSpecials) {
    expectAll(
        {
            {"\\ss x", "ßx"},
            {"\\ss  x", "ß x"},
            {"\\ss{} x", "ß x"},
            {"\\ss{}{}x", "ßx"},
            {"\\ssx", "ssx"},
            {"\\alpha{x}", "αx"},
            {"\\th\\TH", "\u00FE\u00DE"},
            {"\\i\\j\\o\\O\\l\\L", "ıȷøØłŁ"},
            {"Aks{\\i}n", "Aksın"},
            {"\\aa ngstr", "ångstr"},
            {"\\ldots\\textemdash\\to", "…—→"},
            {"\\textquotedblleft x\\textquotedblright", "“x”"},
            {"$\\Omega \\leq \\infty$", "Ω ≤ ∞"},
            {"\\LaTeX", "LaTeX"},
            {"\\relax", ""},
            {"\\emph{A} b", "A b"},
            {"\\textbf{\\emph{Deep}} nets", "Deep nets"},
            {"100\\%", "100%"},
            {"\\&", "&"},
            {"\\{a\\}\\_\\#\\$", "{a}_#$"},
            {"$\\alpha$-helix", "α-helix"},
            {"a\\\\b", "a b"},
            {"a\\ b", "a b"},
            {"\\9x", "9x"},
            {"x\\", "x"},
            {"\\", ""},
        },
        display);
}

TEST(Display, DashesQuotesBracesAndSpace) {
    expectAll(
        {
            {"1--10", "1–10"},
            {"a---b", "a—b"},
            {"----", "—-"},
            {"-----", "—–"},
            {"a-b", "a-b"},
            {"``quoted''", "“quoted”"},
            {"`a' it's", "‘a’ it's"},
            {"`don't' `90s", "‘don't’ ‘90s"},
            {"a~b", "a b"},
            {"~a~", "a"},
            {"{{Deep}} {L}earning", "Deep Learning"},
            {"  a \t\n\n b  ", "a b"},
            {" \t\n ", ""},
            {"a\rb \r c", "a\rb \r c"},
            {"a{ }b", "a b"},
            {"", ""},
            {"Plain Title 2024", "Plain Title 2024"},
        },
        display);
}

// Markup that titles in real bibliographies carry: logos, font switches,
// spacing commands, math, commands with arguments, specials and quotes.
TEST(Display, LogosFontSwitchesMathAndSpacing) {
    expectAll(
        {
            // logos by name, whatever braces hold them
            {"{\\TeX} support", "TeX support"},
            {"The {\\TeX}book", "The TeXbook"},
            {"\\TeX{} and \\LaTeX", "TeX and LaTeX"},
            {"\\TeX is", "TeXis"},
            {"{\\LaTeXe} for authors", "LaTeX2e for authors"},
            {"{\\BibTeX}ing", "BibTeXing"},
            {"\\AmS-\\LaTeX", "AMS-LaTeX"},
            {"{\\AmSTeX}", "AMS-TeX"},
            {"The {\\METAFONT}book and {\\MF} and {\\MP}", "The METAFONTbook and METAFONT and METAPOST"},
            {"{\\XeTeX}, {\\LuaTeX}, {\\pdfTeX} and {\\ConTeXt}", "XeTeX, LuaTeX, pdfTeX and ConTeXt"},
            {"{\\eTeX}", "e-TeX"},
            // \slash, spacing and breaking commands
            {"key\\slash value", "key/value"},
            {"P\\,=\\,NP", "P = NP"},
            {"TUG\\thinspace 93", "TUG 93"},
            {"Type\\-set\\-ting", "Typesetting"},
            {"Dr.\\ Knuth", "Dr. Knuth"},
            {"a~b", "a b"},
            {"line\\\\break", "line break"},
            {"DVIto\\kern-.15em VDU", "DVItoVDU"},
            {"methodology\\hyphen independent", "methodology-independent"},
            {"floats{\\Dash}the package", "floats—the package"},
            // font switches leave no stray space, arguments show as text
            {"a{\\tt PK} file", "aPK file"},
            {"{\\em vitro\\/} tests", "vitro tests"},
            {"{\\bf Bold} and {\\sl slanted}", "Bold and slanted"},
            {"A \\acro{TUG} Postcard", "A TUG Postcard"},
            {"\\textbf{\\emph{Deep}} nets", "Deep nets"},
            {"\\mkbibquote{Intention} und \\enquote{Sinn}", "“Intention” und “Sinn”"},
            {"\\enquote{Schr{\\\"o}der} and \\enquote{\\\'e}", "“Schröder” and “é”"},
            {"{\\\'e}} \\enquote{x}}", "é “x”"},
            {"\\unknown  {x}", "x"},
            // inline math without its dollar signs
            {"$5\\times7$ dots", "5 × 7 dots"},
            {"$ 5 \\times 7 $ dots", "5 × 7 dots"},
            {"A History of $ \\pi $", "A History of π"},
            {"$T^3$, $x^{10}$ and $H_2O$", "T³, x¹⁰ and H₂O"},
            {"$\\Omega_2$ and $a^b$", "Ω₂ and ab"},
            {"$e$: The Story", "e: The Story"},
            {"US\\$24.95 and 50\\% off", "US$24.95 and 50% off"},
            {"a^b_c", "a^b_c"},
            // specials, quotes and dashes
            {"Fish \\& Chips \\#1", "Fish & Chips #1"},
            {"``Cork'' and `single'", "“Cork” and ‘single’"},
            {"1985--1990 --- a decade", "1985–1990 — a decade"},
            {"Schr{\\\"o}der {\\'{}ees}", "Schröder ees"},
        },
        display);
}

// Math operators show their names; an unknown command without an argument
// stands for text and shows its name, while commands that only steer TeX
// show nothing.
TEST(Display, OperatorsUnknownCommandsAndSteering) {
    expectAll(
        {
            {"$\\sin x \\cos \\exp \\ln \\lim \\max \\min \\det \\gcd$", "sin x cos exp ln lim max min det gcd"},
            {"$\\log(n)$ and $2\\log n$", "log(n) and 2 log n"},
            {"$x+1=y$", "x + 1 = y"},
            {"\\Thanh{}", "Thanh"},
            {"{\\PS} and \\PDF\\ files", "PS and PDF files"},
            {"\\TUB is out", "TUB is out"},
            {"{\\slnine MAPS} 43", "MAPS 43"},
            {"{\\TeXworks 0.4}", "TeXworks 0.4"},
            {"\\toenglish {Joy} of \\TeX \\endtoenglish", "Joy of TeX"},
            {"\\relax a\\protect\\ignorespaces b", "ab"},
            {"\\noopsort{1973}Knuth", "Knuth"},
            {"{\\SortNoop{b}}Alpha", "Alpha"},
            {"x\\/y a\\-b", "xy ab"},
            {"Th{\\^e}\\llap{\\raise 0.5ex\\hbox{\\'{}}} Th{\\`a}nh", "Thê Thành"},
            {"Dv{\\accent'27u}r", "Dvur"},
            {"a\\hspace*{2em}b \\penalty10000 c", "ab c"},
            {"\\mathcal O and $\\mathbb R$", "O and R"},
        },
        display);
}

// Titles of TeX Live's bibliographies: no markup is ever left on screen.
TEST(Display, TexLiveTitlesShowNoMarkup) {
    const std::string root = "/usr/share/texlive/texmf-dist/bibtex/bib/";
    if (!testutil::fileExists(root + "beebe/tugboat.bib")) GTEST_SKIP() << "texlive-bibtex-extra not installed";
    std::vector<zemlo::Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    for (const char* file : {"beebe/tugboat.bib", "beebe/texbook3.bib", "beebe/typeset.bib", "beebe/font.bib",
                             "biblatex/biblatex/biblatex-examples.bib", "base/xampl.bib"})
        ASSERT_TRUE(zemlo::bib::parse(testutil::readFile(root + file), entries, warnings, error)) << error;
    std::size_t titles = 0;
    for (const zemlo::Entry& e : entries) {
        const std::string& raw = e.get("title");
        if (raw.empty()) continue;
        ++titles;
        const std::string shown = display(raw);
        EXPECT_EQ(shown.find('\\'), std::string::npos) << raw;
        if (raw.find("\\$") == std::string::npos) {
            EXPECT_EQ(shown.find('$'), std::string::npos) << raw;
        }
        const bool escapedBraces = raw.find("\\{") != std::string::npos || raw.find("\\}") != std::string::npos;
        if (!escapedBraces) {
            EXPECT_EQ(shown.find_first_of("{}"), std::string::npos) << raw;
        }
        EXPECT_EQ(shown.find("  "), std::string::npos) << raw;
        // Shown text is plain: showing it again changes nothing.
        if (shown.find_first_of("${}") == std::string::npos) {
            EXPECT_EQ(display(shown), shown) << raw;
        }
    }
    EXPECT_GT(titles, 5000u);

    // A few titles as these files hold them.
    const std::vector<Case> known = {
        {"A Beginner's Book of {\\TeX}", "A Beginner's Book of TeX"},
        {"10 years of {{\\TeX} Live} in {Debian}", "10 years of TeX Live in Debian"},
        {"A story of {\\it kpfonts\\/}: {Reaching} the limits of \\acro{NFSS}",
         "A story of kpfonts: Reaching the limits of NFSS"},
        {"Font Comparisons for $5\\times7$ Dot Matrix Characters", "Font Comparisons for 5 × 7 Dot Matrix Characters"},
        {"A simple {Arabic} typesetting system for mixed {Latin\\slash Arabic} documents: {\\em {\\d{d}}{\\=a}d}",
         "A simple Arabic typesetting system for mixed Latin/Arabic documents: ḍād"},
        {"An {$O(n \\log n / \\! \\log\\log n)$} Sorting Algorithm", "An O(n log n / log log n) Sorting Algorithm"},
        {"{DVIto\\kern-.15em VDU: A \\TeX\\ page previewer}", "DVItoVDU: A TeX page previewer"},
        {"{{Low-level Devan{\\=a}gar{\\=\\i}{} support for Omega{\\Dash}Adapting \\pkg{devnag}}}",
         "Low-level Devanāgarī support for Omega—Adapting devnag"},
        {"Hacking {\\DVI} files: {Birth} of {\\DVI}asm", "Hacking DVI files: Birth of DVIasm"},
    };
    for (const Case& c : known) {
        bool found = false;
        for (const zemlo::Entry& e : entries) found = found || e.get("title") == c.in;
        EXPECT_TRUE(found) << c.in << " is not in the files";
        EXPECT_EQ(display(c.in), c.out);
    }
}

TEST(Display, MalformedAndHugeInputStaysLinearAndSafe) {
    const std::size_t n = 1 << 20;
    EXPECT_EQ(display(std::string(n, '{')), "");
    EXPECT_EQ(display(std::string(n, '}') + "x"), "x");
    EXPECT_EQ(display(std::string(n, '\\')), "");
    EXPECT_EQ(display(std::string("\\").append(n, 'a')), std::string(n, 'a'));
    // Many "\\end..." commands: the look back for their openers is bounded.
    std::string ends;
    while (ends.size() < n) ends += "\\x \\endx ";
    EXPECT_LE(display(ends).size(), ends.size());
    EXPECT_EQ(display(std::string("\\'").append(n, '{')), "");
    EXPECT_EQ(display(std::string(n, ' ') + "x" + std::string(n, '\n')), "x");

    std::string dashes;
    for (std::size_t i = 0; i < n / 3; ++i) dashes += "—";
    EXPECT_EQ(display(std::string(n / 3 * 3 + 1, '-')), dashes + "-");

    // Accents whose base is another backslash keep going byte by byte.
    std::string accents;
    for (std::size_t i = 0; i < n / 2; ++i) accents += "\\'";
    EXPECT_LE(display(accents).size(), accents.size());

    // Invalid UTF-8 passes through byte for byte.
    EXPECT_EQ(display("\xff\xfe{\xc3}\\'\xc3"), "\xff\xfe\xc3\xc3");
    EXPECT_EQ(display(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Escape, ProtectsSpecialsAndWritesAccents) {
    expectAll(
        {
            {"Müller & Sons_2", "M{\\\"u}ller \\& Sons\\_2"},
            {"Ångström", "{\\AA}ngstr{\\\"o}m"},
            {"Arne Jørgensen", "Arne J{\\o}rgensen"},
            {"a\\b", "a\\textbackslash{}b"},
            {"x^2 ~y", "x\\textasciicircum{}2 \\textasciitilde{}y"},
            {"a { b}}", "a \\textbraceleft{} b\\textbraceright{}\\textbraceright{}"},
            {"{x}%$#", "\\{x\\}\\%\\$\\#"},
            {"Straße", "Stra{\\ss}e"},
            {"groß und klein", "gro{\\ss} und klein"},
            {"Bø\tLind å", "B{\\o}\tLind {\\aa}"},
            {"Garçon Čapek", "Gar{\\c c}on {\\v C}apek"},
            {"1–2—3", "1--2---3"},
            {"ýłő αβ", "ýłő αβ"},
            {"plain text", "plain text"},
            {"", ""},
            {"\xc3", "\xc3"},
            {"\xc3\xc3\xa9\xff", "\xc3{\\'e}\xff"},
        },
        escape);
}

// One rule for typed text: LaTeX is kept as typed, other text is escaped so
// that LaTeX prints what was typed.
TEST(Typed, LatexIsKeptOtherTextIsEscaped) {
    const std::vector<Case> kept = {
        {"{World Health Organization}", "World Health Organization"},
        {"$\\alpha^2$", "α²"},
        {"Schr{\\\"o}der and \\emph{Sons}", "Schröder and Sons"},
        {"50\\% of A~B", "50% of A B"},
        {"$x_1$ and {\\TeX}", "x₁ and TeX"},
    };
    for (const Case& c : kept) {
        EXPECT_TRUE(isLatex(c.in)) << c.in;
        EXPECT_EQ(fromTyped("title", c.in), c.in);
        EXPECT_EQ(display(fromTyped("title", c.in)), c.out) << c.in;
    }
    // Not LaTeX: no markup, unbalanced braces, a lone dollar, a character
    // LaTeX refuses where it stands. Each is escaped and shows as typed.
    for (const std::string t : {"x^2 ~tilde", "a { b", "a } b {", "costs $5", "R&D {x}", "{50%}", "a_b \\emph{c}",
                                "#1 ^ _ \\ { } ~ $ & %", "{x} $y", "plain words", "C:\\", "Müller"}) {
        EXPECT_FALSE(isLatex(t)) << t;
        EXPECT_EQ(fromTyped("title", t), escape(t));
        EXPECT_EQ(display(fromTyped("title", t)), t) << t;
    }
    EXPECT_EQ(fromTyped("author", "x^2 ~tilde"), "x\\textasciicircum{}2 \\textasciitilde{}tilde");
    // Fields read verbatim keep what was typed.
    EXPECT_EQ(fromTyped("url", "https://x.org/~a_b?c=1&d=2"), "https://x.org/~a_b?c=1&d=2");
    EXPECT_EQ(fromTyped("doi", "10.1000/a_b#c"), "10.1000/a_b#c");
}

TEST(Escape, DisplayGivesTheTypedTextBack) {
    // Every character the escape table knows, plus letters, digits and the
    // special characters, separated by single spaces and run together.
    const std::string known =
        "á é í ó ú à è ì ò ù â ê î ô û ü ñ ã õ ç š č ž ř å ø ß æ ä ë ï ö "
        "Á É Ö Ü Ä Ñ Č Š Ž Å Ø – —";
    const std::vector<std::string> chars = splitSpaces(known);
    ASSERT_EQ(chars.size(), 45u);
    for (const std::string& c : chars) {
        EXPECT_NE(escape(c), c);
        EXPECT_EQ(display(escape(c)), c) << c;
        EXPECT_EQ(display(escape(c + "x")), c + "x") << c;
        EXPECT_EQ(display(escape("x" + c + " y")), "x" + c + " y") << c;
    }
    for (const std::string& t : {known, std::string("Ångström & Straße: 50% of #1_{x}"),
                                std::string("Øresund Ærø ßa åb æc øz"),
                                std::string("Dvořák Škoda Žižek čaj")})
        EXPECT_EQ(display(escape(t)), t);

    // What does not come back, as intended.
    EXPECT_EQ(display(escape("a\\b ^ ~")), "a\\b ^ ~");
    EXPECT_EQ(display(escape("a -- ``q''")), "a – “q”");
}

// An independent LaTeX decoder (Python's latexcodec, shipped with pybtex)
// reads what escape writes as the text that was typed, spaces after letter
// commands included. It keeps braces, so they are removed from its output.
TEST(Escape, OtherLatexDecoderReadsItBack) {
    const char* script =
        "import sys, codecs, latexcodec\n"
        "text = codecs.decode(sys.stdin.buffer.read().decode('utf-8'), 'ulatex')\n"
        "sys.stdout.write(text.replace('{', '').replace('}', ''))\n";
    if (testutil::run({"/usr/bin/python3", "-c", "import latexcodec"}).code != 0)
        GTEST_SKIP() << "python3 latexcodec not installed";
    const std::string text =
        "á é í ó ú à è ì ò ù â ê î ô û ü ñ ã õ ç š č ž ř å ø ß æ ä ë ï ö "
        "Á É Ö Ü Ä Ñ Č Š Ž Å Ø – — Ångström, Dvořák & Straße: 50% of #1_2";
    const testutil::RunResult r = testutil::run({"/usr/bin/python3", "-c", script}, escape(text));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, text);
}
