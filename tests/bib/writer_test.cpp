// Writing BibTeX: the exact layout in both dialects, the field order and
// renames, the biblatex date, and a round trip through an independent
// BibTeX reader (pybtex) that must see the same entries and values.
#include "bib/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bib/reader.h"
#include "support/testutil.h"

using zemlo::Entry;
using zemlo::bib::emit;

namespace {

// Uses append, not set, so fields are stored in exactly the order given. Several tests rely on
// this to show that the writer imposes its own order.
Entry makeEntry(std::string type, std::string key,
                std::vector<std::pair<std::string, std::string>> fields,
                std::vector<std::string> tags = {}) {
    Entry e;
    e.type = std::move(type);
    e.key = std::move(key);
    for (auto& [n, v] : fields) e.append(n, v);
    e.tags = std::move(tags);
    return e;
}

// The example entry. Its stored order (title, author, year, journal, month) differs from the order
// the writer produces.
Entry lind() {
    return makeEntry("article", "lind2020",
                     {{"title", "A study"}, {"author", "Lind, Mia"}, {"year", "2020"},
                      {"journal", "Ark. J."}, {"month", "3"}},
                     {"optics"});
}

TEST(BibWriter, LaysOutTheExampleInBothDialects) {
    Entry e = lind();
    // In the classic text, month "3" becomes the bare macro mar. Names are right-aligned to width
    // 9, two more than journal, the longest. keywords comes from the tags and is not counted, so
    // it sticks out by one.
    EXPECT_EQ(emit({&e}, false),
              "% Written by zemlo cite.\n"
              "\n"
              "@article{lind2020,\n"
              "   author = {Lind, Mia},\n"
              "    title = {A study},\n"
              "  journal = {Ark. J.},\n"
              "     year = {2020},\n"
              "    month = mar,\n"
              "  keywords = {optics},\n"
              "}\n");
    // In the biblatex text, journal becomes journaltitle and year with month folds into date
    // 2020-03. The width is 14, two more than journaltitle, and keywords fits inside it.
    EXPECT_EQ(emit({&e}, true),
              "% Written by zemlo cite.\n"
              "\n"
              "@article{lind2020,\n"
              "        author = {Lind, Mia},\n"
              "         title = {A study},\n"
              "  journaltitle = {Ark. J.},\n"
              "          date = {2020-03},\n"
              "      keywords = {optics},\n"
              "}\n");
}

// Written in pieces, the text is the one emit gives, whatever the piece
// size, and no piece but the last is shorter than asked for.
TEST(BibWriter, PiecesJoinToTheWholeText) {
    // b stores both journaltitle and journal.
    const Entry a = lind();
    const Entry b = makeEntry("book", "b", {{"publisher", "P"}, {"journaltitle", "J"}, {"journal", "K"}});
    // The list holds a null pointer and a repeated entry, so pieces are checked across skipped and
    // repeated entries.
    const std::vector<const Entry*> list{&a, nullptr, &b, &a};
    for (bool biblatex : {false, true}) {
        // Piece sizes of 1 byte, 100 bytes and 1 MiB. The last is larger than the whole text, so
        // it gives a single piece.
        for (std::size_t piece : {std::size_t(1), std::size_t(100), std::size_t(1) << 20}) {
            std::vector<std::string> pieces;
            zemlo::bib::emitInPieces(list, biblatex, piece, [&](std::string_view p) { pieces.emplace_back(p); });
            std::string joined;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i + 1 < pieces.size()) {
                    // Only pieces before the last must reach the requested size; the last carries
                    // what remains and may be shorter.
                    EXPECT_GE(pieces[i].size(), piece);
                }
                joined += pieces[i];
            }
            EXPECT_EQ(joined, emit(list, biblatex)) << biblatex << " " << piece;
        }
    }
}

TEST(BibWriter, EmptyListsNullsAndBareEntries) {
    // An empty list gives only the header line, without the blank line that comes before each
    // entry.
    EXPECT_EQ(emit({}, false), "% Written by zemlo cite.\n");

    Entry bare = makeEntry("misc", "k", {}, {"a", "b c"});
    Entry noTags = makeEntry("misc", "n", {});
    // Null pointers are skipped. An entry with neither fields nor tags writes only its '@' line
    // and closing brace. Tags are joined with ", " even when a tag contains a space.
    EXPECT_EQ(emit({nullptr, &bare, nullptr, &noTags}, true),
              "% Written by zemlo cite.\n"
              "\n@misc{k,\n  keywords = {a, b c},\n}\n"
              "\n@misc{n,\n}\n");
}

TEST(BibWriter, OrdersFieldsAndRenamesThem) {
    // Stored out of order, with names of both dialects and unknown names.
    Entry e = makeEntry("thesis", "t",
                        {{"note", "N"}, {"location", "L"}, {"pages", "1"}, {"institution", "I"},
                         {"annote", "A"}, {"issn", "S"}, {"journaltitle", "J"}, {"author", "W"},
                         {"keywords", "K"}, {"doi", "D"}});
    // The written order is the writer's own: author, journal, school, pages, doi, issn, note,
    // address, annote, keywords. The stored order began with note and location. journaltitle,
    // institution and location take their classic names, and the width is 10 because keywords (8)
    // is the longest written name.
    EXPECT_EQ(emit({&e}, false),
              "% Written by zemlo cite.\n\n@thesis{t,\n"
              "    author = {W},\n"
              "   journal = {J},\n"
              "    school = {I},\n"
              "     pages = {1},\n"
              "       doi = {D},\n"
              "      issn = {S},\n"
              "      note = {N},\n"
              "   address = {L},\n"
              "    annote = {A},\n"
              "  keywords = {K},\n"
              "}\n");
    // In biblatex, institution and location keep their names and annote becomes annotation. The
    // width is 14 from journaltitle.
    EXPECT_EQ(emit({&e}, true),
              "% Written by zemlo cite.\n\n@thesis{t,\n"
              "        author = {W},\n"
              "  journaltitle = {J},\n"
              "   institution = {I},\n"
              "         pages = {1},\n"
              "           doi = {D},\n"
              "          issn = {S},\n"
              "          note = {N},\n"
              "      location = {L},\n"
              "    annotation = {A},\n"
              "      keywords = {K},\n"
              "}\n");
}

TEST(BibWriter, ClassicReportsKeepTheirInstitution) {
    // Classic BibTeX styles read "institution" for reports and manuals and
    // "school" only for theses.
    Entry report = makeEntry("techreport", "r", {{"institution", "CERN"}, {"school", "ETH"}});
    // The techreport keeps institution, and its stored school is written as well. The width of 13
    // comes from institution.
    EXPECT_EQ(emit({&report}, false),
              "% Written by zemlo cite.\n\n@techreport{r,\n"
              "  institution = {CERN},\n"
              "       school = {ETH},\n"
              "}\n");
    // For phdthesis, institution is written as school, and the width drops to 8.
    Entry thesis = makeEntry("phdthesis", "p", {{"institution", "ETH"}});
    EXPECT_EQ(emit({&thesis}, false), "% Written by zemlo cite.\n\n@phdthesis{p,\n  school = {ETH},\n}\n");
}

TEST(BibWriter, FoldsYearAndMonthIntoOneBiblatexDate) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        // The lines between the '@' line and the closing brace; the dropped
        // "month" still sets the width to 5.
        std::string body;
    };
    // A month number or a month name in any case becomes two digits after the year. A value that
    // is not a month, such as 13 or spring, leaves the date as the year alone and is still
    // dropped. A stored date is written as stored, and year and month are not written beside it.
    const std::vector<Case> cases = {
        {"two-byte month", {{"year", "2020"}, {"month", "11"}}, "   date = {2020-11},\n"},
        // biblatex reads only two-digit months.
        {"one-byte month", {{"month", "3"}, {"year", "2020"}}, "   date = {2020-03},\n"},
        {"an abbreviation", {{"year", "2020"}, {"month", "jan"}}, "   date = {2020-01},\n"},
        {"a month name in any case", {{"year", "2020"}, {"month", "SEPTEMBER"}},
         "   date = {2020-09},\n"},
        {"an abbreviation in capitals", {{"year", "2020"}, {"month", "Oct"}},
         "   date = {2020-10},\n"},
        {"no such month", {{"year", "2020"}, {"month", "13"}}, "   date = {2020},\n"},
        {"not a month", {{"year", "2020"}, {"month", "spring"}}, "   date = {2020},\n"},
        {"an own date wins over year and month",
         {{"year", "2020"}, {"month", "3"}, {"date", "2019-12-01"}}, "   date = {2019-12-01},\n"},
        // A month alone would give the date "-3", which reads as the year -3.
        {"a month without a year writes no date", {{"title", "T"}, {"month", "3"}},
         "  title = {T},\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entry e = makeEntry("misc", "k", c.fields);
        EXPECT_EQ(emit({&e}, true), "% Written by zemlo cite.\n\n@misc{k,\n" + c.body + "}\n");
    }
}

TEST(BibWriter, ClassicMonthAbbreviationsStayMacros) {
    // BibTeX expands the bare macro to the month's name in the style's
    // language; a braced "oct" would be printed as "oct".
    struct Case {
        std::string month, line;
    };
    // A lower-case three-letter abbreviation, or a number from 1 to 12 with or without a leading
    // zero, is written as a bare macro. Anything else, such as "13", a capitalised "Oct" or a full
    // name, is kept in braces as stored.
    const std::vector<Case> cases = {
        {"oct", "  month = oct,\n"},
        {"dec", "  month = dec,\n"},
        {"Oct", "  month = {Oct},\n"},  // read back from a bare macro it would be "oct"
        {"10", "  month = oct,\n"},  // a month number becomes its macro
        {"02", "  month = feb,\n"},
        {"13", "  month = {13},\n"},
        {"october", "  month = {october},\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month);
        Entry e = makeEntry("misc", "k", {{"month", c.month}});
        EXPECT_EQ(emit({&e}, false), "% Written by zemlo cite.\n\n@misc{k,\n" + c.line + "}\n");
    }
}

TEST(BibWriter, ClassicEntriesDatedOnlyByADateGetYearAndMonth) {
    // plain.bst knows no date field: without a year it warns "empty year".
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string body;
    };
    // Only when year is absent does the writer take the date's first four digits as year, placed
    // before date. A two-digit month 01 to 12 after the dash becomes a month macro after date
    // ("1998-21" gives none). An existing month is kept, and a stored year adds no month. A date
    // not starting with exactly four digits adds nothing.
    const std::vector<Case> cases = {
        {"a full date", {{"title", "T"}, {"date", "1998-02-15"}},
         "  title = {T},\n   year = {1998},\n   date = {1998-02-15},\n  month = feb,\n"},
        {"a year only", {{"date", "1998"}}, "  year = {1998},\n  date = {1998},\n"},
        {"a range", {{"date", "1998-11/1999-02"}},
         "   year = {1998},\n   date = {1998-11/1999-02},\n  month = nov,\n"},
        // The month comes first of the fields outside the reading order.
        {"before other fields", {{"note", "N"}, {"date", "1998-11"}},
         "   year = {1998},\n   date = {1998-11},\n  month = nov,\n   note = {N},\n"},
        {"a season is no month", {{"date", "1998-21"}}, "  year = {1998},\n  date = {1998-21},\n"},
        {"an own month stays", {{"date", "1998-02"}, {"month", "jun"}},
         "   year = {1998},\n   date = {1998-02},\n  month = jun,\n"},
        {"an own year stays", {{"year", "1997"}, {"date", "1998-02"}}, "  year = {1997},\n  date = {1998-02},\n"},
        {"no year in the date", {{"date", "c. 1998"}}, "  date = {c. 1998},\n"},
        {"five digits are no year", {{"date", "19980"}}, "  date = {19980},\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entry e = makeEntry("misc", "k", c.fields);
        EXPECT_EQ(emit({&e}, false), "% Written by zemlo cite.\n\n@misc{k,\n" + c.body + "}\n");
    }
}

TEST(BibWriter, PreamblesComeFirstInBothDialects) {
    Entry e = makeEntry("misc", "k", {{"title", "T"}});
    const std::vector<std::string> preambles = {"\\input tugboat.def", "\\def\\q{\"}"};
    // Each preamble is wrapped as @preamble{{...}}, with its text unchanged, and put after the
    // header and before any entry, with a blank line before each.
    const std::string head =
        "% Written by zemlo cite.\n\n@preamble{{\\input tugboat.def}}\n\n@preamble{{\\def\\q{\"}}}\n";
    for (const bool biblatex : {false, true}) {
        const std::string text = emit({&e}, biblatex, {}, preambles);
        EXPECT_EQ(text.substr(0, head.size()), head);
        // After the preambles, the text equals the preamble-free output without its header line.
        // The entries are unchanged, starting with their usual blank line.
        EXPECT_EQ(text.substr(head.size()), emit({&e}, biblatex).substr(std::string("% Written by zemlo cite.\n").size()));
        // Our reader collects the same texts back.
        std::vector<Entry> entries;
        std::vector<std::string> warnings, repeated, back;
        std::string error;
        // The overload with a sixth vector returns the preamble texts in file order.
        ASSERT_TRUE(zemlo::bib::parse(text, entries, warnings, repeated, back, error));
        EXPECT_EQ(back, preambles);
        std::string pieces;
        // Pieces of 8 bytes with preambles join to the same text.
        zemlo::bib::emitInPieces({&e}, biblatex, 8, [&](std::string_view p) { pieces += p; }, preambles);
        EXPECT_EQ(pieces, text);
    }
}

TEST(BibWriter, NeverWritesTwoFieldsOfOneName) {
    // Tags join a stored keywords field, in its place, without repeats.
    Entry tagged = makeEntry("misc", "k", {{"keywords", "optics, waves"}, {"title", "T"}},
                             {"waves", "to read"});
    // The stored "optics, waves" gains only "to read", since waves is already there. The merged
    // field is written once.
    EXPECT_EQ(emit({&tagged}, false),
              "% Written by zemlo cite.\n\n@misc{k,\n"
              "     title = {T},\n"
              "  keywords = {optics, waves, to read},\n"
              "}\n");
    // Both names of one field: each keeps its own name where the other
    // dialect's name is taken.
    Entry both = makeEntry("article", "b", {{"journal", "J1"}, {"journaltitle", "J2"}});
    for (bool biblatex : {false, true}) {
        // Renaming either field would give two fields of one name, so in both dialects journal and
        // journaltitle are written under their stored names.
        EXPECT_EQ(emit({&both}, biblatex),
                  "% Written by zemlo cite.\n\n@article{b,\n"
                  "       journal = {J1},\n"
                  "  journaltitle = {J2},\n"
                  "}\n");
    }
}

TEST(BibWriter, WritesValuesUnchangedAndLeavesTheEntryAlone) {
    Entry e = makeEntry("misc", "k", {{"title", "{Unbalanced"}, {"note", "100\\% of {\\\"o} & more}"}});
    const Entry copy = e;
    std::string once = emit({&e}, true);
    // The writer neither balances braces nor escapes: "{Unbalanced" and the stray closing brace in
    // note go out exactly as stored.
    EXPECT_EQ(once,
              "% Written by zemlo cite.\n\n@misc{k,\n"
              "  title = {{Unbalanced},\n"
              "   note = {100\\% of {\\\"o} & more}},\n"
              "}\n");
    // A second emit gives the same text, and the checks after it show that the entry's field count
    // and title are unchanged.
    EXPECT_EQ(emit({&e}, true), once);
    EXPECT_EQ(e.fields().size(), copy.fields().size());
    EXPECT_EQ(e.get("title"), copy.get("title"));
}

// ---- Round trip through pybtex ------------------------------------------

// Reads a .bib with pybtex (no predefined macros, names kept as plain
// fields, errors fatal) and prints each entry as "type|key|name=value|..."
// with the fields sorted by name.
const char* kPybtexDump = R"PY(
import sys
from pybtex.database.input.bibtex import Parser
data = Parser(person_fields=()).parse_file(sys.argv[1])
out = []
for key, e in data.entries.items():
    line = e.type + "|" + key
    for name in sorted(e.fields.keys()):
        line += "|" + name + "=" + e.fields[name]
    out.append(line + "\n")
sys.stdout.buffer.write("".join(out).encode("utf-8"))
)PY";

// A fixed interpreter path; the pybtex tests skip when it does not exist.
const char* kPython = "/usr/bin/python3";

// pybtex counts as present only when the interpreter exists and importing the module exits with
// code 0.
bool havePybtex() {
    return testutil::fileExists(kPython) &&
           testutil::run({kPython, "-c", "import pybtex"}).code == 0;
}

// Writes the text to a fresh temporary directory and runs the dump script on it. A non-zero exit
// is reported with stderr, and stdout, the dump lines, is returned either way.
std::string pybtexDump(const std::string& bibText) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "out.bib", bibText);
    testutil::RunResult r = testutil::run({kPython, "-c", kPybtexDump, dir / "out.bib"});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

// BibTeX's predefined month macros, which pybtex knows too.
const std::map<std::string, std::string> kMonthNames = {
    {"jan", "January"}, {"feb", "February"}, {"mar", "March"},     {"apr", "April"},
    {"may", "May"},     {"jun", "June"},     {"jul", "July"},      {"aug", "August"},
    {"sep", "September"}, {"oct", "October"}, {"nov", "November"}, {"dec", "December"}};

// Entries as pybtex shows them after a BibTeX-dialect export: BibTeX field
// names, tags as keywords, a month abbreviation as the month's name, fields
// sorted by name.
std::string expectedClassic(const std::vector<Entry>& entries) {
    // These are the classic names the writer gives to biblatex field names. institution is renamed
    // only for types containing "thesis", as ClassicReportsKeepTheirInstitution shows.
    const std::map<std::string, std::string> toClassic = {{"journaltitle", "journal"},
                                                          {"location", "address"},
                                                          {"institution", "school"},
                                                          {"annotation", "annote"}};
    std::string out;
    for (const Entry& e : entries) {
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& f : e.fields()) {
            auto it = toClassic.find(std::string(f.name));
            if (f.name == "institution" && e.type.find("thesis") == std::string::npos) it = toClassic.end();
            fields.push_back({it == toClassic.end() ? std::string(f.name) : it->second, std::string(f.value)});
        }
        // A date without a year gives classic styles its year and month.
        const std::string date(e.get("date"));
        // Follows the writer's date rule when year is empty. With date "1998-02-15", year 1998 is
        // added, and stoi of "02" gives 2, adding month feb when no month is stored. A number
        // outside 1 to 12 adds no month.
        if (e.get("year").empty() && date.size() >= 4 && date.find_first_not_of("0123456789") >= 4) {
            fields.push_back({"year", date.substr(0, 4)});
            if (date.size() >= 7 && date[4] == '-' && !e.has("month")) {
                const int m = std::stoi(date.substr(5, 2));
                static const char* const kAbbrev[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
                if (m >= 1 && m <= 12) fields.push_back({"month", kAbbrev[m - 1]});
            }
        }
        // pybtex expands a bare month macro to the month's full name, so an abbreviation is
        // compared as its full name, for example feb as February.
        for (auto& [n, v] : fields)
            if (n == "month" && kMonthNames.count(v)) v = kMonthNames.at(v);
        // Tags are expected as one keywords field joined with ", ".
        if (!e.tags.empty()) {
            std::string joined;
            for (const auto& t : e.tags) joined += (joined.empty() ? "" : ", ") + t;
            fields.push_back({"keywords", joined});
        }
        // Sorting pairs by name matches the script's sorted field names, so the two texts can be
        // compared line for line.
        std::sort(fields.begin(), fields.end());
        out += e.type + "|" + e.key;
        for (const auto& [n, v] : fields) out += "|" + n + "=" + v;
        out += "\n";
    }
    return out;
}

std::vector<Entry> libraryEntries() {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    // The parse must succeed and give six entries before the extra entry is added.
    EXPECT_TRUE(zemlo::bib::parse(testutil::readFile(testutil::dataDir() + "/bib/library.bib"),
                                  entries, warnings, error));
    EXPECT_EQ(entries.size(), 6u);
    // Adds an entry of hard values to the six read from library.bib: nested and escaped braces,
    // quotes, @, # and %, non-ASCII names, a braced corporate name, a URL with ~, & and #, an
    // empty abstract and two tags.
    entries.push_back(makeEntry(
        "misc", "odd:values-1",
        {{"title", "Braces {in {deep {nesting}}} and \\{escaped\\} ones"},
         {"note", "Quotes \"inside\", an @ sign, a # and 50% off"},
         {"author", "Ødegård, Åse and Šimić, Žana and {Barnes and Noble}"},
         {"url", "https://example.org/a~b?c=d&e=f#top"},
         {"abstract", ""}},
        {"to read", "ocean"}));
    return entries;
}

std::vector<const Entry*> pointers(const std::vector<Entry>& entries) {
    std::vector<const Entry*> out;
    for (const Entry& e : entries) out.push_back(&e);
    return out;
}

TEST(BibWriter, PybtexReadsBackTheClassicDialect) {
    if (!havePybtex()) GTEST_SKIP() << "pybtex for /usr/bin/python3 is not installed";
    std::vector<Entry> entries = libraryEntries();
    // The classic expectation is computed from the entries by expectedClassic, not written out.
    EXPECT_EQ(pybtexDump(emit(pointers(entries), false)), expectedClassic(entries));
}

TEST(BibWriter, PybtexReadsBackTheBiblatexDialect) {
    if (!havePybtex()) GTEST_SKIP() << "pybtex for /usr/bin/python3 is not installed";
    std::vector<Entry> entries = libraryEntries();
    // The biblatex expectation is literal. lind2020's year and month read back as date=2020-03,
    // and the empty abstract is still present as "abstract=". pybtex keeps the inner braces and
    // escapes as written.
    EXPECT_EQ(pybtexDump(emit(pointers(entries), true)),
              "article|lind2020|author=Lind, Mia and Holm, Per|date=2020-03"
              "|doi=10.1000/xyz.2020.12|journaltitle=Journal of {Physical} Studies|number=3"
              "|pages=1--10|title=A {Short} Study of {\\\"O}resund Currents|volume=12\n"
              "inproceedings|nyberg-ek:2018"
              "|author=Nyberg, Karin and van der Berg, Jan and {\\AA}str{\\\"o}m, Lars"
              "|booktitle=Proceedings of the Nordic Hydrology Meeting|date=2018|location=Bergen"
              "|pages=211--219|title=Sediment transport in {\"}shallow{\"} straits\n"
              "book|weiss1999|date=1999|editor=Weiss, Otto|isbn=978-0-00-000000-2"
              "|publisher=North Press|title=Tides and Estuaries\n"
              "online|kos2023|author=Kos, Ana|date=2023-05-01|title=Open current data, 2023 edition"
              "|url=https://example.org/currents?x=1&y=2|urldate=2023-06-10\n"
              "thesis|hallberg2015|author=Hallberg, Eva|date=2015|institution=University of Lund"
              "|journaltitle=|location=Lund|title=On the {Mixing} of Brackish Water|type=phdthesis\n"
              "misc|noauthor|howpublished=Harbour office|note=Found in the archive, box 7"
              "|title=Anonymous tide tables 100\\% complete\n"
              "misc|odd:values-1|abstract=|author=Ødegård, Åse and Šimić, Žana and {Barnes and Noble}"
              "|keywords=to read, ocean|note=Quotes \"inside\", an @ sign, a # and 50% off"
              "|title=Braces {in {deep {nesting}}} and \\{escaped\\} ones"
              "|url=https://example.org/a~b?c=d&e=f#top\n");
}

// Our own reader reads back what the writer wrote, value for value.
TEST(BibWriter, OwnReaderReadsBackTheClassicDialect) {
    std::vector<Entry> entries = libraryEntries();
    std::vector<Entry> again;
    std::vector<std::string> warnings;
    std::string error;
    // Reads the classic output back with the three-output parse overload, which must report no
    // warnings.
    ASSERT_TRUE(zemlo::bib::parse(emit(pointers(entries), false), again, warnings, error));
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(again.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].key);
        EXPECT_EQ(again[i].key, entries[i].key);
        EXPECT_EQ(again[i].type, entries[i].type);
        // renameFor(name, false) gives the classic name each stored field was written under, so
        // the read-back entry is looked up by that name. For example, a stored journaltitle is
        // found as journal.
        for (const auto& f : entries[i].fields())
            EXPECT_EQ(again[i].get(zemlo::bib::renameFor(f.name, false)), f.value) << f.name;
    }
}

}  // namespace
