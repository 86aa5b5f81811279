// The text index: storing and finding pages, lasting between openings,
// replacing files that are not ours, and typed queries that are never a
// syntax error.
#include <memory>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fulltext/ftsquery.h"
#include "fulltext/index.h"
#include "fulltext/ranking.h"
#include "support/testutil.h"

using zemlo::fulltext::ftsQuery;
using zemlo::fulltext::TextIndex;


namespace {

// The paper's id, -1 when the index does not know it; a failing look-up
// fails the test.
int64_t idOf(TextIndex& index, const std::string& hash, std::string* reason = nullptr) {
    // Starts at -1 so the value returned stays defined even if find does not write it. EXPECT
    // rather than ASSERT is used because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    int64_t id = -1;
    std::string err;
    EXPECT_TRUE(index.find(hash, id, err, reason)) << hash << ": " << err;
    return id;
}

// Every test gets a fresh temporary directory holding an index with three papers. aaaa has three
// pages, the second of them empty; bbbb has one page; cccc is stored without text, with the reason
// "encrypted".
class Index : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(index.open(path, err)) << err;
        // Pages are numbered by position from 1, and the empty string still takes page 2. So
        // "kernels" and "deep" land on page 3, as the {a, 3} expectations below show.
        ASSERT_TRUE(index.put("aaaa", {"Graph neural networks on molecules", "", "a survey of deep graph kernels"}, err))
            << err;
        ASSERT_TRUE(index.put("bbbb", {"Protein folding with deep networks"}, err)) << err;
        ASSERT_TRUE(index.putNotIndexed("cccc", "encrypted", err)) << err;
    }
    // Passes the typed text through ftsQuery, as user input would go. It keeps only (paper, page)
    // pairs and sorts them, so the comparisons ignore rank order.
    std::vector<std::pair<int64_t, int>> hits(const std::string& typed) {
        std::vector<TextIndex::Hit> found;
        std::string err;
        EXPECT_TRUE(index.search(ftsQuery(typed), found, err)) << typed << ": " << err;
        std::vector<std::pair<int64_t, int>> out;
        for (const auto& h : found) out.push_back({h.paper, h.page});
        std::sort(out.begin(), out.end());
        return out;
    }
    testutil::TempDir dir;
    std::string path = dir / "cache/zemlo-cite/fulltext.db";
    TextIndex index;
};

TEST_F(Index, FindsPagesByWordsPhrasesAndPrefixes) {
    // The ids are read back because put does not return them.
    const int64_t a = idOf(index, "aaaa"), b = idOf(index, "bbbb");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    using Hits = std::vector<std::pair<int64_t, int>>;
    // "deep" is on aaaa's third page and bbbb's only page. aaaa's first page lacks it, so it is
    // not listed.
    EXPECT_EQ(hits("deep"), (Hits{{a, 3}, {b, 1}}));
    // Matching ignores case, and all terms must be on the same page. aaaa's page 1 has "graph" but
    // not "deep", so only page 3 is left.
    EXPECT_EQ(hits("DEEP graph"), (Hits{{a, 3}}));
    // A quoted phrase needs its words next to each other and in order, so the reversed phrase on
    // the next line finds nothing.
    EXPECT_EQ(hits("\"graph neural\""), (Hits{{a, 1}}));
    EXPECT_EQ(hits("\"neural graph\""), Hits{});
    // The trailing * makes a prefix match on "molecules". The bare "mole" finds nothing, because
    // it must match a whole word.
    EXPECT_EQ(hits("mole*"), (Hits{{a, 1}}));
    EXPECT_EQ(hits("mole"), Hits{});
    // "netw*" matches "networks" in both papers, but "protein" narrows the result to bbbb's page.
    EXPECT_EQ(hits("netw* protein"), (Hits{{b, 1}}));
}

TEST_F(Index, PassageMarksTheMatchedWords) {
    std::vector<TextIndex::Hit> found;
    std::string err;
    ASSERT_TRUE(index.search(ftsQuery("kernels"), found, err));
    ASSERT_EQ(found.size(), 1u);
    // passage is given the hit's row, not its paper and page. It wraps each matched word in the
    // given open and close marks; here the rest of the short page comes back unchanged.
    EXPECT_EQ(index.passage(ftsQuery("kernels"), found[0].row, "[", "]"), "a survey of deep graph [kernels]");
}

TEST_F(Index, KnowsPapersWithoutTextAndTheirReason) {
    // reason is preset to "x" so the test shows find overwrites it: with the stored reason for
    // cccc, and with "" for an indexed paper.
    std::string reason = "x";
    EXPECT_GE(idOf(index, "cccc", &reason), 0);
    EXPECT_EQ(reason, "encrypted");
    // An unknown hash is not an error. find succeeds and gives -1; otherwise idOf would fail the
    // test.
    EXPECT_EQ(idOf(index, "dddd"), -1);
    reason = "x";
    idOf(index, "aaaa", &reason);
    EXPECT_EQ(reason, "");
}

TEST_F(Index, PutReplacesAndForgetRemoves) {
    std::string err;
    // put on a known hash replaces all of that paper's pages, not just the first.
    ASSERT_TRUE(index.put("aaaa", {"entirely different words"}, err));
    EXPECT_TRUE(hits("graph").empty());
    EXPECT_EQ(hits("different").size(), 1u);
    // After forget the hash is unknown and its words are gone, while bbbb's page is still found.
    ASSERT_TRUE(index.forget("aaaa", err));
    EXPECT_EQ(idOf(index, "aaaa"), -1);
    EXPECT_TRUE(hits("different").empty());
    EXPECT_EQ(hits("protein").size(), 1u);
}

TEST_F(Index, LastsBetweenOpenings) {
    // A second TextIndex on the same file, opened while the first is still open, sees the same ids
    // and pages.
    TextIndex again;
    std::string err;
    ASSERT_TRUE(again.open(path, err)) << err;
    EXPECT_EQ(idOf(again, "bbbb"), idOf(index, "bbbb"));
    std::vector<TextIndex::Hit> found;
    ASSERT_TRUE(again.search(ftsQuery("folding"), found, err));
    EXPECT_EQ(found.size(), 1u);
}

// Each round puts one kind of foreign file at other.db. open must still succeed, drop the old
// paper "ffff", and leave an index that takes a new paper and finds it.
TEST_F(Index, FilesThatAreNotOursAreReplaced) {
    const char* kForeign[] = {
        "random bytes",
        "sqlite3:CREATE TABLE papers(x); INSERT INTO papers VALUES (1);",
        "sqlite3:PRAGMA application_id = 1;",
        "version",
        "damaged",
    };
    for (const char* how : kForeign) {
        std::string what = how;
        std::string file = dir / "other.db";
        // Removes the previous round's file, so each round starts from nothing.
        std::remove(file.c_str());
        if (what == "random bytes") {
            std::string noise;
            // 9000 bytes of a repeating pattern, which do not begin like a SQLite file.
            for (int i = 0; i < 9000; ++i) noise += static_cast<char>(i * 31 % 256);
            testutil::writeFile(file, noise);
        } else if (what.rfind("sqlite3:", 0) == 0) {
            // Rounds that need the sqlite3 tool are skipped when it is missing. substr(8) drops
            // the "sqlite3:" prefix and runs the rest as SQL. The result is a real SQLite file
            // with another table named papers, or with application_id set to 1.
            if (!testutil::haveTool("sqlite3")) continue;
            ASSERT_EQ(testutil::run({"sqlite3", file, what.substr(8)}).code, 0);
        } else {
            {
                // These rounds start from a real index holding "ffff". made goes out of scope
                // before the file is changed.
                TextIndex made;
                std::string err;
                ASSERT_TRUE(made.open(file, err));
                ASSERT_TRUE(made.put("ffff", {"first page of a paper"}, err));
            }
            if (what == "version") {
                ASSERT_EQ(testutil::run({"sqlite3", file, "PRAGMA user_version = 99;"}).code, 0);
            } else {  // overwrite the middle of the file
                std::string bytes = testutil::readFile(file);
                // Every byte from a quarter of the way in to the end becomes 0x5a, and the start
                // is kept. For example, a 16384-byte file keeps its first 4096 bytes, so it still
                // begins like a database.
                for (size_t i = bytes.size() / 4; i < bytes.size(); ++i) bytes[i] = '\x5a';
                testutil::writeFile(file, bytes);
            }
        }
        TextIndex opened;
        std::string err;
        // The message names the round, since one loop covers five cases.
        ASSERT_TRUE(opened.open(file, err)) << how << ": " << err;
        EXPECT_EQ(idOf(opened, "ffff"), -1) << how;
        ASSERT_TRUE(opened.put("gggg", {"fresh"}, err)) << how << ": " << err;
        std::vector<TextIndex::Hit> found;
        ASSERT_TRUE(opened.search(ftsQuery("fresh"), found, err)) << how;
        EXPECT_EQ(found.size(), 1u) << how;
    }
}

TEST_F(Index, TypedTextIsNeverASyntaxError) {
    // The strings include unmatched quotes, operator words, parentheses, stars, column syntax,
    // invalid UTF-8 and an SQL-looking string. After ftsQuery, every one of them must search
    // without error.
    const char* kTyped[] = {"\"", "\"\"", "AND", "OR", "NOT deep", "deep OR", "(", ")", "*", "**", "deep*graph",
                            "NEAR(deep graph)", "text:deep", "^deep", "-deep", "+", "'", "a\"b", "'; DROP TABLE papers; --",
                            "{text}: deep", "deep \"unfinished phrase", "\xff\xfe", "ünïcödé*"};
    for (const char* typed : kTyped) {
        std::vector<TextIndex::Hit> found;
        std::string err;
        EXPECT_TRUE(index.search(ftsQuery(typed), found, err)) << typed << ": " << err;
    }
    EXPECT_EQ(hits("NOT deep").size(), 0u);  // "not" is a word here, and no page has it with deep
    // The index still holds aaaa after all of those searches.
    EXPECT_GE(idOf(index, "aaaa"), 0);
}

TEST(FtsQuery, QuotesEveryTermAndDropsThoseWithoutWords) {
    // The last two string_views are given explicit lengths so the embedded NUL is kept:
    // "deep\0graph\x01x" is 4+1+5+1+1 = 12 bytes. A NUL or control character splits terms, and
    // inside a phrase it becomes a space. A stray quote also splits terms, and an open phrase is
    // closed. "OR" comes back quoted, as a word; the hyphenated term stays whole.
    const struct {
        std::string_view typed;
        const char* query;
    } kCases[] = {
        {"deep graph", "\"deep\" \"graph\""},
        {"  deep\tgraph  ", "\"deep\" \"graph\""},
        {"\"graph neural\" net*", "\"graph neural\" \"net\" *"},
        {"a\"b", "\"a\" \"b\""},
        {"\"open phrase", "\"open phrase\""},
        {"-- * \"\" ()", ""},
        {"OR", "\"OR\""},
        {"state-of-the-art", "\"state-of-the-art\""},
        {"", ""},
        {std::string_view("deep\0graph\x01x", 12), "\"deep\" \"graph\" \"x\""},
        {std::string_view("\"a\0b\"", 5), "\"a b\""},
    };
    for (const auto& c : kCases) EXPECT_EQ(ftsQuery(c.typed), c.query) << c.typed;
}

}  // namespace

namespace {

// The ranking of fulltext/ranking.h, on a connection of its own, against
// FTS5's own bm25() on the same pages: the same pages, in the same order,
// with the same scores. `check` also says whether the ranking took the
// query itself rather than leaving it to bm25().
class Ranking : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(index.open(path, err)) << err;
    }
    void check(const std::string& typed) { checkQuery(ftsQuery(typed), typed); }
    // Opens its own raw connection to the same file. The unique_ptr closes it even when an ASSERT
    // returns early. ready() must hold before rank is called. The sizes are checked first so that
    // plain[i], ranked[i] and viaIndex[i] are in bounds. There is no sorting: entry i of each list
    // must match. EXPECT_DOUBLE_EQ allows only a few units of rounding difference.
    void checkQuery(const std::string& query, const std::string& typed) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        // sqlite3_close is the deleter, so the connection is released on every path out of
        // checkQuery.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
        zemlo::fulltext::PageRanking ranking(db.get());
        ASSERT_TRUE(ranking.ready());
        std::vector<TextIndex::Hit> ranked, plain, viaIndex;
        std::string err;
        ASSERT_TRUE(ranking.rank(query, ranked, err)) << typed << ": " << err;
        ASSERT_TRUE(index.searchBm25(query, plain, err)) << typed << ": " << err;
        ASSERT_TRUE(index.search(query, viaIndex, err)) << typed << ": " << err;
        ASSERT_EQ(ranked.size(), plain.size()) << typed;
        ASSERT_EQ(viaIndex.size(), plain.size()) << typed;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(ranked[i].row, plain[i].row) << typed;
            EXPECT_EQ(ranked[i].paper, plain[i].paper) << typed;
            EXPECT_EQ(ranked[i].page, plain[i].page) << typed;
            EXPECT_DOUBLE_EQ(ranked[i].rank, plain[i].rank) << typed << " row " << plain[i].row;
            EXPECT_EQ(viaIndex[i].row, plain[i].row) << typed;
            EXPECT_EQ(viaIndex[i].page, plain[i].page) << typed;
            EXPECT_DOUBLE_EQ(viaIndex[i].rank, plain[i].rank) << typed;
        }
    }
    testutil::TempDir dir;
    std::string path = dir / "fulltext.db";
    TextIndex index;
};

TEST_F(Ranking, AgreesWithFts5Bm25OnWordsPhrasesPrefixesAndMixed) {
    // The pages repeat words, repeat "the", share the net- prefix in several words, and use
    // accented letters. These give term frequencies and lengths that differ from page to page.
    const std::vector<std::vector<std::string>> kPapers = {
        {"graph neural networks on molecules; graph graph graph", "", "a survey of deep graph kernels and networks"},
        {"protein folding with deep networks, deep deep learning of the protein"},
        {"the the the the graph", "neural networks neural networks neural", "networking for networked networks"},
        {"Müller on straße and café networks", "state-of-the-art graph neural nets"},
        {"one word"},
    };
    std::string err;
    for (std::size_t i = 0; i < kPapers.size(); ++i)
        ASSERT_TRUE(index.put("p" + std::to_string(i), kPapers[i], err)) << err;
    ASSERT_TRUE(index.forget("p4", err)) << err;  // a removed page changes the page count and the average length

    // The list covers single words, a repeated word, phrases, prefixes, words on no page, and
    // other spellings of the accented words. Each is checked only for agreement, not for what it
    // finds.
    const char* kTyped[] = {
        "graph",          "networks",   "deep",           "the",          "graph networks",    "\"graph neural\"",
        "\"neural networks\" graph",      "net*",           "netw* graph",  "n*",                "\"graph neural\" net* deep",
        "mueller",        "muller cafe", "strasse",       "state-of-the-art", "zzz",             "graph zzz",
        "\"networks neural\"",           "ünïcödé*",       "word",         "graph graph",
    };
    for (const char* typed : kTyped) check(typed);
    std::vector<TextIndex::Hit> some;
    ASSERT_TRUE(index.search(ftsQuery("graph"), some, err));
    // Four pages: p0 pages 1 and 3, p2 page 1, p3 page 2. p1 has no "graph", and p4 was forgotten.
    EXPECT_EQ(some.size(), 4u);
}

// A phrase is asked for as its words and counted where they follow each
// other, reading FTS5's lists of offsets: long pages, whose offsets take
// several bytes, words on a page that are never the phrase, words inside a
// word of the phrase, and words that FTS5 drops from a phrase.
TEST_F(Ranking, AgreesWithFts5Bm25OnPhrasesOfWordsOnLongPages) {
    auto filler = [](int words) {
        std::string out;
        // Every seventh word is "graph". Among the rest, multiples of five are "neural" and the
        // others "lorem". So i = 14, 15 gives "graph neural", and i = 12 to 14 gives "lorem lorem
        // graph"; at i = 35 "graph" wins.
        for (int i = 0; i < words; ++i) out += (i % 7 == 0 ? "graph " : i % 5 == 0 ? "neural " : "lorem ");
        return out;
    };
    // q0's first page holds "graph neural" at its start, after 300 filler words, and near its end
    // after more than 20000. q3's first page has overlapping runs for "graph graph graph".
    const std::vector<std::vector<std::string>> kPapers = {
        {"graph neural " + filler(300) + "graph neural networks " + filler(20000) + " graph neural nets",
         filler(500) + " neural graph " + filler(200)},
        {"neural graph neural graph graph neural neural", "state of the art graph neural networks"},
        {"graph " + filler(140) + " neural", "state-of-the-art graph neural nets state of the art graph"},
        {"graph graph graph neural graph graph", "the the the state the"},
    };
    std::string err;
    for (std::size_t i = 0; i < kPapers.size(); ++i)
        ASSERT_TRUE(index.put("q" + std::to_string(i), kPapers[i], err)) << err;
    const char* kTyped[] = {
        "\"graph neural\"",       "\"neural graph\"",    "\"graph graph\"",         "\"graph graph graph\"",
        "\"graph neural networks\"", "\"lorem lorem graph\"", "\"state-of-the-art graph\"", "\"state of the art\"",
        "\"graph neural\" lorem", "\"graph neural\" \"neural graph\"", "\"graph neural\" net*", "\"graph € neural\"",
        "\"graph - neural\"",      "\"the the\"",          "\"neural zzz\"",           "\"Graph  NEURAL\"",
    };
    for (const char* typed : kTyped) check(typed);
    // Not made by ftsQuery, but taken: a phrase whose last word is a prefix.
    checkQuery("\"graph neu\" *", "graph neu*");
    // The prefix mark follows a multi-word phrase that is then followed by another phrase. The
    // second argument only labels the failure messages.
    checkQuery("\"state of the\" * \"graph\"", "state of the* graph");
}

// The figures the ranking keeps are read again after another connection
// adds a paper: the scores still agree, and they did change.
TEST_F(Ranking, FollowsWritesOfOtherConnections) {
    std::string err;
    // writer is a second TextIndex on the same file. The fixture's index only reads, so it must
    // notice what writer adds.
    TextIndex writer;
    ASSERT_TRUE(writer.open(path, err)) << err;
    ASSERT_TRUE(writer.put("a", {"deep graph", "graph graph kernels"}, err)) << err;
    std::vector<TextIndex::Hit> before, after;
    ASSERT_TRUE(index.search(ftsQuery("graph deep"), before, err)) << err;
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(writer.put("b", {"deep deep deep graph with many more words on the page"}, err)) << err;
    ASSERT_TRUE(index.search(ftsQuery("graph deep"), after, err)) << err;
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0].rank, before[0].rank) << "the second paper changes the first page's score";
    check("graph deep");

    // A phrase before and after pages holding it come and go.
    std::vector<TextIndex::Hit> phrase;
    ASSERT_TRUE(index.search(ftsQuery("\"deep graph\" kernels"), phrase, err)) << err;
    // Paper a has "deep graph" on page 1 and "kernels" only on page 2. Terms must share a page, so
    // nothing is found.
    ASSERT_EQ(phrase.size(), 0u);
    ASSERT_TRUE(writer.put("c", {"deep graph kernels, deep graph", "kernels of deep graph deep graph"}, err)) << err;
    ASSERT_TRUE(index.search(ftsQuery("\"deep graph\" kernels"), phrase, err)) << err;
    // Each of c's two pages holds both the phrase and "kernels".
    EXPECT_EQ(phrase.size(), 2u);
    check("\"deep graph\" kernels");
    check("\"deep graph\"");
    ASSERT_TRUE(writer.forget("a", err)) << err;
    // With a forgotten and b now reading "graph deep", the phrase is still on c's two pages only.
    ASSERT_TRUE(writer.put("b", {"graph deep"}, err)) << err;
    ASSERT_TRUE(index.search(ftsQuery("\"deep graph\""), phrase, err)) << err;
    EXPECT_EQ(phrase.size(), 2u);
    check("\"deep graph\"");
    check("\"deep graph\" kernels");
}

TEST(SplitPhrases, TakesTheQueriesFtsQueryMakes) {
    using zemlo::fulltext::splitPhrases;
    std::vector<std::string> phrases;
    // Each quoted phrase becomes its own string, and a prefix star stays with its phrase.
    ASSERT_TRUE(splitPhrases(ftsQuery("deep \"graph neural\" net* a\"\"b"), phrases));
    EXPECT_EQ(phrases, (std::vector<std::string>{"\"deep\"", "\"graph neural\"", "\"net\" *", "\"a\"", "\"b\""}));
    ASSERT_TRUE(splitPhrases(ftsQuery("say \"\"\"hi\"\"\""), phrases));
    // Rejected: an unquoted word, an open quote, an OR operator, parentheses, and a phrase left
    // open after a doubled quote.
    for (const char* other : {"deep", "\"open", "\"a\" OR \"b\"", "(\"a\")", "\"a\"\"b"})
        EXPECT_FALSE(splitPhrases(other, phrases)) << other;
}

}  // namespace
