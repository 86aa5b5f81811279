// Field access and the derived year and venue of a reference.
#include <gtest/gtest.h>

#include <regex>

#include "bib/entry.h"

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
