// CSL-JSON out and in: what pandoc and citeproc read from an export (checked
// field by field through nlohmann-json), the way back into BibTeX form, and
// text that is not CSL-JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bib/csljson.h"
#include "bib/latex.h"

namespace {

using zemlo::Entry;
using Json = nlohmann::json;

// Parses emitCslJson's text with nlohmann-json, so tests compare structure rather than layout.
// Only pointers to the elements are passed, so entries must stay alive during the call.
Json exported(const std::vector<Entry>& entries) {
    std::vector<const Entry*> list;
    for (const Entry& e : entries) list.push_back(&e);
    return Json::parse(zemlo::bib::emitCslJson(list));
}

// One entry that exercises most conversions. It has four name forms: "Last, First", "von Last, Jr,
// First", "First von Last" and a braced corporate name. It also has braces protecting case and an
// accent command in the title, an abbreviated month, a double-hyphen page range, and two tags.
Entry awkward() {
    Entry e;
    e.key = "lind2020";
    e.type = "article";
    e.set("author", "Lind, Mia and van Dorn, Jr, Pieter and Ludwig van Beethoven and {World Health Organization}");
    e.set("title", "The {DNA} of {\\\"U}ber-graphs");
    e.set("journal", "J. Ex.");
    e.set("year", "2020");
    e.set("month", "mar");
    e.set("number", "4");
    e.set("pages", "1--10");
    e.set("doi", "10.1000/X_1");
    e.tags = {"optics", "to read"};
    return e;
}

TEST(CslJsonOut, MapsTypesNamesDatesAndText) {
    // Jr goes to "suffix", and the "van" of "Ludwig van Beethoven" becomes a non-dropping
    // particle. The braced corporate name stays whole as "literal". Braced title text is wrapped
    // in a nocase span, and the accent command becomes the real letter. "--" becomes an en dash,
    // "mar" becomes month 3 in date-parts, number becomes issue, and the tags are joined with ", "
    // into keyword.
    const Json j = exported({awkward()})[0];
    EXPECT_EQ(j["id"], "lind2020");
    EXPECT_EQ(j["type"], "article-journal");
    ASSERT_EQ(j["author"].size(), 4u);
    EXPECT_EQ(j["author"][0], (Json{{"family", "Lind"}, {"given", "Mia"}}));
    EXPECT_EQ(j["author"][1]["suffix"], "Jr");
    EXPECT_EQ(j["author"][2], (Json{{"family", "Beethoven"}, {"given", "Ludwig"}, {"non-dropping-particle", "van"}}));
    EXPECT_EQ(j["author"][3], (Json{{"literal", "World Health Organization"}}));
    EXPECT_EQ(j["title"], "The <span class=\"nocase\">DNA</span> of Über-graphs");
    EXPECT_EQ(j["container-title"], "J. Ex.");
    EXPECT_EQ(j["issue"], "4");
    EXPECT_EQ(j["page"], "1–10");
    EXPECT_EQ(j["DOI"], "10.1000/X_1");
    EXPECT_EQ(j["issued"], (Json{{"date-parts", {{2020, 3}}}}));
    EXPECT_EQ(j["keyword"], "optics, to read");
}

TEST(CslJsonOut, TypeTable) {
    // Several BibTeX types fold into one CSL type, as both kinds of thesis do into "thesis". A
    // type missing from the table, like "whatever", becomes "document", the same as misc.
    const std::pair<const char*, const char*> cases[] = {
        {"inproceedings", "paper-conference"}, {"incollection", "chapter"}, {"phdthesis", "thesis"},
        {"mastersthesis", "thesis"},           {"techreport", "report"},    {"book", "book"},
        {"misc", "document"},                  {"unpublished", "manuscript"}, {"whatever", "document"}};
    for (const auto& [bib, csl] : cases) {
        Entry e;
        e.key = "k";
        e.type = bib;
        EXPECT_EQ(exported({e})[0]["type"], csl) << bib;
    }
}

TEST(CslJsonOut, DatesFromDateFieldAndOddYears) {
    Entry a, b, c;
    a.key = "a", b.key = "b", c.key = "c";
    // A date range "2021-03-04/2021-05" gives two date-parts arrays, each with as many parts as
    // were written. A year with no digits falls back to a literal.
    a.set("date", "2021-03-04/2021-05");
    b.set("year", "in press");
    // The year comes from the text outside the \noopsort group, so 1981 is kept and the 1973 of
    // the sort key is not.
    c.set("year", "{\\noopsort{1973c}}1981");
    const Json j = exported({a, b, c});
    EXPECT_EQ(j[0]["issued"], (Json{{"date-parts", {{2021, 3, 4}, {2021, 5}}}}));
    EXPECT_EQ(j[1]["issued"], (Json{{"literal", "in press"}}));
    EXPECT_EQ(j[2]["issued"], (Json{{"date-parts", {{1981}}}}));
}

// biblatex fields pandoc's own biblatex reader understands too.
TEST(CslJsonOut, BiblatexReprintsEprintsPatentsAndBookAddons) {
    Entry a, b;
    a.key = "a", b.key = "b";
    a.type = "book";
    a.set("year", "1997");
    // origyear becomes original-date, and on the way back it lands in origdate rather than
    // origyear.
    a.set("origyear", "1959");
    // A googlebooks eprint becomes a Google Books URL built from the id. The patent's type code
    // becomes a readable genre, and booktitleaddon is joined to booktitle with ". ".
    a.set("eprint", "4HIWAAAAYAAJ");
    a.set("eprinttype", "googlebooks");
    b.type = "patent";
    b.set("type", "patreqfr");
    b.set("booktitle", "Mind");
    b.set("booktitleaddon", "Proceedings of the Seventh Symposium");
    const Json j = exported({a, b});
    EXPECT_EQ(j[0]["original-date"], (Json{{"date-parts", {{1959}}}}));
    EXPECT_EQ(j[0]["URL"], "https://books.google.com?id=4HIWAAAAYAAJ");
    EXPECT_EQ(j[1]["genre"], "French patent request");
    EXPECT_EQ(j[1]["container-title"], "Mind. Proceedings of the Seventh Symposium");

    std::vector<Entry> back;
    std::vector<std::string> warnings;
    std::string error;
    const std::vector<const Entry*> list{&a};
    ASSERT_TRUE(zemlo::bib::parseCslJson(zemlo::bib::emitCslJson(list), back, warnings, error)) << error;
    EXPECT_EQ(back[0].get("origdate"), "1959");
}

TEST(CslJsonOut, WrittenInTheUsualPrettyForm) {
    // Items are written one at a time; the file must still read as one
    // array dumped with an indent of two, the form people diff and edit.
    Entry bad = awkward();
    bad.key = "b";
    // A lone 0xC3 byte is not valid UTF-8. The export still succeeds and writes U+FFFD (bytes EF
    // BF BD) in its place.
    bad.set("note", "broken \xC3 utf-8");
    const std::vector<Entry> entries{awkward(), bad};
    std::vector<const Entry*> list;
    for (const Entry& e : entries) list.push_back(&e);
    const std::string text = zemlo::bib::emitCslJson(list);
    // Reparsing with ordered_json keeps key order. Dumping that with an indent of two plus a
    // newline matches the text byte for byte only if the emitter used exactly that layout and
    // order.
    EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
    EXPECT_NE(text.find("broken \xEF\xBF\xBD utf-8"), std::string::npos);
    EXPECT_EQ(zemlo::bib::emitCslJson({}), "[]\n");
    // A list holding only a null pointer also gives an empty array, so null items are skipped.
    EXPECT_EQ(zemlo::bib::emitCslJson({nullptr}), "[]\n");
}

TEST(CslJsonRoundTrip, EntryComesBackAsItWent) {
    // The title comes back with its braces and accent command, not as display text. Names come
    // back in their BibTeX forms. Month is the one field that changes, from "mar" to "3", because
    // the CSL date holds only the number.
    Entry e = awkward();
    std::vector<Entry> back;
    std::vector<std::string> warnings;
    std::string error;
    const std::vector<const Entry*> list{&e};
    ASSERT_TRUE(zemlo::bib::parseCslJson(zemlo::bib::emitCslJson(list), back, warnings, error)) << error;
    ASSERT_EQ(back.size(), 1u);
    const Entry& r = back[0];
    EXPECT_EQ(r.key, e.key);
    EXPECT_EQ(r.type, "article");
    EXPECT_EQ(r.get("title"), "The {DNA} of {\\\"U}ber-graphs");
    EXPECT_EQ(r.get("author"),
              "Lind, Mia and van Dorn, Jr, Pieter and Ludwig van Beethoven and {World Health Organization}");
    for (const char* f : {"journal", "year", "number", "pages", "doi"}) EXPECT_EQ(r.get(f), e.get(f)) << f;
    EXPECT_EQ(r.get("month"), "3");
    EXPECT_EQ(r.tags, e.tags);
    // Everything shown is the same text.
    EXPECT_EQ(zemlo::bib::display(r.get("title")), zemlo::bib::display(e.get("title")));
}

TEST(CslJsonIn, ItemsWithoutIdsAndNumbersAndMarkup) {
    // An item needs no id, so its key stays empty; a numeric id or volume becomes its decimal
    // text. <i> becomes \emph, and & and % are escaped for LaTeX. The genre "Master's thesis"
    // chooses mastersthesis and is not kept as a type field. publisher becomes school, and a
    // literal issued becomes year.
    const char* text = R"([
      {"type": "thesis", "genre": "Master's thesis", "title": "<i>Cells</i> & 50% more",
       "author": [{"family": "Orvin", "given": "Jean"}], "publisher": "Uni", "volume": 12,
       "issued": {"literal": "forthcoming"}},
      17,
      {"id": 42, "type": "chapter", "container-title": "Book", "editor": [{"given": "Anna"}]}
    ])";
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(zemlo::bib::parseCslJson(text, entries, warnings, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "");
    EXPECT_EQ(entries[0].type, "mastersthesis");
    EXPECT_FALSE(entries[0].has("type"));
    EXPECT_EQ(entries[0].get("title"), "\\emph{Cells} \\& 50\\% more");
    EXPECT_EQ(entries[0].get("school"), "Uni");
    EXPECT_EQ(entries[0].get("volume"), "12");
    EXPECT_EQ(entries[0].get("year"), "forthcoming");
    EXPECT_EQ(entries[1].key, "42");
    EXPECT_EQ(entries[1].type, "incollection");
    EXPECT_EQ(entries[1].get("booktitle"), "Book");
    EXPECT_EQ(entries[1].get("editor"), "Anna");
    // An element that is not an object is skipped with a warning counted from 1, so 17, the second
    // element, is "item 2".
    EXPECT_EQ(warnings, std::vector<std::string>{"item 2 is not an object"});
}

TEST(CslJsonIn, MalformedTextSaysWhereAndAddsNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"[\n  {\"id\": \"a\",\n   \"title\": oops}\n]", "line 3, column 13"},
        {"[{\"id\": \"a\"}", "line 1, column 13"},
        {"", "line 1, column 1"},
        // Good items and a warning before the fault are taken back too.
        {"[{\"id\": \"a\"}, 7, {\"id\": \"b\"},\n {\"id\": }]", "line 2, column 9"},
        {"[{\"id\": \"a\"}] {}", "line 1, column 15"},
    };
    for (const auto& [text, where] : cases) {
        // entries starts with one element and warnings with "earlier". On failure neither may
        // change, even though good items and a warning came before the fault.
        std::vector<Entry> entries(1);
        std::vector<std::string> warnings{"earlier"};
        std::string error;
        EXPECT_FALSE(zemlo::bib::parseCslJson(text, entries, warnings, error));
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(warnings, std::vector<std::string>{"earlier"});
        EXPECT_NE(error.find(where), std::string::npos) << error;
    }
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    // JSON that is valid but is not an array is refused, and the message names the type found.
    EXPECT_FALSE(zemlo::bib::parseCslJson("\"just text\"", entries, warnings, error));
    EXPECT_EQ(error, "not csl json: an array of items was expected, not string");
}

// An item of a million keys, the variables read lying among them and in a
// name and a date of many keys themselves, reads as the same item without
// them. (How fast is bench/csljson_bench.cpp's business.)
TEST(CslJsonIn, AMillionKeysInOneItem) {
    // Appends n unknown keys named prefix plus index, each holding a one-element array and
    // followed by a comma so more keys can come after.
    auto junk = [](std::string& out, int n, const char* prefix) {
        for (int i = 0; i < n; ++i) out += "\"" + std::string(prefix) + std::to_string(i) + "\": [" + std::to_string(i) + "],";
    };
    // title appears twice with half a million keys between them. type comes last, after all the
    // junk, and the names and the date carry their own extra keys.
    std::string text = "[{\"id\": \"big\", \"title\": \"first\",";
    junk(text, 500000, "k");
    text += "\"author\": [{\"family\": \"Lind\",";
    junk(text, 1000, "n");
    text += "\"given\": \"Mia\"}], \"issued\": {";
    junk(text, 1000, "d");
    text += "\"date-parts\": [[2020, 3]]}, \"title\": \"Kept\",";
    junk(text, 500000, "m");
    text += "\"type\": \"book\"}, {\"id\": \"next\"}]";
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(zemlo::bib::parseCslJson(text, entries, warnings, error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    const Entry& e = entries[0];
    EXPECT_EQ(e.key, "big");
    EXPECT_EQ(e.type, "book");
    EXPECT_EQ(e.get("title"), "Kept");  // the later of two values, as JSON readers take it
    EXPECT_EQ(e.get("author"), "Lind, Mia");
    EXPECT_EQ(e.get("year"), "2020");
    EXPECT_EQ(e.get("month"), "3");
    // Only title, author, year and month become fields. Unknown keys add no fields and no
    // warnings.
    EXPECT_EQ(e.fields().size(), 4u);
    EXPECT_EQ(entries[1].key, "next");
    EXPECT_TRUE(warnings.empty());
}

}  // namespace

namespace {

TEST(CslJsonOut, TiesAreNoBreakSpacesAndTheIssueIsTheNumber) {
    Entry a = awkward();
    // A tilde in ordinary text is a tie and becomes U+00A0, also inside a nocase span. \~{n} is an
    // accent and becomes ñ.
    a.set("title", "Figure~3 and \\~{n} in D.~E. Knuth {T~X}");
    a.set("issue", "Spring");
    Entry b;
    b.key = "b";
    b.type = "article";
    b.set("issue", "Special issue");
    const Json j = exported({a, b});
    EXPECT_EQ(j[0]["title"], "Figure\u00a03 and ñ in D.\u00a0E. Knuth <span class=\"nocase\">T\u00a0X</span>");
    // The number is the issue; biblatex's issue only stands in for a missing one.
    EXPECT_EQ(j[0]["issue"], "4");
    // Entry b has no number, so its issue is used as it stands.
    EXPECT_EQ(j[1]["issue"], "Special issue");
    // URLs are verbatim: their tilde stays one.
    Entry c = awkward();
    c.set("url", "https://example.org/~lind/");
    // The URL's tilde stays a tilde and is not turned into a no-break space.
    EXPECT_EQ(exported({c})[0]["URL"], "https://example.org/~lind/");
}

TEST(CslJsonIn, PageRangesTakeBibtexsDoubleHyphen) {
    // Single hyphens and en dashes between digits both become "--".
    const char* text = R"([
      {"id": "a", "type": "article-journal", "page": "97-111"},
      {"id": "b", "type": "article-journal", "page": "97–111"},
      {"id": "c", "type": "article-journal", "page": "e1-e9, 12-14"},
      {"id": "d", "type": "article-journal", "page": "S-12"}
    ])";
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(zemlo::bib::parseCslJson(text, entries, warnings, error));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].get("pages"), "97--111");
    EXPECT_EQ(entries[1].get("pages"), "97--111");
    // In "e1-e9" the hyphen has a digit only on its left, so it stays.
    EXPECT_EQ(entries[2].get("pages"), "e1-e9, 12--14");  // only between digits
    EXPECT_EQ(entries[3].get("pages"), "S-12");
}

}  // namespace
