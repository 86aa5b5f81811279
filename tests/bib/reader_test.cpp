// Reading BibTeX: the reader's rules case by case, a hand-kept library file,
// and hostile input that must end in warnings, never in a crash, a hang or
// runaway memory.
#include "bib/reader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/testutil.h"

using zemlo::Entry;

namespace {

// Entries as one line each: "type|key|name=value|name=value".
std::string dump(const std::vector<Entry>& entries) {
    // Fields are listed in the entry's stored order, so comparisons check order too; an empty
    // value shows as "name=" and an empty key as "||".
    std::string out;
    for (const Entry& e : entries) {
        out += e.type + "|" + e.key;
        for (const auto& f : e.fields()) out += "|" + std::string(f.name) + "=" + std::string(f.value);
        out += "\n";
    }
    return out;
}

// Everything one parse call gives back, so a case can compare the result, the entries, the
// warnings and the error together.
struct Parsed {
    bool ok = false;
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
};

// A string literal with embedded NUL bytes, all of it.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    // N counts the literal's closing NUL, so N - 1 bytes are kept, NULs inside included; building
    // from a plain char pointer would stop at the first NUL.
    return std::string(literal, N - 1);
}

Parsed parseText(std::string_view text) {
    // parse appends to the lists it is given, so a fresh Parsed makes each call start from empty
    // ones.
    Parsed p;
    p.ok = zemlo::bib::parse(text, p.entries, p.warnings, p.error);
    return p;
}

// what labels the case in the trace, entries is the expected dump, and warnings is the complete
// expected list in order.
struct Case {
    const char* what;
    std::string input;
    std::string entries;
    std::vector<std::string> warnings;
};

// Warnings name the entry as "@type{key}" and quote a field name that has no value; "year = 2020a"
// shows that a value ends where no further piece can start, and the rest is then read as a field
// without "=".
const std::vector<Case> kCases = {
    {"empty text", "", "", {}},
    {"upper-case type and field names", "@ARTICLE{Key, TITLE = {A}}", "article|Key|title=A\n", {}},
    {"parenthesised entry", "@article(key, title = \"A\")", "article|key|title=A\n", {}},
    {"macro joined with a braced piece",
     "@string{j = \"J. Phys.\"}\n@article{k, journal = j # { Lett.}}",
     "article|k|journal=J. Phys. Lett.\n", {}},
    {"macro names match whatever their case",
     "@STRING{JP = \"J. Phys.\"}\n@article{k, journal = jp, booktitle = Jp}",
     "article|k|journal=J. Phys.|booktitle=J. Phys.\n", {}},
    {"undefined month macros yield their lower-cased names",
     "@misc{k, month = jan, day = JAN}", "misc|k|month=jan|day=jan\n", {}},
    {"a macro used before its definition yields its name",
     "@misc{a, t = s}\n@string{s = {Set}}\n@misc{b, t = s}", "misc|a|t=s\nmisc|b|t=Set\n", {}},
    {"a later definition replaces an earlier one",
     "@string{s = {One}}@string{s = {Two}}@misc{k, t = s}", "misc|k|t=Two\n", {}},
    {"macro values keep their outer spaces, fields are trimmed",
     "@string{s = { a }}@misc{k, t = {x} # s # {y}, u = s # s}", "misc|k|t=x a y|u=a a\n", {}},
    {"number pieces join", "@misc{k, year = 20 # 21}", "misc|k|year=2021\n", {}},
    {"a digit run stops at a letter", "@misc{k, year = 2020a}", "misc|k|year=2020\n",
     {"field 'a' in @misc{k} has no value"}},
    {"an unbraced page range stops at the dashes", "@misc{k, pages = 1--10}", "misc|k|pages=1\n",
     {"field '--10' in @misc{k} has no value"}},
    {"inner braces stay, escaped braces do not close",
     "@misc{k, title = {The {DNA} story}, note = {a \\} b}}",
     "misc|k|title=The {DNA} story|note=a \\} b\n", {}},
    {"a braced quote does not end a quoted value",
     "@misc{k, title = \"say {\"}hi{\"} now\"}", "misc|k|title=say {\"}hi{\"} now\n", {}},
    {"whitespace runs across lines are squeezed",
     "@misc{k, title = {Tides\n\t  and\r\n   Estuaries  }}", "misc|k|title=Tides and Estuaries\n", {}},
    {"a repeated field keeps its place and takes the last value",
     "@misc{k, a = {1}, b = {2}, A = {3}}", "misc|k|a=3|b=2\n", {}},
    {"empty values are kept as empty fields", "@misc{k, note = {}, extra = , t = \"\"}",
     "misc|k|note=|extra=|t=\n", {}},
    {"a key ends at a line feed", "@misc{key one\n  title = {x}}", "misc|key one|title=x\n", {}},
    {"a bracketed comment hides the entries inside it",
     "@comment{ @article{hidden, title={x}} }\n@misc{shown, t = {y}}", "misc|shown|t=y\n", {}},
    {"a comment without a bracket hides nothing",
     "@comment this is prose\n@misc{shown, t = {y}}", "misc|shown|t=y\n", {}},
    {"a comment at the very end is quiet", "@misc{k, t={y}}\n@comment", "misc|k|t=y\n", {}},
    {"a preamble with nested brackets is skipped whole",
     "@preamble{ \"\\def\\x{(a{b)c}\" # {)} }@misc{k, t = {y}}", "misc|k|t=y\n", {}},
    {"an entry cut off by the end of the text is kept",
     "@article{cut, title = {Done}, year = {19", "article|cut|title=Done|year=19\n",
     {"@article{cut} ends without a closing brace"}},
    {"an empty key and no fields is dropped quietly", "@misc{,}", "", {}},
    {"an empty key with fields is kept", "@misc{, title={x}}", "misc||title=x\n", {}},
    {"a stray @ before a word and no bracket", "mail me @ home please\n@misc{k, t={y}}",
     "misc|k|t=y\n", {"@home with no body"}},
    {"an @ with no type", "a @ @{x}", "", {"a stray '@' with no entry type after it",
                                           "a stray '@' with no entry type after it"}},
    {"a type at the end of the text", "@article", "", {"@article with no body"}},
    {"a field without '='", "@misc{k, title ; year = 1999}", "misc|k|year=1999\n",
     {"field 'title' in @misc{k} has no value"}},
    {"stray bytes in a body are skipped", "@misc{k, ;; t = {y} !}", "misc|k|t=y\n", {}},
    {"a value that cannot start ends the value", "@misc{k, t = # }", "misc|k|t=\n", {}},
    {"an unterminated quote takes the rest of the text", "@misc{k, t = \"open, u = {v}}",
     "misc|k|t=open, u = {v}}\n", {"@misc{k} ends without a closing brace"}},
};

TEST(BibReader, RulesCaseByCase) {
    // Every case, the empty text included, must return true with no error; problems appear only as
    // warnings.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Parsed p = parseText(c.input);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(dump(p.entries), c.entries);
        EXPECT_EQ(p.warnings, c.warnings);
    }
}

TEST(BibReader, FailsOnlyWhenThereIsNoAtSign) {
    // Prose without any "@" fails with a fixed message, while a single "@" anywhere is enough to
    // succeed with only a warning.
    Parsed prose = parseText("Just some prose, no references.\n");
    EXPECT_FALSE(prose.ok);
    EXPECT_EQ(prose.error, "no BibTeX entries here -- nothing in the file begins with '@'");
    EXPECT_TRUE(prose.entries.empty());

    Parsed withAt = parseText("Just some prose @ and an at sign.\n");
    EXPECT_TRUE(withAt.ok);
    EXPECT_EQ(withAt.error, "");
    EXPECT_EQ(withAt.warnings, std::vector<std::string>{"@and with no body"});
}

TEST(BibReader, AppendsToTheCallersLists) {
    // The lists already hold an entry and a warning; parse must add after them and leave them in
    // place.
    std::vector<Entry> entries(1);
    entries[0].key = "kept";
    std::vector<std::string> warnings{"earlier"};
    std::string error;
    // The trailing lone "@" adds the stray-"@" warning after the caller's earlier one.
    EXPECT_TRUE(zemlo::bib::parse("@misc{new, t = {x}} @", entries, warnings, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "kept");
    EXPECT_EQ(entries[1].key, "new");
    EXPECT_EQ(warnings, (std::vector<std::string>{"earlier", "a stray '@' with no entry type after it"}));

    // With entries already in the list the no-entries error is never raised.
    EXPECT_TRUE(zemlo::bib::parse("no at sign here", entries, warnings, error));
    EXPECT_EQ(error, "");
}

// Each preamble's pieces are joined and macros expanded as in a field value, then whitespace is
// squeezed and trimmed; an empty preamble adds nothing to the list.
TEST(BibReader, CollectsPreamblesAsBibtexDoes) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> preambles;
    };
    const std::vector<Case> cases = {
        {"quoted", "@Preamble{\"\\input tugboat.def\"}", {"\\input tugboat.def"}},
        {"braced, parentheses", "@preamble( {\\def\\a{(}} )", {"\\def\\a{(}"}},
        {"pieces and macros joined", "@string{d = \"\\def\"} @preamble{ d # {\\x{y}} # \" z\" }",
         {"\\def\\x{y} z"}},
        {"whitespace squeezed and trimmed", "@preamble{\"\\hyphenation{\n    Jac-kow-ski\n    Mik-la-vec\n}\"}",
         {"\\hyphenation{ Jac-kow-ski Mik-la-vec }"}},
        {"in the file's order, empty ones left out", "@preamble{\"b\"} @misc{k, t={x}} @preamble{{}} @preamble{\"a\"}",
         {"b", "a"}},
        {"inside a comment nothing", "@comment{@preamble{\"x\"}}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> entries;
        std::vector<std::string> warnings, repeated, preambles;
        std::string error;
        // This overload also takes a list named repeated, which is not checked here; the warnings
        // must stay empty in every case.
        EXPECT_TRUE(zemlo::bib::parse(c.text, entries, warnings, repeated, preambles, error));
        EXPECT_EQ(preambles, c.preambles);
        EXPECT_TRUE(warnings.empty());
    }
}

TEST(BibReader, ReadsAHandKeptLibrary) {
    // library.bib comes from the test data directory; an empty read means the file is missing, and
    // the test stops there.
    std::string text = testutil::readFile(testutil::dataDir() + "/bib/library.bib");
    ASSERT_FALSE(text.empty());
    Parsed p = parseText(text);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.warnings, std::vector<std::string>{});
    // Values are kept as written apart from whitespace: markup such as {\"O}, braced quotes and
    // 100\% stay, and the empty journaltitle is kept as an empty field.
    EXPECT_EQ(dump(p.entries),
              "article|lind2020|author=Lind, Mia and Holm, Per"
              "|title=A {Short} Study of {\\\"O}resund Currents"
              "|journal=Journal of {Physical} Studies|year=2020|month=mar|volume=12|number=3"
              "|pages=1--10|doi=10.1000/xyz.2020.12\n"
              "inproceedings|nyberg-ek:2018"
              "|author=Nyberg, Karin and van der Berg, Jan and {\\AA}str{\\\"o}m, Lars"
              "|title=Sediment transport in {\"}shallow{\"} straits"
              "|booktitle=Proceedings of the Nordic Hydrology Meeting|year=2018|pages=211--219"
              "|address=Bergen\n"
              "book|weiss1999|editor=Weiss, Otto|title=Tides and Estuaries|publisher=North Press"
              "|year=1999|isbn=978-0-00-000000-2\n"
              "online|kos2023|author=Kos, Ana|title=Open current data, 2023 edition"
              "|date=2023-05-01|url=https://example.org/currents?x=1&y=2|urldate=2023-06-10\n"
              "thesis|hallberg2015|author=Hallberg, Eva|title=On the {Mixing} of Brackish Water"
              "|type=phdthesis|institution=University of Lund|journaltitle=|date=2015"
              "|location=Lund\n"
              "misc|noauthor|title=Anonymous tide tables 100\\% complete"
              "|howpublished=Harbour office|note=Found in the archive, box 7\n");
}

// Hostile input. Every case must finish quickly with bounded output; the
// sizes are large enough that a quadratic step or a per-byte warning with a
// copied key would not finish or would exhaust memory.
TEST(BibReader, HostileInputEndsInWarnings) {
    // Warnings quote at most the first 200 bytes of a key followed by "...", as the expected texts
    // show, even though longKey is 5 MiB.
    const std::size_t big = 10u << 20;
    const std::string longKey(5u << 20, 'k');
    std::string manyBadFields = "@misc{" + longKey + ",";
    for (int i = 0; i < 200000; ++i) manyBadFields += " a";
    manyBadFields += "}";
    // openers repeats "@a{" up to 10 MiB, so each opener falls inside the key of the first; the
    // case expects one entry, with the key cut to 200 bytes in its warning.
    std::string openers;
    while (openers.size() < big) openers += "@a{";

    // ok, entries and warnings are exact counts, while firstWarnings checks only the start of the
    // warning list.
    struct Nasty {
        const char* what;
        std::string input;
        bool ok;
        std::size_t entries;
        std::vector<std::string> firstWarnings;  // the first warnings, in order
        std::size_t warnings;                    // how many in all
    };
    // An unterminated @string or @comment ends with no warning, while an unterminated entry is
    // kept and gets one warning.
    const std::vector<Nasty> cases = {
        {"unterminated brace", "@article{k, title = {abc", true, 1,
         {"@article{k} ends without a closing brace"}, 1},
        {"unterminated quote", "@article{k, title = \"abc", true, 1,
         {"@article{k} ends without a closing brace"}, 1},
        {"unterminated string macro", "@string{s = {abc", true, 0, {}, 0},
        {"unterminated comment", "@comment{ @article{k, t={x}}", true, 0, {}, 0},
        {"10 MB line of prose", std::string(big, 'x'), false, 0, {}, 0},
        {"10 MB value", "@misc{k, t = {" + std::string(big, 'v') + "}}", true, 1, {}, 0},
        {"10 MB of opening braces in a value", "@misc{k, t = {" + std::string(big, '{'), true, 1,
         {"@misc{k} ends without a closing brace"}, 1},
        {"10 MB of closing braces in a quoted value", "@misc{k, t = \"" + std::string(big, '}'),
         true, 1, {"@misc{k} ends without a closing brace"}, 1},
        {"10 MB of nested preamble", "@preamble{" + std::string(big, '('), true, 0, {}, 0},
        {"10 MB of at signs", std::string(big, '@'), true, 0,
         {"a stray '@' with no entry type after it"}, 1001},
        {"10 MB of entry openers", openers, true, 1,
         {"@a{" + openers.substr(3, 200) + "...} ends without a closing brace"}, 1},
        {"a huge key with many bad fields", manyBadFields, true, 1,
         {"field 'a' in @misc{" + std::string(200, 'k') + "...} has no value"}, 1001},
        {"NUL bytes", bytes("@misc{k\0x, t = {a\0b}}\0@"), true, 1,
         {"a stray '@' with no entry type after it"}, 1},
        {"lone backslash at the end of a value", "@misc{k, t = {a\\", true, 1,
         {"@misc{k} ends without a closing brace"}, 1},
    };

    for (const Nasty& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = std::chrono::steady_clock::now();
        Parsed p = parseText(c.input);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 60.0);  // a hang guard: quadratic work on 10 MB takes hours
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.entries.size(), c.entries);
        ASSERT_EQ(p.warnings.size(), c.warnings);
        for (std::size_t i = 0; i < c.firstWarnings.size(); ++i)
            EXPECT_EQ(p.warnings[i], c.firstWarnings[i]);
        // Past 1000 problems the list ends with one summary line, 1001 warnings in all, as with
        // the at signs and the huge key.
        if (c.warnings > 1000) {
            EXPECT_EQ(p.warnings.back(), "more than 1000 problems; the rest are not listed");
        }
    }
}

// Macros that double each other would expand to terabytes; once the
// expansion budget is spent a macro stays its name, with one warning.
TEST(BibReader, MacroExpansionIsBounded) {
    // Each later macro is the one before joined with itself, so s_i holds 16 times 2 to the i
    // bytes: s2 is 64 bytes, and s39 would be 2 to the 43 bytes, 8 TiB.
    std::string text = "@string{s0 = \"0123456789abcdef\"}\n";
    for (int i = 1; i < 40; ++i) {
        std::string prev = 's' + std::to_string(i - 1);
        text += "@string{s";
        text += std::to_string(i) + " = " + prev + " # " + prev + "}\n";
        // This entry comes right after s2 is defined, so its 64-byte expansion fits well inside
        // the budget.
        if (i == 2) text += "@misc{small, t = s2}\n";
    }
    text += "@misc{bomb, t = s39}\n@misc{after, t = {Still read}}\n";
    Parsed p = parseText(text);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.warnings, std::vector<std::string>{
                              "string macros expand to more than 64 MiB beyond the file's size; "
                              "later uses are left as their names"});
    // small is expanded fully, bomb's value stays under 100 bytes once the budget is spent, and
    // after is read as usual, so reading goes on past the warning.
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].get("t"),
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_LT(p.entries[1].get("t").size(), 100u);
    EXPECT_EQ(p.entries[2].get("t"), "Still read");
}

// The heap memory in use, counting large blocks mapped on their own.
std::size_t heapInUse() {
    // uordblks counts bytes in use in the main heap and hblkhd bytes in blocks mapped separately;
    // glibc maps large allocations such as multi-megabyte values, so both are needed.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A huge value must cost one copy of itself, not the doubled room of a
// string grown byte by byte: the import of a 500 MB one-value file has to
// fit in twice the file's size. What the entries hold once read is
// measured on the heap. (Under AddressSanitizer the heap is its own and
// mallinfo2 tells nothing.)
TEST(BibReader, ValuesAreAllocatedAtTheirSize) {
    // Each repeat of the text has doubled spaces, a tab and braces, so squeezing makes the stored
    // value shorter than each 4 MiB piece.
    std::string run;
    while (run.size() < (4u << 20)) run += "word  and\tmore {x} text ";
    const std::vector<std::string> inputs = {
        "@misc{k, note = {" + run + "}}",           // squeezed, trailing space trimmed
        "@misc{k, note = {" + run + "} # {" + run + "}}",
        "@string{s = {" + run + "}}@misc{k, note = s # s}",
        "@misc{k, note = {" + std::string(4u << 20, 'v') + "}}",  // copied whole
    };
    for (const std::string& text : inputs) {
        // The heap is measured around one parse only, so held covers the entries and anything else
        // not freed by the call.
        const std::size_t before = heapInUse();
        Parsed p = parseText(text);
        const std::size_t held = heapInUse() - before;
        ASSERT_EQ(p.entries.size(), 1u);
        const std::size_t size = p.entries[0].get("note").size();
        EXPECT_GT(size, 3u << 20);
        // The bound is the value's size plus a quarter plus 64 KiB, e.g. 5 MiB and 64 KiB for a 4
        // MiB value, below the up to twice the size a string grown byte by byte can hold.
        EXPECT_LE(held, size + size / 4 + (64u << 10)) << "value of " << size << " bytes";
    }
}

TEST(BibReader, KeepsOddBytesInKeysAndValues) {
    // A NUL inside the key and the value is kept: the key is the three bytes "k", NUL, "x".
    Parsed nul = parseText(bytes("@misc{k\0x, t = {a\0b}}"));
    ASSERT_EQ(nul.entries.size(), 1u);
    EXPECT_EQ(nul.entries[0].key, bytes("k\0x"));
    EXPECT_EQ(nul.entries[0].get("t"), bytes("a\0b"));

    // Arbitrary high bytes in a value are copied unchanged.
    Parsed utf = parseText("@misc{k, t = {\xc3\x28\xfe}}");
    ASSERT_EQ(utf.entries.size(), 1u);
    EXPECT_EQ(utf.entries[0].get("t"), "\xc3\x28\xfe");
}

// The value rules written out plainly (pieces first, whitespace squeezed
// and trimmed at the end), for comparing with the reader's single pass. No
// macros are defined, so a bare word is its lower-cased self.
std::string plainValue(std::string_view s) {
    // The same six whitespace bytes the reader squeezes; name characters are letters, digits and
    // "+-./:_", and a bare word of them is lower-cased because no macro replaces it.
    auto space = [](char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; };
    auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("+-./:_").find(c) != std::string_view::npos;
    };
    std::size_t i = 0;
    std::string raw;
    for (;;) {
        while (i < s.size() && space(s[i])) ++i;
        if (i >= s.size()) break;
        // A braced piece ends at the brace that brings the depth back to zero; a backslash skips
        // the byte after it, so an escaped brace neither opens nor closes.
        if (s[i] == '{') {
            int depth = 1;
            std::size_t start = ++i;
            while (i < s.size()) {
                if (s[i] == '\\') { i += 2; continue; }
                if (s[i] == '{') ++depth;
                if (s[i] == '}' && depth-- == 1) break;
                ++i;
            }
            // A backslash as the last byte moves i two past it, beyond the end, so i is clamped
            // before the substring is taken.
            i = std::min(i, s.size());
            raw += s.substr(start, i - start);
            if (i < s.size()) ++i;
        } else if (s[i] == '"') {
            // In a quoted piece braces only change the depth, and a quote ends the piece only at
            // depth zero or below.
            int depth = 0;
            std::size_t start = ++i;
            while (i < s.size()) {
                if (s[i] == '\\') { i += 2; continue; }
                if (s[i] == '{') ++depth;
                if (s[i] == '}') --depth;
                if (s[i] == '"' && depth <= 0) break;
                ++i;
            }
            i = std::min(i, s.size());
            raw += s.substr(start, i - start);
            // An unclosed quote takes the rest of the text and ends the value.
            if (i >= s.size()) break;
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(s[i]))) {
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) raw += s[i++];
        } else {
            std::size_t start = i;
            while (i < s.size() && nameChar(s[i])) raw += static_cast<char>(std::tolower(s[i++]));
            // A byte that can start no piece ends the value, as in the table's "t = # " case.
            if (i == start) break;
        }
        while (i < s.size() && space(s[i])) ++i;
        // Pieces go on only across a "#"; any other byte ends the value.
        if (i >= s.size() || s[i] != '#') break;
        ++i;
    }
    // Whitespace is squeezed only after all pieces are joined, so spaces at the joint of two
    // pieces become a single one.
    std::string squeezed;
    for (char c : raw) {
        if (!space(c)) squeezed += c;
        else if (squeezed.empty() || squeezed.back() != ' ') squeezed += ' ';
    }
    std::size_t b = squeezed.find_first_not_of(' '), e = squeezed.find_last_not_of(' ');
    return b == std::string::npos ? "" : squeezed.substr(b, e - b + 1);
}

TEST(BibReader, ValuesMatchThePlainRules) {
    std::uint32_t seed = 99;
    // A linear congruential generator with a fixed seed gives the same values on every run; the
    // shift drops the low bits, whose cycles are short.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    // Braces appear twice in the alphabet, so short random values often hold unbalanced or escaped
    // brackets.
    const char kAlphabet[] = "{}{}\\\"  \t\n#aB1-";
    for (int round = 0; round < 20000; ++round) {
        std::string value;
        std::size_t length = next() % 24;
        // sizeof counts the literal's closing NUL, so one is taken off to keep it out of the
        // picks.
        for (std::size_t i = 0; i < length; ++i) value += kAlphabet[next() % (sizeof kAlphabet - 1)];
        // The value is the text's end, so nothing after it can close it.
        Parsed p = parseText("@misc{k, f = " + value);
        ASSERT_EQ(p.entries.size(), 1u) << value;
        // plainValue reads the same text and must give the stored field byte for byte.
        EXPECT_EQ(p.entries[0].get("f"), plainValue(value)) << '[' << value << ']';
    }
}

// Longer values with text after them, so the reader's sixteen-byte scanning
// meets brackets, escapes and whitespace runs at every offset in a block and
// across block edges; mostly letters and single spaces, as real values are.
TEST(BibReader, LongValuesMatchThePlainRules) {
    std::uint32_t seed = 4242;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const char kPlain[] = "abcdefgh ijk";
    const char kOdd[] = "{}\\\"  \t\n\r#";
    // The tail is joined with "#", so each value runs on into another braced piece, and the entry
    // is still open at the end of the text.
    const std::string tail = " # {tail words that are long enough to fill a block}";
    for (int round = 0; round < 20000; ++round) {
        std::string value;
        // Lengths run from 17 to 96 bytes, always more than one sixteen-byte block.
        std::size_t length = 17 + next() % 80;
        // kPlain is picked five times in six and kOdd otherwise, so values are mostly words with
        // special bytes at scattered offsets.
        for (std::size_t i = 0; i < length; ++i)
            value += next() % 6 ? kPlain[next() % (sizeof kPlain - 1)] : kOdd[next() % (sizeof kOdd - 1)];
        const std::string text = value + tail;
        Parsed p = parseText("@misc{k, f = " + text);
        ASSERT_EQ(p.entries.size(), 1u) << text;
        EXPECT_EQ(p.entries[0].get("f"), plainValue(text)) << '[' << text << ']';
    }
}

// Random bytes with BibTeX punctuation mixed in: whatever comes out must be
// well formed (lower-case types made of name characters, known warnings).
TEST(BibReader, RandomBytesGiveWellFormedResults) {
    std::uint32_t seed = 12345;
    // The full 32-bit state is returned here; r's low bit picks between a punctuation byte and a
    // raw byte cut from the higher bits.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const char kPunct[] = "@{}()\",=#\\ \n%abc1";
    for (int round = 0; round < 50; ++round) {
        std::string text;
        for (int i = 0; i < 20000; ++i) {
            std::uint32_t r = next() >> 8;
            text += (r & 1) ? kPunct[(r >> 1) % (sizeof kPunct - 1)] : static_cast<char>(r >> 9);
        }
        Parsed p = parseText(text);
        // Success and an empty error must go together.
        EXPECT_EQ(p.ok, p.error.empty());
        for (const Entry& e : p.entries) {
            EXPECT_FALSE(e.type.empty());
            // Types come out in lower case and only from name characters.
            EXPECT_EQ(e.type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-./:_"),
                      std::string::npos)
                << e.type;
            // An entry with neither a key nor fields is dropped, as "@misc{,}" in the table shows.
            EXPECT_TRUE(!e.key.empty() || !e.fields().empty());
            for (const auto& f : e.fields()) {
                // Squeezed and trimmed: single spaces only, none at the ends.
                EXPECT_EQ(f.value.find("  "), std::string::npos);
                EXPECT_EQ(f.value.find_first_of("\t\n\v\f\r"), std::string::npos);
                if (!f.value.empty()) {
                    EXPECT_TRUE(f.value.front() != ' ' && f.value.back() != ' ');
                }
            }
        }
        for (const std::string& w : p.warnings) {
            // Each warning must match one of the four known forms.
            bool known = w == "a stray '@' with no entry type after it" ||
                         w.ends_with(" with no body") ||
                         w.ends_with("} ends without a closing brace") ||
                         (w.starts_with("field '") && w.ends_with("} has no value"));
            EXPECT_TRUE(known) << w;
        }
    }
}

}  // namespace

TEST(BibReader, ManyFieldsKeepFirstPlacesAndLastValues) {
    // Past a few dozen fields the reader looks names up in an index; a
    // repeated name must still land on its first place with the last value.
    std::string text = "@misc{k,\n";
    for (int i = 0; i < 40; ++i) text += "  f" + std::to_string(i) + " = {v" + std::to_string(i) + "},\n";
    text += "  f3 = {again3},\n  f39 = {again39},\n  f40 = {new}\n}\n";
    Parsed p = parseText(text);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.entries.size(), 1u);
    const Entry& e = p.entries[0];
    // The 40 distinct fields and f40 make 41; the repeats of f3 and f39 add none.
    ASSERT_EQ(e.fields().size(), 41u);
    EXPECT_EQ(e.fields()[3].name, "f3");
    EXPECT_EQ(e.fields()[3].value, "again3");
    EXPECT_EQ(e.fields()[39].value, "again39");
    EXPECT_EQ(e.fields()[40].name, "f40");
    EXPECT_EQ(e.fields()[20].value, "v20");
}

// The fields of all entries read in one call share large chunks: entries on
// either side of a chunk's end, an entry larger than a chunk, a repeated
// field, and copies of entries that are changed afterwards must each keep
// exactly their own fields.
TEST(BibReader, EntriesSharingChunksKeepTheirOwnFields) {
    // Two 5 MiB values in one entry, one under a repeated name so its first value is replaced by
    // "second", sit halfway through 30000 small entries.
    const std::string huge(5u << 20, 'h');
    std::string text;
    // The dump line for small entry i; the line feed and indent inside its title are squeezed to
    // one space.
    auto expect = [](int i) {
        return "misc|k" + std::to_string(i) + "|title=Title " + std::to_string(i) + " " +
               std::string(std::size_t(200 + i % 97), 'x') + "|year=" + std::to_string(1900 + i % 120) + "\n";
    };
    std::string expected;
    for (int i = 0; i < 30000; ++i) {
        if (i == 15000) {
            text += "@misc{big, note = {" + huge + "}, note = {second}, abstract = {" + huge + "}}\n";
            expected += "misc|big|note=second|abstract=" + huge + "\n";
        }
        text += "@misc{k" + std::to_string(i) + ",\n  title = {Title " + std::to_string(i) + "\n  " +
                std::string(std::size_t(200 + i % 97), 'x') + "},\n  year = " + std::to_string(1900 + i % 120) + "\n}\n";
        expected += expect(i);
    }
    Parsed p = parseText(text);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.warnings.empty());
    ASSERT_EQ(p.entries.size(), 30001u);
    // The dumps are compared with == inside EXPECT_TRUE, so a failure does not print two dumps of
    // over 10 MiB.
    EXPECT_TRUE(dump(p.entries) == expected);

    // Changing a copy leaves the read entry and its neighbours alone.
    Entry copy = p.entries[7];
    copy.set("title", "changed");
    copy.set("extra", "a new field");
    EXPECT_EQ(copy.get("title"), "changed");
    EXPECT_EQ(dump({p.entries[6], p.entries[7], p.entries[8]}), expect(6) + expect(7) + expect(8));

    // The entries stand on their own once the text is gone.
    std::vector<Entry> kept;
    {
        std::string gone = "@book{b, title = {T}, author = {A} # { and B}}";
        Parsed q = parseText(gone);
        kept = std::move(q.entries);
        // Overwriting the source text after moving the entries out shows the values do not point
        // into it.
        gone.assign(gone.size(), '#');
    }
    EXPECT_EQ(dump(kept), "book|b|title=T|author=A and B\n");
}
