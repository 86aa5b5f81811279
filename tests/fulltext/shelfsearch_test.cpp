// A search of the shelf's papers: the entries whose papers match, best
// first, each with all its papers' matching pages, checked against what
// bm25() says of every page.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "fulltext/ftsquery.h"
#include "fulltext/index.h"
#include "fulltext/shelftext.h"
#include "support/testutil.h"

namespace {

namespace ft = zemlo::fulltext;

// Puts five papers and maps each one's id under "<name>.pdf". It then builds the expected result
// per entry straight from searchBm25's pages and compares it with searchShelf.
TEST(SearchShelf, EntriesGetAllTheirPapersPagesBestFirst) {
    testutil::TempDir dir;
    ft::TextIndex index;
    std::string err;
    ASSERT_TRUE(index.open(dir / "fulltext.db", err)) << err;
    const std::vector<std::pair<std::string, std::vector<std::string>>> kPapers = {
        {"a", {"graph graph graph kernels", "nothing here", "graph"}},
        {"b", {"graph", "graph networks graph", "", "graph of graphs"}},
        {"c", {"networks only"}},
        {"d", {"a graph on the first page of many words"}},
        {"e", {"graph graph"}},  // listed by no entry
    };
    ft::PaperIds ids;
    for (const auto& [name, pages] : kPapers) {
        ASSERT_TRUE(index.put(name, pages, err)) << err;
        // find writes each paper's id directly into its slot in ids.
        ASSERT_TRUE(index.find(name, ids[name + ".pdf"], err)) << err;
    }
    // Entry 0 lists a and b (a's pages and b's share numbers), 1 lists b,
    // 2 lists c, 3 lists d and a, 4 lists a paper the index does not know.
    const std::vector<std::vector<std::string>> kDocs = {
        {"a.pdf", "b.pdf"}, {"b.pdf"}, {"c.pdf"}, {"d.pdf", "a.pdf"}, {"x.pdf"}};
    zemlo::Shelf shelf;
    for (std::size_t i = 0; i < kDocs.size(); ++i) {
        zemlo::Entry e;
        e.key = "k" + std::to_string(i);
        e.docs = kDocs[i];
        shelf.entries.push_back(e);
    }
    shelf.reindex();
    // Built once from the shelf and the ids, then used for every query.
    const ft::PaperEntries entries = ft::paperEntries(shelf, ids);

    for (const char* typed : {"graph", "networks", "graph networks", "zzz"}) {
        std::vector<ft::TextIndex::Hit> hits;
        ASSERT_TRUE(index.searchBm25(ft::ftsQuery(typed), hits, err)) << err;
        // What each entry should get, from every matching page.
        struct Want {
            std::vector<int> pages;
            std::vector<int64_t> rows;
            double rank = 0;
            int64_t bestRow = -1;
        };
        std::map<std::size_t, Want> want;
        // A hit counts for every entry that lists its paper. b's pages go to entries 0 and 1, and
        // a's pages to entries 0 and 3. e and x.pdf reach no entry.
        for (const auto& hit : hits)
            for (std::size_t pos = 0; pos < kDocs.size(); ++pos)
                for (const std::string& doc : kDocs[pos]) {
                    auto id = ids.find(doc);
                    if (id == ids.end() || id->second != hit.paper) continue;
                    Want& w = want[pos];
                    w.pages.push_back(hit.page);
                    w.rows.push_back(hit.row);
                    // A lower bm25 rank is better. Among equal ranks the first row seen stays
                    // best.
                    if (w.bestRow < 0 || hit.rank < w.rank) {
                        w.rank = hit.rank;
                        w.bestRow = hit.row;
                    }
                }
        std::vector<ft::PaperMatch> matches;
        ASSERT_TRUE(ft::searchShelf(index, typed, entries, matches, err)) << err;
        // Entries with no matching page are absent from matches: entry 2 for "graph", every entry
        // for "zzz".
        ASSERT_EQ(matches.size(), want.size()) << typed;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            const ft::PaperMatch& m = matches[i];
            ASSERT_TRUE(want.count(m.entry)) << typed << " entry " << m.entry;
            Want& w = want[m.entry];
            std::sort(w.rows.begin(), w.rows.end());
            std::sort(w.pages.begin(), w.pages.end());
            // Page numbers are de-duplicated because entry 0 gets them from two papers. "graph" on
            // page 1 of both a and b gives page 1 once, while both rows are kept.
            w.pages.erase(std::unique(w.pages.begin(), w.pages.end()), w.pages.end());
            EXPECT_EQ(m.rows, w.rows) << typed << " entry " << m.entry;
            EXPECT_EQ(m.pages, w.pages) << typed << " entry " << m.entry;
            EXPECT_DOUBLE_EQ(m.rank, w.rank) << typed << " entry " << m.entry;
            EXPECT_EQ(m.bestRow, w.bestRow) << typed << " entry " << m.entry;
            // bestPage is taken to be the best row modulo kPageSlots.
            EXPECT_EQ(m.bestPage, static_cast<int>(w.bestRow % ft::TextIndex::kPageSlots)) << typed;
            if (i > 0) {
                const ft::PaperMatch& before = matches[i - 1];
                // Order is ascending rank, with ties broken by the smaller entry index.
                EXPECT_TRUE(before.rank < m.rank || (before.rank == m.rank && before.entry < m.entry))
                    << typed << " at " << i;
            }
        }
    }
}

}  // namespace
