// --text reads the PDF whole (from a file or standard input) and hands it to
// poppler; running out of the memory its parent allowed is reported as
// "too large". --grep shares the per-user index with the window.
#include "fulltext/textjobs.h"

#include <cstdio>
#include <new>
#include <thread>

#include <unistd.h>

#include "fulltext/extractor.h"
#include "fulltext/ftsquery.h"
#include "fulltext/index.h"
#include "fulltext/pdftext.h"
#include "fulltext/shelftext.h"
#include "library/shelf.h"

namespace zemlo::fulltext {

namespace {

// Appends to `bytes`; "-" reads standard input, which is left open. False when the file cannot be
// opened or a read error occurred, though bytes read before the error stay appended.
bool readAll(const std::string& path, std::string& bytes) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const bool ok = !std::ferror(f);
    if (f != stdin) std::fclose(f);
    return ok;
}

int textJob(const std::string& path) {
    std::string bytes;
    if (!readAll(path, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<std::string> pages;
    std::string reason;
    if (!pdfPages(bytes, pages, reason)) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    const std::string out = framePages(pages);
    // Success needs both the whole write and the flush, so a closed pipe or a full disk still ends
    // with 1.
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// A std::bad_alloc anywhere in reading, extracting or framing the pages is reported as "too large"
// with code 1.
int jobText(const std::vector<std::string>& operands) {
    try {
        return textJob(operands[0]);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "too large\n");
        return 1;
    }
}

int jobGrep(const std::vector<std::string>& operands) {
    Shelf shelf;
    std::string err;
    if (!shelf.load(operands[0], err, Shelf::PaperBytes::kept)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    std::string typed;
    // Operands after the shelf are joined with single spaces: {"s", "graph", "net"} gives "graph
    // net".
    for (size_t i = 1; i < operands.size(); ++i) typed += (i > 1 ? " " : "") + operands[i];
    const std::string query = ftsQuery(typed);
    // Text that yields no query is an error (2), not a search that found nothing (1).
    if (query.empty()) {
        std::fprintf(stderr, "no words to search for\n");
        return 2;
    }
    TextIndex index;
    if (!index.open(TextIndex::defaultPath(), err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    std::vector<ShelfPaper> papers = papersOf(shelf);
    // No stop flag is passed, so every paper without a hash is hashed before indexing.
    hashPapers(papers);
    IndexProgress progress;
    std::vector<NotIndexed> skipped;
    // hardware_concurrency may report 0; max keeps at least one extractor.
    const int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!indexPapers(index, selfExe(), papers, ExtractLimits(), workers, progress, skipped, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    // Papers without text are only reported; the search still runs over the rest.
    for (const NotIndexed& s : skipped) std::fprintf(stderr, "%s: not indexed: %s\n", s.name.c_str(), s.reason.c_str());

    std::vector<PaperMatch> matches;
    if (!searchShelf(index, typed, paperEntries(shelf, paperIds(index, papers)), matches, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    for (const PaperMatch& m : matches) {
        const std::string& key = shelf.entries[m.entry].key;
        for (int64_t row : m.rows) {
            const std::string passage = passageOf(index, query, row, "", "");
            // The page printed is the row's remainder modulo kPageSlots; empty open and close
            // marks leave the passage as plain text.
            std::printf("%s\t%d\t%s\n", key.c_str(), static_cast<int>(row % TextIndex::kPageSlots), passage.c_str());
        }
    }
    // Like grep: 1 only when the search ran and found nothing.
    return matches.empty() ? 1 : 0;
}

}  // namespace zemlo::fulltext
