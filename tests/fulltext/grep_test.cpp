// --grep on shelves of real papers, checked against pdftotext: the pages it
// names for a word are the pages pdftotext's text has the word on.
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace {

// Builds a shelf of two sample papers with --add, pointing XDG_CACHE_HOME at a temporary directory
// so the full-text index lives there, then runs --grep and parses its key, page and passage lines.
// pagesWith derives the expected pages for a word from pdftotext's output, counting pages by form
// feeds. Tests compare the two and check phrase and prefix queries, exit codes 0, 1 and 2, and an
// encrypted paper being reported only on the first search. A last test checks that the search
// still works after the index database is overwritten.
const char* kEcon = "/usr/share/doc/texlive-doc/bibtex/econ-bst/econ-example.pdf";
const char* kErae = "/usr/share/doc/texlive-doc/bibtex/economic/erae-ex.pdf";

// Pages (from 1) whose text holds the word as a whole token, ignoring case.
std::set<int> pagesWith(const std::string& pdf, const std::string& word) {
    // pdftotext ends each page with a form feed, which is what the loop counts pages by.
    auto r = testutil::run({"pdftotext", pdf, "-"});
    std::set<int> pages;
    int page = 1;
    std::string token;
    // Tokens are lowercased, so only a lowercase word can match; "Natbib," on page 2 ends the
    // token "natbib" at the comma and adds 2.
    auto flush = [&] {
        if (token == word) pages.insert(page);
        token.clear();
    };
    for (char c : r.out) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            token += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        // Flushing before counting the form feed puts a word that ends right at a page break on
        // the page it belongs to.
        flush();
        if (c == '\f') ++page;
    }
    // Catches a token that runs to the end of the output with no separator after it.
    flush();
    return pages;
}

// One output line of --grep: key, tab, page number, tab, passage.
struct Line {
    std::string key;
    int page;
    std::string passage;
};

// Only the first two tabs split the line, so a passage may itself hold tabs; a line with fewer
// than two tabs fails the test but is skipped, so that stoi never sees bad input.
std::vector<Line> lines(const std::string& out) {
    std::vector<Line> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        EXPECT_NE(t2, std::string::npos) << line;
        if (t2 == std::string::npos) continue;
        result.push_back({line.substr(0, t1), std::stoi(line.substr(t1 + 1, t2 - t1 - 1)), line.substr(t2 + 1)});
    }
    return result;
}

class Grep : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::fileExists(kEcon) || !testutil::fileExists(kErae) || !testutil::haveTool("pdftotext"))
            GTEST_SKIP() << "needs TeX Live's example papers and pdftotext";
        // Set before any zemlo run, so every child process inherits it and the index stays under
        // the temporary directory; TearDown unsets it.
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        for (const char* pdf : {kEcon, kErae}) ASSERT_EQ(testutil::runZemlo({"--add", shelf, pdf}).code, 0);
        auto list = testutil::runZemlo({"--list", shelf});
        std::istringstream in(list.out);
        // --list prints each key up to the first space.
        for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find(' ')));
        ASSERT_EQ(keys.size(), 2u);
        // Later tests rely on this order: keys[0] is the econ paper and keys[1] the erae paper.
        std::sort(keys.begin(), keys.end());  // anoneconexample, henningsentesting
    }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    testutil::TempDir dir;
    std::string shelf = dir / "s.zeshelf";
    std::vector<std::string> keys;
};

TEST_F(Grep, PagesAgreeWithPdftotext) {
    for (const char* word : {"customization", "agricultural", "natbib", "and"}) {
        auto r = testutil::runZemlo({"--grep", shelf, word});
        const std::set<int> econ = pagesWith(kEcon, word), erae = pagesWith(kErae, word);
        // The exit code is 1 when neither paper has the word and 0 otherwise; "and" checks a very
        // common word.
        EXPECT_EQ(r.code, econ.empty() && erae.empty() ? 1 : 0) << word;
        std::set<int> gotEcon, gotErae;
        for (const Line& l : lines(r.out)) {
            (l.key == keys[0] ? gotEcon : gotErae).insert(l.page);
            std::string lower = l.passage;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The passage must contain the word as a substring, ignoring case.
            EXPECT_NE(lower.find(word), std::string::npos) << word << ": " << l.passage;
        }
        EXPECT_EQ(gotEcon, econ) << word;
        EXPECT_EQ(gotErae, erae) << word;
    }
}

TEST_F(Grep, BestReferenceFirstAndPhrases) {
    // "customization" is all over the econ paper and nowhere in the other.
    auto r = testutil::runZemlo({"--grep", shelf, "customization", "OR", "agricultural"});
    // The two words never occur in the same paper, so a match on either one alone would give 0.
    EXPECT_EQ(r.code, 1) << "OR is a word, not an operator";
    r = testutil::runZemlo({"--grep", shelf, "\"notes on customization\""});
    ASSERT_EQ(r.code, 0);
    for (const Line& l : lines(r.out)) EXPECT_EQ(l.key, keys[0]);
    // The same words in another order find nothing, so a quoted phrase keeps its word order.
    r = testutil::runZemlo({"--grep", shelf, "\"customization notes on\""});
    EXPECT_EQ(r.code, 1);
    r = testutil::runZemlo({"--grep", shelf, "agricul*"});
    ASSERT_EQ(r.code, 0);
    // A trailing * matches as a prefix, and the first line, the best-ranked reference, must come
    // from the erae paper.
    EXPECT_EQ(lines(r.out).front().key, keys[1]);
}

TEST_F(Grep, ExitCodesAndPapersWithoutText) {
    const std::string enc = dir / "enc.pdf";
    if (testutil::haveTool("qpdf")) {
        ASSERT_EQ(testutil::run({"qpdf", "--encrypt", "u", "o", "256", "--", kErae, enc}).code, 0);
        ASSERT_EQ(testutil::runZemlo({"--add", shelf, enc}).code, 0);
    }
    // No paper has the word, so the run exits 1 with empty output, while indexing reports the
    // encrypted paper on stderr.
    auto first = testutil::runZemlo({"--grep", shelf, "zzyzx"});
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(first.out, "");
    if (testutil::haveTool("qpdf")) {
        EXPECT_EQ(first.err, "enc.pdf: not indexed: encrypted\n");
    }
    auto second = testutil::runZemlo({"--grep", shelf, "zzyzx"});
    EXPECT_EQ(second.code, 1);
    EXPECT_EQ(second.err, "") << "the index remembers the paper";

    // Usage errors exit 2: no words, a shelf that doesn't exist, or a query of a lone quote mark
    // and "--".
    EXPECT_EQ(testutil::runZemlo({"--grep", shelf}).code, 2);
    EXPECT_EQ(testutil::runZemlo({"--grep", shelf}).err, "missing <shelf> <words>\n");
    EXPECT_EQ(testutil::runZemlo({"--grep", dir / "none.zeshelf", "x"}).code, 2);
    EXPECT_EQ(testutil::runZemlo({"--grep", shelf, "\"", "--"}).code, 2);
}

TEST_F(Grep, ADamagedIndexIsRebuilt) {
    auto before = testutil::runZemlo({"--grep", shelf, "econometrica"});
    ASSERT_EQ(before.code, 0);
    const std::string db = dir / "cache/zemlo-cite/fulltext.db";
    ASSERT_TRUE(testutil::fileExists(db));
    // The side files are removed so that nothing besides the overwritten file holds the old index.
    std::remove((db + "-wal").c_str());
    std::remove((db + "-shm").c_str());
    // 4096 bytes of 'x' can't be read as the index, so the search must rebuild it and print the
    // same lines as before.
    testutil::writeFile(db, std::string(4096, 'x'));
    auto after = testutil::runZemlo({"--grep", shelf, "econometrica"});
    EXPECT_EQ(after.code, 0);
    EXPECT_EQ(after.out, before.out);
}

}  // namespace
