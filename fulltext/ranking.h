// Ranks the pages that match an FTS5 query with the same bm25 score as
// FTS5's bm25(), but cheaper for words on many pages: bm25() looks up every
// matching page's length in the index and counts each phrase's pages by a
// walk of its whole posting list on every query, while this reads the page
// lengths once per version of the index and keeps the phrases' page counts
// until the index changes. The phrase counts of each page come from an
// FTS5 function of our own, run as the matching pages are read, which
// counts the bytes of FTS5's lists of offsets rather than walking them; a
// phrase of several words is asked for as its words, and counted where
// they follow each other, which FTS5's own phrase matching does slower.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/index.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;
struct Fts5ExtensionApi;
struct Fts5Context;

namespace zemlo::fulltext {

class PageRanking {
public:
    // Registers the function on the connection; `ready` tells whether that
    // worked.
    explicit PageRanking(sqlite3* db);
    PageRanking(const PageRanking&) = delete;
    PageRanking& operator=(const PageRanking&) = delete;
    bool ready() const { return ready_; }

    // The pages matching `query` (as ftsQuery makes it), ascending by row.
    // False with `err` empty: the query or the index is not one this can
    // rank, and FTS5's bm25() should; with `err` set: the database failed.
    bool rank(const std::string& query, std::vector<TextIndex::Hit>& hits, std::string& err);

private:
    static void collect(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**);
    // Phrase `phrase`'s occurrences on the page being read, their offsets
    // into `offsets` when given; -1 when FTS5 fails.
    int occurrences(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, bool first, std::vector<int>* offsets);
    int pairs(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase);
    bool matchPages(const std::string& asked, std::string& err);
    bool refresh(std::string& err);
    bool pagesWith(const std::string& phrase, int64_t& pages, std::string& err);
    sqlite3* db_;
    bool ready_ = false;
    // What the cached figures were read at: the database's data version
    // (changed by other connections' writes) and this connection's changes.
    int64_t dataVersion_ = -1;
    int64_t ownChanges_ = -1;
    std::vector<int64_t> rows_;      // every page's row, ascending
    std::vector<int32_t> lengths_;   // its length in tokens
    double averageLength_ = 0;
    std::unordered_map<std::string, int64_t> pagesWith_;  // phrase -> pages holding it
    // Filled by `collect` as the matching pages are read: per page, the
    // occurrences of each phrase; 0 phrases until the first page.
    std::vector<int> counts_;
    std::vector<int64_t> matched_;  // the matching pages' rows
    int phrases_ = 0;
    bool failed_ = false;
    // Whether a phrase's occurrences are read from the bytes of its list
    // of offsets rather than walked (see `collect`).
    bool readLists_ = false;
    // The phrases of the query, each as that many phrases of the query
    // asked (its words, see `rank`); per phrase asked, its offset in its
    // phrase; the offsets of the words of the phrase being counted.
    std::vector<int> groups_;
    std::vector<int> shift_;
    std::vector<std::vector<int>> lists_;
    std::vector<uint32_t> seen_;
    uint32_t mark_ = 0;
};

// The phrases of an FTS5 query made by ftsQuery, each a query of its own;
// false when the text is not of that form.
bool splitPhrases(const std::string& query, std::vector<std::string>& phrases);
// The same phrases with each word a phrase of its own, and per phrase its
// number of words; false when no phrase has more than one word, or one has
// none.
bool phraseWords(const std::vector<std::string>& phrases, std::string& query, std::vector<int>& words);

}  // namespace zemlo::fulltext
