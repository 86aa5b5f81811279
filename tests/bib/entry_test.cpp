// Field access and the derived year and venue of a reference.
#include <gtest/gtest.h>

#include <regex>

#include "bib/entry.h"
#include "bib/reader.h"

using zemlo::Entry;

TEST(Entry, NewEntryIsAnEmptyArticle) {
    Entry e;
    EXPECT_EQ(e.type, "article");
    EXPECT_TRUE(e.key.empty());
    EXPECT_TRUE(e.fields().empty());
    EXPECT_FALSE(e.read);
}

TEST(Entry, GetHasSetUnset) {
    Entry e;
    EXPECT_EQ(e.get("title"), "");
    EXPECT_FALSE(e.has("title"));
    e.set("title", "");
    EXPECT_EQ(e.get("title"), "");
    EXPECT_TRUE(e.has("title"));

    e.set("author", "Knuth, Donald");
    e.set("year", "1984");
    e.set("title", "Literate Programming");  // keeps its place
    ASSERT_EQ(e.fields().size(), 3u);
    EXPECT_EQ(e.fields()[0].name, "title");
    EXPECT_EQ(e.fields()[0].value, "Literate Programming");
    EXPECT_EQ(e.title(), "Literate Programming");

    // A list built by hand may hold a name twice: get and set see the
    // first, unset removes both.
    e.append("author", "Second");
    EXPECT_EQ(e.get("author"), "Knuth, Donald");
    e.set("author", "First");
    EXPECT_EQ(e.fields()[1].value, "First");
    EXPECT_EQ(e.fields()[3].value, "Second");
    e.unset("author");
    ASSERT_EQ(e.fields().size(), 2u);
    EXPECT_EQ(e.fields()[0].name, "title");
    EXPECT_EQ(e.fields()[1].name, "year");
    e.unset("nothing");
    EXPECT_EQ(e.fields().size(), 2u);
    EXPECT_FALSE(e.has("Title"));  // names are case-sensitive
}

// Names alike in length and first bytes, or one a prefix of another, are
// told apart, in fields set one by one and assigned all at once.
TEST(Entry, NamesAlikeAreToldApart) {
    Entry own;
    own.set("journal", "J");
    own.set("journey", "Y");
    own.set("yea", "3");
    own.set("year", "4");
    own.set("", "empty name");
    own.set("yeah", "H");
    own.set("jou", "3j");
    Entry shared;
    shared.assignFields({{"journal", "J"}, {"journey", "Y"}, {"yea", "3"}, {"year", "4"}, {"", "empty name"},
                         {"yeah", "H"}, {"jou", "3j"}});
    for (const Entry* e : {&own, &shared}) {
        EXPECT_EQ(e->get("journal"), "J");
        EXPECT_EQ(e->get("journey"), "Y");
        EXPECT_EQ(e->get("yea"), "3");
        EXPECT_EQ(e->get("year"), "4");
        EXPECT_EQ(e->get(""), "empty name");
        EXPECT_TRUE(e->has("journey"));
        EXPECT_FALSE(e->has("journa"));
        EXPECT_FALSE(e->has("journals"));
        EXPECT_FALSE(e->has("yeaR"));
        EXPECT_EQ(e->get("ye"), "");
        EXPECT_EQ(e->get("yeah"), "H");
        EXPECT_EQ(e->get("jou"), "3j");
        EXPECT_FALSE(e->has("yeas"));
        EXPECT_FALSE(e->has("jo"));
    }
}

TEST(Entry, Year) {
    struct Case {
        const char* year;
        const char* date;
        const char* want;
    };
    const Case cases[] = {
        {"2019", nullptr, "2019"},   {" 1999 ", nullptr, "1999"}, {"ab12", nullptr, "ab12"},
        {"abc2019", nullptr, "2019"}, {"12345", nullptr, "1234"}, {"c. 2019", nullptr, "2019"},
        {"2019a", nullptr, "2019"},   {"n.d.", nullptr, "n.d."},  {"19", nullptr, "19"},
        {"in press", nullptr, "in press"},
        {nullptr, "2020-05-01", "2020"}, {nullptr, "202", ""},   {"", "2021-03-04", "2021"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        Entry e;
        if (c.year) e.set("year", c.year);
        if (c.date) e.set("date", c.date);
        EXPECT_EQ(e.year(), c.want) << (c.year ? c.year : "-") << " / " << (c.date ? c.date : "-");
    }
}

TEST(Entry, VenueTakesTheFirstNonEmptyField) {
    Entry e;
    EXPECT_EQ(e.venue(), "");
    e.set("howpublished", "online");
    EXPECT_EQ(e.venue(), "online");
    e.set("school", "MIT");
    EXPECT_EQ(e.venue(), "MIT");
    e.set("journal", "");
    e.set("booktitle", "Proc. of X");
    EXPECT_EQ(e.venue(), "Proc. of X");
    e.set("journaltitle", "J. Y");
    EXPECT_EQ(e.venue(), "J. Y");
    e.set("journal", "J. Z");
    EXPECT_EQ(e.venue(), "J. Z");
}

TEST(Entry, TodayIsALocalDateStamp) {
    std::string t = zemlo::today();
    EXPECT_TRUE(std::regex_match(t, std::regex("20[0-9]{2}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])"))) << t;
}

// Copies share their fields' bytes until one of them changes: every change
// must leave the other copy exactly as it was.
TEST(Entry, CopiesStayIndependentThroughEveryChange) {
    struct Case {
        const char* what;
        void (*change)(Entry&);
        const char* fields;  // the changed copy's fields, "name=value;" each
    };
    const Case cases[] = {
        {"set an existing field", [](Entry& e) { e.set("title", "Other"); }, "title=Other;year=1984;"},
        {"set a new field", [](Entry& e) { e.set("note", "n"); }, "title=Tao;year=1984;note=n;"},
        {"set at a position", [](Entry& e) { e.setAt(1, "2001"); }, "title=Tao;year=2001;"},
        {"append a repeated name", [](Entry& e) { e.append("title", "T2"); }, "title=Tao;year=1984;title=T2;"},
        {"unset", [](Entry& e) { e.unset("title"); }, "year=1984;"},
        {"assign everything", [](Entry& e) { e.assignFields({{"a", "1"}}); }, "a=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entry original;
        original.assignFields({{"title", "Tao"}, {"year", "1984"}});
        Entry copy = original;
        c.change(copy);
        auto text = [](const Entry& e) {
            std::string out;
            for (const auto f : e.fields()) out += std::string(f.name) + "=" + std::string(f.value) + ";";
            return out;
        };
        EXPECT_EQ(text(copy), c.fields);
        EXPECT_EQ(text(original), "title=Tao;year=1984;");
        // The original changes on its own too, without touching the copy.
        original.set("year", "1999");
        EXPECT_EQ(text(copy), c.fields);
    }
}

TEST(Entry, ValuesTakenFromTheEntryItself) {
    Entry e;
    e.set("title", "Concrete Mathematics");
    e.set("short", e.get("title"));
    e.setAt(0, e.get("title").substr(9));
    e.set("title", e.get("title"));
    EXPECT_EQ(e.get("title"), "Mathematics");
    EXPECT_EQ(e.get("short"), "Concrete Mathematics");
}

TEST(Entry, RepeatedChangesKeepTheBlockSmall) {
    Entry e;
    e.set("author", "Knuth, Donald");
    for (int i = 0; i < 10000; ++i) e.set("title", std::string(100 + i % 7, char('a' + i % 26)));
    EXPECT_EQ(e.get("title"), std::string(100 + 9999 % 7, char('a' + 9999 % 26)));
    EXPECT_EQ(e.get("author"), "Knuth, Donald");
    EXPECT_LT(e.fieldBytes(), 4096u);
}

TEST(Entry, MovedFromEntryHasNoFields) {
    Entry e;
    e.set("title", "Tao");
    Entry to = std::move(e);
    EXPECT_EQ(to.get("title"), "Tao");
    EXPECT_TRUE(e.fields().empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(e.get("title"), "");
    e.set("title", "again");
    EXPECT_EQ(e.get("title"), "again");
    EXPECT_EQ(to.get("title"), "Tao");
}

// A field's slot holds a name's size only up to 254 bytes; longer names
// keep their size in the block. Names of such lengths, two of each sharing
// all but their last byte, read back whole through every change, in the
// entry and in a copy that shares its block.
TEST(Entry, LongNamesReadBackWhole) {
    for (const std::size_t size : {254u, 255u, 256u, 300u, 70000u}) {
        SCOPED_TRACE(size);
        const std::string a = std::string(size - 1, 'n') + "a";
        const std::string b = std::string(size - 1, 'n') + "b";
        Entry set;
        set.set("title", "T");
        set.set(a, "va");
        set.set(b, "vb");
        Entry assigned;
        assigned.assignFields({{"title", "T"}, {a, "va"}, {b, "vb"}});
        for (Entry* e : {&set, &assigned}) {
            ASSERT_EQ(e->fields().size(), 3u);
            EXPECT_EQ(e->fields()[1].name, a);
            EXPECT_EQ(e->fields()[2].name, b);
            EXPECT_EQ(e->get(a), "va");
            EXPECT_EQ(e->get(b), "vb");
            EXPECT_FALSE(e->has(std::string(size - 1, 'n') + "c"));
            EXPECT_FALSE(e->has(std::string(size, 'n')));

            const Entry copy = *e;
            e->setAt(1, "changed");
            e->set(b, std::string(300, 'v'));
            EXPECT_EQ(e->fields()[1].name, a);
            EXPECT_EQ(e->get(a), "changed");
            EXPECT_EQ(e->fields()[2].name, b);
            EXPECT_EQ(e->get(b), std::string(300, 'v'));
            e->unset(a);
            ASSERT_EQ(e->fields().size(), 2u);
            EXPECT_EQ(e->fields()[1].name, b);
            EXPECT_FALSE(e->has(a));
            e->append(a, "again");
            EXPECT_EQ(e->fields()[2].name, a);
            EXPECT_EQ(e->get(a), "again");

            EXPECT_EQ(copy.get(a), "va");
            EXPECT_EQ(copy.fields()[2].name, b);
            EXPECT_EQ(copy.get(b), "vb");
        }
    }
}

// Memory a loaded shelf takes per entry and per field (a million entries
// of about seven fields each).
TEST(Entry, EntriesAndFieldSlotsStaySmall) {
    EXPECT_LE(sizeof(Entry::Slot), 12u);
    EXPECT_LE(sizeof(Entry), 216u);
}

// The BibTeX reader lays names out as an entry's own block does: a long
// name given twice is one field holding the later value.
TEST(Entry, LongNamesFromBibTeX) {
    const std::string a(300, 'n'), b = std::string(299, 'n') + "b";
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string err;
    ASSERT_TRUE(zemlo::bib::parse("@misc{k, " + a + " = {first}, title = {T}, " + b + " = {B}, " + a + " = {second}}",
                                  entries, warnings, err))
        << err;
    ASSERT_EQ(entries.size(), 1u);
    const Entry& e = entries[0];
    ASSERT_EQ(e.fields().size(), 3u);
    EXPECT_EQ(e.fields()[0].name, a);
    EXPECT_EQ(e.fields()[0].value, "second");
    EXPECT_EQ(e.fields()[2].name, b);
    EXPECT_EQ(e.get(b), "B");
    EXPECT_EQ(e.get("title"), "T");
}
