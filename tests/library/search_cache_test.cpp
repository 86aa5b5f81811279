// The texts a selection keeps per entry (search text, sort keys) must never
// go stale: after every kind of edit, a shelf that has selected before gives
// exactly the rows that a shelf deriving everything afresh gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/shelf.h"

using zemlo::Entry;
using zemlo::Query;
using zemlo::Shelf;
using zemlo::Sort;

namespace {

const Sort kSorts[] = {Sort::Added, Sort::Author, Sort::Year, Sort::Title, Sort::Venue};

// Queries touching every part of the search text, and the filters.
std::vector<Query> queries() {
    std::vector<Query> out;
    for (const char* text : {"", "graph", "m\xc3\xbcller", "smith deep", "acta", "notes", "spectra",
                             "inproceedings", "1999", "ml", "k1", "zz"})
        out.push_back(Query{text, {}, "", false, false, false});
    out.push_back(Query{"", {"ml"}, "", true, false, false});
    out.push_back(Query{"graph", {}, "", false, true, false});
    return out;
}

// A shelf with author and editor names in LaTeX, years and dates, every
// kind of venue, tags, papers, notes and plenty of equal sort keys.
Shelf fixture() {
    const char* const surnames[] = {"M{\\\"u}ller", "Smith", "{\\AA}ngstr{\\\"o}m", "van der Berg", "Smith"};
    const char* const venues[] = {"journal", "booktitle", "publisher", "howpublished", "school"};
    const char* const titles[] = {"Deep graph models", "{\\\"U}ber Graphen", "Light", "deep Graph Models"};
    Shelf s;
    for (int i = 0; i < 30; ++i) {
        Entry e;
        e.key = "k";
        e.key += std::to_string(i);
        e.type = i % 4 ? "article" : "inproceedings";
        e.added = "2024-0" + std::to_string(1 + i % 3) + "-10";
        e.set(i % 7 == 3 ? "editor" : "author", std::string(surnames[i % 5]) + ", Anna");
        if (i % 6 == 5)
            e.set("date", "1999-04");
        else if (i % 6 != 4)
            e.set("year", std::to_string(1995 + i % 5));
        e.set("title", titles[i % 4]);
        e.set(venues[i % 5], i % 2 ? "Acta" : "Annalen");
        if (i % 3 == 0) e.tags = {"ml"};
        if (i % 4 == 1) e.docs = {"Spectra-" + std::to_string(i) + ".pdf"};
        if (i % 5 == 2) e.note = "reading notes";
        e.read = i % 2 == 0;
        s.add(e);
    }
    return s;
}

// The same entries and collections in a shelf that has derived nothing yet.
Shelf fresh(const Shelf& s) {
    Shelf f;
    f.entries = s.entries;
    f.collections = s.collections;
    f.reindex();
    return f;
}

void selectEverything(const Shelf& s) {
    for (const Query& q : queries())
        for (Sort sort : kSorts) s.select(q, sort, false);
}

void expectSameAsFresh(const Shelf& s, const std::string& what, Shelf::Edits edits = Shelf::Edits::anywhere) {
    const Shelf f = fresh(s);
    for (const Query& q : queries())
        for (Sort sort : kSorts)
            for (bool reverse : {false, true})
                ASSERT_EQ(s.select(q, sort, reverse, nullptr, edits), f.select(q, sort, reverse))
                    << what << ": query '" << q.text << "', sort " << int(sort) << (reverse ? " reversed" : "");
    Shelf::TagCounts counted;
    Shelf::Tally tally;
    s.select(Query{}, Sort::Added, false, &counted, edits, &tally);
    EXPECT_EQ(counted, f.tagCounts()) << what << ": tag counts";
    int32_t unread = 0, noPaper = 0;
    for (const Entry& e : s.entries) {
        unread += !e.read;
        noPaper += e.docs.empty();
    }
    EXPECT_EQ(tally.unread, unread) << what << ": unread";
    EXPECT_EQ(tally.noPaper, noPaper) << what << ": without paper";
}

struct Edit {
    const char* what;
    std::function<void(Shelf&)> apply;
};

TEST(SearchCache, EveryEditIsSeenBySelect) {
    const Edit edits[] = {
        {"same-length title edit in place",
         [](Shelf& s) {
             Entry* e = s.find("k4");
             std::string value(e->fields()[2].value);
             value[0] = 'Z';
             e->setAt(2, value);
         }},
        {"title set", [](Shelf& s) { s.find("k5")->set("title", "Aardvark graphs"); }},
        {"first author changed", [](Shelf& s) { s.find("k6")->set("author", "Zeta, Bo and Smith, Anna"); }},
        {"editor of an entry without author", [](Shelf& s) { s.find("k3")->set("editor", "Abel, Ann"); }},
        {"author added before editor", [](Shelf& s) { s.find("k3")->set("author", "Zorn, Max"); }},
        {"year changed", [](Shelf& s) { s.find("k7")->set("year", "2021"); }},
        {"date of an entry without year", [](Shelf& s) { s.find("k4")->set("date", "1980-01-01"); }},
        {"journal removed, other venue shows", [](Shelf& s) { s.find("k0")->unset("journal"); }},
        {"late venue field", [](Shelf& s) { s.find("k8")->set("institution", "Aaa Institute"); }},
        {"note", [](Shelf& s) { s.find("k9")->note = "graph notes"; }},
        {"tag", [](Shelf& s) { s.find("k10")->tags.push_back("zz"); }},
        {"paper", [](Shelf& s) { s.find("k11")->docs.push_back("zz.pdf"); }},
        {"type", [](Shelf& s) { s.find("k12")->type = "inproceedings"; }},
        {"added date", [](Shelf& s) { s.find("k13")->added = "2000-01-01"; }},
        {"read mark", [](Shelf& s) { s.find("k14")->read = !s.find("k14")->read; }},
        {"rekey", [](Shelf& s) { s.rekey("k15", "a0"); }},
        {"erase one in the middle", [](Shelf& s) { s.erase("k2"); }},
        {"erase several", [](Shelf& s) {
             s.erase("k1");
             s.erase("k16");
             s.erase("k17");
         }},
        {"add", [](Shelf& s) { s.add(s.entries[3]); }},
        {"merge", [](Shelf& s) {
             Entry e;
             e.key = "k20";
             e.set("journal", "Merged Journal");
             s.merge({e}, true);
         }},
        {"order reversed", [](Shelf& s) {
             std::reverse(s.entries.begin(), s.entries.end());
             s.reindex();
         }},
        {"two entries swapped", [](Shelf& s) {
             std::swap(s.entries[0], s.entries[1]);
             s.reindex();
         }},
        {"parse of older text", [](Shelf& s) {
             std::string err;
             ASSERT_TRUE(s.parse(fixture().serialize(), err)) << err;
         }},
        {"cleared", [](Shelf& s) { s.clear(); }},
    };
    Shelf s = fixture();
    expectSameAsFresh(s, "untouched");
    for (const Edit& edit : edits) {
        selectEverything(s);
        edit.apply(s);
        expectSameAsFresh(s, edit.what);
    }
}

// A select told that entries change only through the shelf's operations
// and recordings looks only at what those noted: every recorded change,
// undone and redone, and every operation outside a recording, must still
// give what a shelf deriving everything afresh gives, in every order kept.
TEST(SearchCache, NotedSelectSeesRecordedChangesBothWaysAndOperationsOutsideThem) {
    const Edit edits[] = {
        {"title set", [](Shelf& s) { s.find("k5")->set("title", "Aardvark graphs"); }},
        {"first author changed", [](Shelf& s) { s.find("k6")->set("author", "Zeta, Bo and Smith, Anna"); }},
        {"tag and read mark", [](Shelf& s) {
             s.find("k10")->tags.push_back("zz");
             s.find("k14")->read = !s.find("k14")->read;
         }},
        {"rekey", [](Shelf& s) { s.rekey("k15", "a0"); }},
        {"erase the first", [](Shelf& s) { s.erase(s.entries.front().key); }},
        {"erase several and edit one after them", [](Shelf& s) {
             s.erase(std::vector<std::string>{"k1", "k16", "k17"});
             s.find("k20")->set("year", "1890");
         }},
        {"add two", [](Shelf& s) {
             s.add(s.entries[3]);
             s.add(s.entries[0]);
         }},
        {"erase one, add one, edit one", [](Shelf& s) {
             s.erase("k8");
             s.add(s.entries[5]);
             s.find("k9")->set("title", "Aaa first");
         }},
        {"add two, erase one of them and two before them", [](Shelf& s) {
             s.add(s.entries[2]);
             const std::string added = s.add(s.entries[4]);
             s.erase(std::vector<std::string>{added, "k3", "m50"});
             s.find("k11")->set("title", "Aab between");
         }},
        {"merge", [](Shelf& s) {
             Entry e;
             e.key = "k21";
             e.set("journal", "Merged Journal");
             Entry n;
             n.key = "fresh";
             n.set("title", "Zz merged in");
             s.merge({e, n}, true);
         }},
        {"every key", [](Shelf& s) { s.rebuildKeys(); }},
    };
    const auto noted = Shelf::Edits::noted;
    // Enough entries that a few changed ones are put into the kept order one
    // by one, and many merged in.
    Shelf s = fixture();
    for (int i = 0; i < 100; ++i) {
        Entry e = s.entries[std::size_t(i) % 30];
        e.key = "m" + std::to_string(i);
        s.add(e);
    }
    expectSameAsFresh(s, "untouched", noted);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const std::string before = s.serialize();
        s.record();
        edit.apply(s);
        const zemlo::ShelfChange change = s.recorded();
        const std::string after = s.serialize();
        // Every key is found where its entry is.
        auto expectIndexed = [&s](const char* what) {
            ASSERT_EQ(s.index.size(), s.entries.size()) << what;
            for (std::size_t p = 0; p < s.entries.size(); ++p)
                ASSERT_EQ(s.indexOf(s.entries[p].key), p) << what << ": " << s.entries[p].key;
        };
        expectSameAsFresh(s, "done", noted);
        expectIndexed("done");
        ASSERT_TRUE(s.apply(change, true));
        ASSERT_EQ(s.serialize(), before);
        expectSameAsFresh(s, "undone", noted);
        expectIndexed("undone");
        ASSERT_TRUE(s.apply(change, false));
        ASSERT_EQ(s.serialize(), after);
        expectSameAsFresh(s, "redone", noted);
        expectIndexed("redone");
        // The same kind of edit again, outside any recording.
        edit.apply(s);
        expectSameAsFresh(s, "outside a recording", noted);
    }
    // A select while a change is being recorded sees that change so far,
    // and the change once ended.
    s.record();
    s.find(s.entries[5].key)->set("title", "Aaa while recording");
    expectSameAsFresh(s, "while recording", noted);
    s.erase(s.entries[2].key);
    const zemlo::ShelfChange change = s.recorded();
    expectSameAsFresh(s, "recorded after a select", noted);
    ASSERT_TRUE(s.apply(change, true));
    expectSameAsFresh(s, "undone after a select while recording", noted);
}

// Once the whole shelf has been sorted, selections filter the kept order;
// they must give what sorting afresh gives, and an edit that moves an entry
// in the order must be seen.
TEST(SearchCache, KeptOrderGivesTheSameRows) {
    for (Sort sort : kSorts) {
        for (bool reverse : {false, true}) {
            Shelf s = fixture();
            s.select(Query{}, sort, reverse);
            for (const Query& q : queries())
                ASSERT_EQ(s.select(q, sort, reverse), fresh(s).select(q, sort, reverse))
                    << "query '" << q.text << "', sort " << int(sort) << (reverse ? " reversed" : "");
            s.select(Query{}, sort, reverse);
            Entry* e = s.find("k9");
            e->set("title", "Aaa first");
            e->set("author", "Aaa, Bo");
            e->set("year", "1900");
            e->set("journal", "Aaa");
            e->added = "1900-01-01";
            for (const Query& q : queries())
                ASSERT_EQ(s.select(q, sort, reverse), fresh(s).select(q, sort, reverse))
                    << "after edit: query '" << q.text << "', sort " << int(sort);
        }
    }
}

// An entry erased and put back (undo of a delete) must not pick up texts
// that were moved away from its old place.
TEST(SearchCache, EraseThenRestoreThenEdit) {
    Shelf s = fixture();
    const std::string before = s.serialize();
    selectEverything(s);
    s.erase("k3");
    selectEverything(s);
    std::string err;
    ASSERT_TRUE(s.parse(before, err)) << err;
    expectSameAsFresh(s, "restored");
    s.find("k3")->set("title", "Graph restored");
    expectSameAsFresh(s, "restored and edited");
    const std::vector<std::size_t> rows = s.select(Query{"restored", {}, "", false, false, false}, Sort::Added, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(s.entries[rows[0]].key, "k3");
}

// Typing into the search bar narrows the words one character at a time, and
// select then searches only the entries that held the last words. Edits
// made between two characters (to the texts, the read mark the filter looks
// at, tags, the order) must still be seen.
TEST(SearchCache, NarrowingSearchesSeeEveryEdit) {
    const Edit edits[] = {
        {"nothing", [](Shelf&) {}},
        {"entry gains the words", [](Shelf& s) { s.find("k2")->set("title", "Deep graph smith acta"); }},
        {"entry loses the words", [](Shelf& s) { s.find("k0")->set("title", "Nothing here"); }},
        {"read mark", [](Shelf& s) { s.find("k1")->read = !s.find("k1")->read; }},
        {"tag added", [](Shelf& s) { s.find("k5")->tags.push_back("ml"); }},
        {"erase", [](Shelf& s) { s.erase("k4"); }},
        {"add", [](Shelf& s) {
             Entry e = s.entries[0];
             e.key = "new";
             e.set("title", "deep graph news");
             s.add(e);
         }},
        {"swap", [](Shelf& s) {
             std::swap(s.entries[2], s.entries[7]);
             s.reindex();
         }},
    };
    const std::string typed = "deep graph";
    // Told of edits (noted), select skips the fingerprints as well; the
    // edits then go through a recording, and the swap, which bypasses the
    // shelf's operations, is left out.
    for (const Shelf::Edits mode : {Shelf::Edits::anywhere, Shelf::Edits::noted}) {
        const bool noted = mode == Shelf::Edits::noted;
        for (const Edit& edit : edits) {
            if (noted && std::string(edit.what) == "swap") continue;
            for (bool unreadOnly : {false, true}) {
                Shelf s = fixture();
                for (std::size_t n = 0; n <= typed.size(); ++n) {
                    Query q{typed.substr(0, n), {}, "", unreadOnly, false, false};
                    if (n == 6) {
                        if (noted) s.record();
                        edit.apply(s);
                        if (noted) s.recorded();
                    }
                    if (n == 8) q.tags = {"ml"};
                    ASSERT_EQ(s.select(q, Sort::Title, false, nullptr, mode), fresh(s).select(q, Sort::Title, false))
                        << edit.what << ": typed '" << q.text << "'" << (unreadOnly ? ", unread only" : "")
                        << (noted ? ", noted" : "");
                }
            }
        }
    }
}

// The window keeps its search and filters while edit steps come and go, so
// select keeps each entry's verdict and the tag counts and tally through
// the noted edits and looks again only at the entries that came or changed.
// Edits that turn verdicts and counts either way, done, undone and redone
// under one unchanged query, must give the rows and counts of a shelf
// selecting afresh.
TEST(SearchCache, UnchangedQueryAcrossEditStepsGivesFreshRowsAndCounts) {
    const Edit edits[] = {
        {"entry gains the words", [](Shelf& s) { s.find("k2")->set("title", "Deep graph acta"); }},
        {"entry loses the words", [](Shelf& s) { s.find("k0")->set("title", "Nothing here"); }},
        {"read mark and tags", [](Shelf& s) {
             s.find("k1")->read = !s.find("k1")->read;
             s.find("k5")->tags.push_back("ml");
             s.find("k6")->tags.clear();
         }},
        {"paper dropped", [](Shelf& s) { s.find("k9")->docs.clear(); }},
        {"erase hits and others", [](Shelf& s) { s.erase(std::vector<std::string>{"k0", "k3", "k4", "k29"}); }},
        {"add a hit and a miss, edit one", [](Shelf& s) {
             Entry e = s.entries[0];
             e.key = "new";
             e.set("title", "deep graph news");
             e.tags = {"ml", "fresh"};
             e.read = false;
             s.add(e);
             e.key = "other";
             e.set("title", "Nothing");
             s.add(e);
             s.find("k12")->set("title", "Graph again");
         }},
    };
    const Query kQueries[] = {
        {"", {}, "", false, false, false},
        {"graph", {}, "", false, false, false},
        {"deep graph", {}, "", true, false, false},
        {"", {"ml"}, "", false, false, false},
        {"acta", {}, "", false, true, false},
        {"", {}, "", false, false, true},
    };
    const auto noted = Shelf::Edits::noted;
    for (const Query& q : kQueries) {
        for (Sort sort : {Sort::Added, Sort::Title}) {
            Shelf s = fixture();
            auto expectFresh = [&](const std::string& what) {
                const Shelf f = fresh(s);
                Shelf::TagCounts tags, freshTags;
                Shelf::Tally tally, freshTally;
                ASSERT_EQ(s.select(q, sort, false, &tags, noted, &tally),
                          f.select(q, sort, false, &freshTags, Shelf::Edits::anywhere, &freshTally))
                    << what << ", query '" << q.text << "', sort " << int(sort);
                EXPECT_EQ(tags, freshTags) << what << ", query '" << q.text << "'";
                EXPECT_EQ(tags, f.tagCounts()) << what << ", query '" << q.text << "'";
                EXPECT_EQ(tally.unread, freshTally.unread) << what << ", query '" << q.text << "'";
                EXPECT_EQ(tally.noPaper, freshTally.noPaper) << what << ", query '" << q.text << "'";
            };
            expectFresh("untouched");
            for (const Edit& edit : edits) {
                s.record();
                edit.apply(s);
                const zemlo::ShelfChange change = s.recorded();
                expectFresh(std::string(edit.what) + ", done");
                ASSERT_TRUE(s.apply(change, true));
                expectFresh(std::string(edit.what) + ", undone");
                ASSERT_TRUE(s.apply(change, false));
                expectFresh(std::string(edit.what) + ", redone");
                // Two steps before the next select.
                ASSERT_TRUE(s.apply(change, true));
                ASSERT_TRUE(s.apply(change, false));
                expectFresh(std::string(edit.what) + ", undone and redone unseen");
            }
        }
    }
}

// Search texts made again go to the end of one buffer, which is written
// afresh once mostly stale: rows stay right across many rewrites, also of
// entries that move or go.
TEST(SearchCache, SearchTextsStayRightWhenRewrittenManyTimes) {
    for (const Shelf::Edits mode : {Shelf::Edits::anywhere, Shelf::Edits::noted}) {
        Shelf s = fixture();
        for (int round = 0; round < 120; ++round) {
            const std::string key = "k" + std::to_string(round % 7);
            s.record();
            s.find(key)->set("title", "graph round " + std::to_string(round) + std::string(std::size_t(round % 40), 'x'));
            if (round % 30 == 29) s.erase(s.entries[10].key);
            s.recorded();
            const Query q{round % 2 ? "graph" : "round " + std::to_string(round), {}, "", false, false, false};
            ASSERT_EQ(s.select(q, Sort::Title, false, nullptr, mode), fresh(s).select(q, Sort::Title, false))
                << "round " << round << (mode == Shelf::Edits::noted ? ", noted" : "");
        }
        expectSameAsFresh(s, "after many rewrites", mode);
    }
}

// The search in select takes many places at once; it must find exactly
// what a plain substring search (Shelf::matches) finds, at every position
// and length, in texts made of a few letters so near misses abound.
TEST(SearchCache, SelectFindsExactlyWhatMatchesFinds) {
    Shelf s;
    uint32_t seed = 1;
    auto letters = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            out += "abc"[(seed >> 16) % 3];
        }
        return out;
    };
    for (int i = 0; i < 200; ++i) {
        Entry e;
        e.key = "k" + std::to_string(i);
        e.set("title", letters(std::size_t(i % 70)));
        s.add(e);
    }
    for (int round = 0; round < 300; ++round) {
        const Query q{letters(1 + round % 9) + (round % 4 == 0 ? " " + letters(2) : ""), {}, "", false, false, false};
        std::vector<std::size_t> want;
        for (std::size_t i = 0; i < s.entries.size(); ++i)
            if (s.matches(s.entries[i], q)) want.push_back(i);
        std::vector<std::size_t> got = s.select(q, Sort::Added, false);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << "'" << q.text << "'";
    }
}

// A copy carries the texts along but each shelf keeps its own.
TEST(SearchCache, CopiesAreIndependent) {
    Shelf a = fixture();
    selectEverything(a);
    Shelf b = a;
    b.find("k0")->set("title", "Only in the copy");
    const Query q{"copy", {}, "", false, false, false};
    EXPECT_TRUE(a.select(q, Sort::Title, false).empty());
    EXPECT_EQ(b.select(q, Sort::Title, false).size(), 1u);
    expectSameAsFresh(a, "original");
    expectSameAsFresh(b, "copy");
}

}  // namespace
