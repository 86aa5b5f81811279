// RIS out and in: the files other programs write (CR LF, a byte-order
// mark, "ER  -" without its blank, repeated tags, runover lines), the way
// out and back, and files whose structure is broken.
#include <gtest/gtest.h>

#include "bib/latex.h"
#include "bib/ris.h"

namespace {

using zemlo::Entry;

// Parses RIS text and reports a failure, with the parser's message, as a non-fatal expectation. It
// then returns whatever entries the parse left, so a broken text yields an empty or short vector
// instead of stopping the test.
std::vector<Entry> read(const std::string& text) {
    std::vector<Entry> entries;
    std::string error;
    EXPECT_TRUE(zemlo::bib::parseRis(text, entries, error)) << error;
    return entries;
}

TEST(RisIn, ReadsWhatOtherProgramsWrite) {
    // The first record has a UTF-8 byte-order mark before TY, CR LF line ends and an "ER  -"
    // without its trailing blank. It repeats SN and KW and follows its AB line with an indented
    // runover line. A blank CR LF line separates it from a thesis record.
    const std::string text =
        "\xEF\xBB\xBFTY  - JOUR\r\n"
        "AU  - M\xC3\xBCller, Anna\r\n"
        "A1  - Holm, F., Jr\r\n"
        "TI  - Sparse & dense\r\n"
        "JO  - J. Ex.\r\n"
        "PY  - 2019/05/07/\r\n"
        "SP  - 3\r\nEP  - 9\r\n"
        "SN  - 1234-5678\r\nSN  - 978-3-16-148410-0\r\n"
        "KW  - optics\r\nKW  - lasers\r\nKW  - optics\r\n"
        "AB  - First line\r\n  and its continuation\r\n"
        "ER  -\r\n"
        "\r\n"
        "TY  - THES\r\nTI  - On things\r\nM3  - Master's thesis\r\nPB  - Uni\r\nER  - \r\n";
    const std::vector<Entry> e = read(text);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, "article");
    // AU and A1 both go into author, joined by "and". The ü is written as a LaTeX accent, and
    // "Holm, F., Jr" is reordered to BibTeX's "last, jr, first" form.
    EXPECT_EQ(e[0].get("author"), "M{\\\"u}ller, Anna and Holm, Jr, F.");
    // A bare & in RIS text is escaped for LaTeX.
    EXPECT_EQ(e[0].get("title"), "Sparse \\& dense");
    EXPECT_EQ(e[0].get("journal"), "J. Ex.");
    // PY "2019/05/07/" yields year 2019, month 5 without its leading zero, and an ISO date
    // 2019-05-07.
    EXPECT_EQ(e[0].get("year"), "2019");
    EXPECT_EQ(e[0].get("month"), "5");
    EXPECT_EQ(e[0].get("date"), "2019-05-07");
    EXPECT_EQ(e[0].get("pages"), "3--9");
    // The two SN values are split by shape: the eight-digit one becomes issn and the
    // thirteen-digit one isbn.
    EXPECT_EQ(e[0].get("issn"), "1234-5678");
    EXPECT_EQ(e[0].get("isbn"), "978-3-16-148410-0");
    // The second KW optics is dropped and first-seen order is kept.
    EXPECT_EQ(e[0].tags, (std::vector<std::string>{"optics", "lasers"}));
    // The runover line is joined to the AB value with one space, its leading blanks removed.
    EXPECT_EQ(e[0].get("abstract"), "First line and its continuation");
    // TY THES with M3 "Master's thesis" reads as mastersthesis. PB becomes school, and M3 is not
    // kept as a type field.
    EXPECT_EQ(e[1].type, "mastersthesis");
    EXPECT_EQ(e[1].get("school"), "Uni");
    EXPECT_FALSE(e[1].has("type"));
}

TEST(RisIn, APageRangeInOneTagTakesTheDoubleHyphen) {
    // The first record gives the whole range in SP with one hyphen; the second gives SP and EP
    // apart. Both must produce the same "97--111".
    const std::vector<Entry> e = read("TY  - JOUR\nSP  - 97-111\nER  - \n\nTY  - JOUR\nSP  - 97\nEP  - 111\nER  - \n");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].get("pages"), "97--111");
    EXPECT_EQ(e[1].get("pages"), "97--111");
}

// Sets every field that RIS carries, writes the entry as RIS and reads it back. Key, type, tags
// and field count must match. Values are compared through display(), so they need only read the
// same, not match byte for byte.
TEST(RisRoundTrip, KeepsEveryFieldRisCarries) {
    Entry e;
    e.key = "lind2020";
    e.type = "inproceedings";
    e.set("author", "Lind, Mia and van Dorn, Jr, Pieter");
    e.set("editor", "Holm, Frida");
    e.set("title", "A study of {DNA}");
    e.set("booktitle", "Proc. of Things");
    e.set("series", "LNCS");
    e.set("year", "2020");
    e.set("month", "3");
    e.set("volume", "12");
    e.set("number", "4");
    e.set("pages", "1--10");
    e.set("doi", "10.1000/x");
    e.set("url", "https://example.org/a_b");
    e.set("isbn", "978-3-16-148410-0");
    e.set("publisher", "Springer");
    e.set("address", "Berlin");
    e.set("edition", "2");
    e.set("abstract", "Short.");
    e.set("note", "See also.");
    e.tags = {"optics", "to read"};
    const std::vector<const Entry*> list{&e};
    const std::string text = zemlo::bib::emitRis(list);
    // inproceedings is written with the RIS type CPAPER and CR LF line ends.
    EXPECT_NE(text.find("TY  - CPAPER\r\n"), std::string::npos);
    const std::vector<Entry> back = read(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].key, e.key);
    EXPECT_EQ(back[0].type, e.type);
    EXPECT_EQ(back[0].tags, e.tags);
    // An equal field count means no field was lost or split in two on the way out and back.
    ASSERT_EQ(back[0].fields().size(), e.fields().size());
    for (const zemlo::Field& f : e.fields())
        EXPECT_EQ(zemlo::bib::display(back[0].get(f.name)), zemlo::bib::display(f.value)) << f.name;
}

// The book's booktitle repeats its own title, differing only by braces, while the chapter's
// booktitle names a real container. Only the chapter may get a T2 line.
TEST(RisOut, ABooktitleRepeatingTheTitleIsNoContainer) {
    Entry book;
    book.key = "whole-collection";
    book.type = "book";
    book.set("title", "High Speed Computer and Algorithm Organization");
    book.set("booktitle", "{High} Speed Computer and Algorithm Organization");
    Entry chapter;
    chapter.key = "part";
    chapter.type = "incollection";
    chapter.set("title", "Semigroups of Recurrences");
    chapter.set("booktitle", "High Speed Computer and Algorithm Organization");
    const std::string text = zemlo::bib::emitRis({&book, &chapter});
    // This and the next check pass when no T2 line exists at all, because npos equals npos and
    // npos is greater than any position. The check after them makes sure the line is present.
    EXPECT_EQ(text.find("T2  - High Speed"), text.find("T2  - "));
    // The first T2 line comes after the chapter's "ID  - part", so the book wrote none.
    EXPECT_GT(text.find("T2  - High Speed"), text.find("ID  - part"));
    EXPECT_NE(text.find("T2  - High Speed"), std::string::npos) << text;
    // Read back, the book is still titled once and has no booktitle.
    const std::vector<Entry> back = read(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].get("title"), "High Speed Computer and Algorithm Organization");
    EXPECT_FALSE(back[0].has("booktitle"));
    EXPECT_EQ(back[1].get("booktitle"), "High Speed Computer and Algorithm Organization");
}

// Each broken text must make parseRis fail with exactly the given message.
TEST(RisIn, BrokenStructureNamesTheLineAndAddsNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"AU  - Lind, Mia\nER  - \n", "line 1: AU outside a record (records begin with TY)"},
        {"TY  - JOUR\nTI  - A\nTY  - BOOK\nER  - \n", "line 3: a record starts before the previous one ends with ER"},
        {"TY  - JOUR\nTI  - A\n", "line 2: the last record has no ER"},
        {"hello there\n", "line 1: not a RIS tag line"},
    };
    for (const auto& [text, message] : cases) {
        // The vector starts with one entry and must still hold one after the failure, so a failing
        // parse appends nothing, not even records read before the error.
        std::vector<Entry> entries(1);
        std::string error;
        EXPECT_FALSE(zemlo::bib::parseRis(text, entries, error));
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(error, message);
    }
}

}  // namespace
