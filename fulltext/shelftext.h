// A shelf's papers and the text index: indexing the papers the index does
// not know yet, and searching their text on behalf of the shelf's entries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/extractor.h"
#include "fulltext/index.h"
#include "library/shelf.h"

namespace zemlo::fulltext {

// One stored paper; `data` shares the shelf's bytes, so a snapshot taken on
// the main thread can be read by another.
struct ShelfPaper {
    std::string name;
    Bytes data;
    std::string hash;  // set by hashPapers
};

std::vector<ShelfPaper> papersOf(const Shelf& shelf);
// Hashes the papers that have no hash yet; stops early once `stop` is set.
void hashPapers(std::vector<ShelfPaper>& papers, const std::atomic<bool>* stop = nullptr);

struct IndexProgress {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<bool> stop{false};
};

struct NotIndexed {
    std::string name;
    std::string reason;
};

// Extracts and stores the text of every paper the index does not know,
// `workers` extractor processes at a time; `progress.stop` ends the work
// soon, running extractors killed. Papers without text are
// recorded with their reason and listed in `skipped`. `progress.total` is
// the number of papers to extract. False, with the reason, once the index
// cannot be read or written; the papers stored until then stay.
bool indexPapers(TextIndex& index, const std::string& exe, const std::vector<ShelfPaper>& papers,
                 const ExtractLimits& limits, int workers, IndexProgress& progress, std::vector<NotIndexed>& skipped,
                 std::string& err);

// Paper name -> id in the index, for the papers that are indexed; false
// when the index cannot be read.
using PaperIds = std::unordered_map<std::string, int64_t>;
bool paperIds(TextIndex& index, const std::vector<ShelfPaper>& papers, PaperIds& ids, std::string& err);
// Paper id in the index -> positions of the entries that list the paper.
using PaperEntries = std::unordered_map<int64_t, std::vector<std::size_t>>;
PaperEntries paperEntries(const Shelf& shelf, const PaperIds& ids);

struct PaperMatch {
    std::size_t entry = 0;
    double rank = 0;         // bm25 of the best page: lower is better
    std::vector<int> pages;      // matching pages, ascending, from 1
    std::vector<int64_t> rows;   // the matching pages' rows in the index, ascending
    int bestPage = 0;
    int64_t bestRow = 0;
    std::string passage;     // filled by addPassages
};

// The entries whose papers match the typed text, best first (ties in entry
// order), each with its matching pages.
bool searchShelf(TextIndex& index, const std::string& typed, const PaperEntries& entries,
                 std::vector<PaperMatch>& matches, std::string& err);
// The best passage of one matching page (a row of a match) for an FTS5
// query, on one line, matched words between `open` and `close`.
std::string passageOf(TextIndex& index, const std::string& query, int64_t row, const std::string& open,
                      const std::string& close);
// Fills the passage of matches [first, last): the best page's best
// passage, matched words between `open` and `close`, on one line.
void addPassages(TextIndex& index, const std::string& typed, std::vector<PaperMatch>& matches, std::size_t first,
                 std::size_t last, const std::string& open, const std::string& close);

}  // namespace zemlo::fulltext
