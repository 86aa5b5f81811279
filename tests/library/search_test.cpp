// Searching, filtering and ordering the shelf's entries, and tag counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/shelf.h"

using zemlo::Entry;
using zemlo::Query;
using zemlo::Shelf;
using zemlo::Sort;

namespace {

Entry make(const std::string& key, const std::string& added, const std::string& author,
           const std::string& year, const std::string& title, const std::string& journal = "") {
    Entry e;
    e.key = key;
    e.added = added;
    if (!author.empty()) e.set("author", author);
    if (!year.empty()) e.set("year", year);
    if (!title.empty()) e.set("title", title);
    if (!journal.empty()) e.set("journal", journal);
    return e;
}

std::vector<std::string> keys(const Shelf& s, const std::vector<std::size_t>& rows) {
    std::vector<std::string> out;
    for (std::size_t r : rows) out.push_back(s.entries[r].key);
    return out;
}

using Keys = std::vector<std::string>;

// Five entries with a little of everything the search looks at.
Shelf fixture() {
    Shelf s;
    Entry a = make("deep1", "2024-01-02", "Smith, John", "2020", "Deep Learning", "Neural Journal");
    a.note = "about graph things";
    a.tags = {"ml", "to-read"};
    s.add(a);
    Entry b = make("mull", "2023-05-06", "M{\\\"u}ller, Hans", "1999", "{\\\"U}ber Graphen", "Acta");
    b.read = true;
    b.tags = {"ml"};
    s.add(b);
    Entry c = make("ang", "2023-05-06", "{\\AA}ngstr{\\\"o}m, Anders", "1850", "Light", "Annalen");
    c.tags = {"ai"};
    c.docs = {"Spectra-Scan.pdf"};
    s.add(c);
    Entry d = make("anon", "2022-12-31", "", "2005", "Anonymous Work", "");
    d.type = "misc";
    s.add(d);
    Entry e = make("zeta", "2024-01-02", "Adams, Zed", "2020", "zebras", "Biology");
    e.docs = {"z.pdf"};
    s.add(e);
    s.addToCollection("reading", "deep1");
    s.addToCollection("reading", "ang");
    s.collections.push_back({"reading", {"zeta"}});  // a second collection of that name
    return s;
}

}  // namespace

// The added date holds only the day: entries added the same day go by their
// place on the shelf (a later one was added later), so "newest first" shows
// the last added first, whatever their keys.
TEST(Select, DefaultQueryGivesEverythingByAddedDateThenShelfPosition) {
    Shelf s = fixture();
    EXPECT_EQ(keys(s, s.select(Query{}, Sort::Added, false)), (Keys{"anon", "mull", "ang", "deep1", "zeta"}));
    EXPECT_EQ(keys(s, s.select(Query{}, Sort::Added, true)), (Keys{"zeta", "deep1", "ang", "mull", "anon"}));
    // Values outside the named orders sort as Added.
    EXPECT_EQ(keys(s, s.select(Query{}, static_cast<Sort>(17), false)),
              (Keys{"anon", "mull", "ang", "deep1", "zeta"}));

    // Three added today in the order c, a, b come newest first as b, a, c,
    // also when only some of them match and when one is added later.
    Shelf t;
    for (const char* k : {"c", "a", "b"}) t.add(make(k, "2025-03-04", "", "", std::string("t ") + k));
    EXPECT_EQ(keys(t, t.select(Query{}, Sort::Added, true)), (Keys{"b", "a", "c"}));
    Query q;
    q.text = "t";
    EXPECT_EQ(keys(t, t.select(q, Sort::Added, true)), (Keys{"b", "a", "c"}));
    t.add(make("aa", "2025-03-04", "", "", "t aa"));
    EXPECT_EQ(keys(t, t.select(Query{}, Sort::Added, true)), (Keys{"aa", "b", "a", "c"}));
    EXPECT_EQ(keys(t, t.select(Query{}, Sort::Added, false)), (Keys{"c", "a", "b", "aa"}));
}

TEST(Select, Orders) {
    Shelf s = fixture();
    struct Case {
        Sort sort;
        bool reverse;
        Keys keys;
    };
    const std::vector<Case> cases = {
        // No author sorts first (its sort key starts with the year); Ångström
        // sorts as "angstrom".
        {Sort::Author, false, {"anon", "zeta", "ang", "mull", "deep1"}},
        {Sort::Author, true, {"deep1", "mull", "ang", "zeta", "anon"}},
        {Sort::Year, false, {"ang", "mull", "anon", "zeta", "deep1"}},
        {Sort::Title, false, {"anon", "deep1", "ang", "zeta", "mull"}},  // "über" after ASCII
        {Sort::Venue, false, {"anon", "mull", "ang", "zeta", "deep1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys(s, s.select(Query{}, c.sort, c.reverse)), c.keys)
            << static_cast<int>(c.sort) << (c.reverse ? " reversed" : "");
}

TEST(Select, EqualSortKeysGoByCitationKeyInBothDirections) {
    Shelf s;
    s.add(make("b", "", "Same, A", "2000", "x"));
    s.add(make("c", "", "Same, A", "2000", "y"));
    s.add(make("a", "", "Same, A", "2000", "z"));
    s.add(make("d", "", "Other, B", "2000", "w"));
    EXPECT_EQ(keys(s, s.select(Query{}, Sort::Author, false)), (Keys{"d", "a", "b", "c"}));
    EXPECT_EQ(keys(s, s.select(Query{}, Sort::Author, true)), (Keys{"a", "b", "c", "d"}));
}

TEST(Search, FreeText) {
    Shelf s = fixture();
    struct Case {
        std::string text;
        Keys keys;
    };
    const std::vector<Case> cases = {
        {"deep graph", {"deep1"}},  // title word and note word
        {"deep  graph", {"deep1"}},
        {"  \t ", {"anon", "mull", "ang", "deep1", "zeta"}},
        {"DEEP", {"deep1"}},
        {"müller", {"mull"}},   // markup is displayed before matching
        {"Müller", {"mull"}},
        {"ller", {"mull"}},
        {"muller", {"mull"}},   // accents are folded, as in the paper search
        {"uber", {"mull"}},
        {"über", {"mull"}},
        {"ÜBER", {"mull"}},     // a capital with an accent
        {"angstrom", {"ang"}},
        {"Ångström", {"ang"}},
        {"spectra", {"ang"}},   // paper name
        {"scan.pdf", {"ang"}},
        {"to-read", {"deep1"}}, // tag
        {"misc", {"anon"}},     // type
        {"1850", {"ang"}},      // year
        {"annalen", {"ang"}},   // venue
        {"zet", {"zeta"}},      // key
        {"ml smith", {"deep1"}},
        {"graph light", {}},    // words never span entries
        {"learning neural", {"deep1"}},
        {"learningneural", {}}, // nor fields
    };
    for (const Case& c : cases) {
        Query q;
        q.text = c.text;
        EXPECT_EQ(keys(s, s.select(q, Sort::Added, false)), c.keys) << "'" << c.text << "'";
    }
}

TEST(Search, Filters) {
    Shelf s = fixture();
    auto sel = [&](const Query& q) { return keys(s, s.select(q, Sort::Added, false)); };
    Query q;
    q.unreadOnly = true;
    EXPECT_EQ(sel(q), (Keys{"anon", "ang", "deep1", "zeta"}));

    q = Query{};
    q.withPaper = true;
    EXPECT_EQ(sel(q), (Keys{"ang", "zeta"}));
    q.withoutPaper = true;
    EXPECT_EQ(sel(q), Keys{});
    q.withPaper = false;
    EXPECT_EQ(sel(q), (Keys{"anon", "mull", "deep1"}));

    q = Query{};
    q.tags = {"ml"};
    EXPECT_EQ(sel(q), (Keys{"mull", "deep1"}));
    q.tags = {"ml", "to-read"};
    EXPECT_EQ(sel(q), (Keys{"deep1"}));
    q.tags = {"ML"};
    EXPECT_EQ(sel(q), Keys{});

    q = Query{};
    q.collection = "reading";  // both collections of that name count
    EXPECT_EQ(sel(q), (Keys{"ang", "deep1", "zeta"}));
    q.collection = "missing";
    EXPECT_EQ(sel(q), Keys{});

    q = Query{};
    q.collection = "reading";
    q.text = "light";
    q.withPaper = true;
    EXPECT_TRUE(s.matches(s.entries[2], q));
    EXPECT_FALSE(s.matches(s.entries[0], q));
}

TEST(TagCounts, CountsEveryUseOrderedByTag) {
    Shelf s = fixture();
    s.entries[3].tags = {"Zed", "ml", "ml"};  // twice on one entry counts twice
    std::vector<std::pair<std::string, int32_t>> expected = {{"Zed", 1}, {"ai", 1}, {"ml", 4}, {"to-read", 1}};
    EXPECT_EQ(s.tagCounts(), expected);
    EXPECT_TRUE(Shelf().tagCounts().empty());
}
