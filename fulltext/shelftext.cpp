// Indexing runs extractor processes on worker threads; the index
// connection is shared between them under a lock, taken only to look a
// paper up and to store its text, so extraction itself runs in parallel.
// Each paper is looked up again just before its extraction, so programs
// indexing the same papers at once share the work rather than each doing
// all of it; the first write that fails ends the work.
#include "fulltext/shelftext.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "fulltext/ftsquery.h"
#include "fulltext/hash.h"

namespace zemlo::fulltext {

std::vector<ShelfPaper> papersOf(const Shelf& shelf) {
    std::vector<ShelfPaper> papers;
    papers.reserve(shelf.docs.size());
    for (const Doc& doc : shelf.docs) papers.push_back({doc.name, doc.data, {}});
    return papers;
}

void hashPapers(std::vector<ShelfPaper>& papers, const std::atomic<bool>* stop) {
    for (ShelfPaper& p : papers) {
        if (stop && *stop) return;
        if (p.hash.empty()) p.hash = paperHash(p.data);
    }
}

bool indexPapers(TextIndex& index, const std::string& exe, const std::vector<ShelfPaper>& papers,
                 const ExtractLimits& limits, int workers, IndexProgress& progress, std::vector<NotIndexed>& skipped,
                 std::string& err) {
    std::vector<const ShelfPaper*> todo;
    std::unordered_set<std::string> seen;
    for (const ShelfPaper& p : papers) {
        if (!seen.insert(p.hash).second) continue;
        int64_t id = -1;
        if (!index.find(p.hash, id, err)) return false;
        if (id < 0) todo.push_back(&p);
    }
    progress.total = todo.size();
    progress.done = 0;
    // Stopping (the window closing) does not wait for other writers.
    struct StopWaiting {
        TextIndex& index;
        ~StopWaiting() { index.stopWaitingWhen(nullptr); }
    } stopWaiting{index};
    index.stopWaitingWhen(&progress.stop);

    std::mutex lock;
    std::atomic<std::size_t> next{0};
    bool failed = false;
    // Whether the paper still needs its text: another program (a second
    // window, --grep) may have stored it since the list was made.
    auto wanted = [&](const ShelfPaper& p) {
        std::lock_guard<std::mutex> hold(lock);
        if (failed) return false;
        int64_t id = -1;
        std::string why;
        if (index.find(p.hash, id, why)) return id < 0;
        failed = true;
        err = why;
        return false;
    };
    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= todo.size() || progress.stop) return;
            const ShelfPaper& p = *todo[i];
            if (!wanted(p)) {
                std::lock_guard<std::mutex> hold(lock);
                if (failed) return;
                ++progress.done;
                continue;
            }
            PaperText text = extractText(exe, p.data, limits, &progress.stop);
            if (progress.stop) return;  // not a verdict on the paper: nothing recorded
            std::lock_guard<std::mutex> hold(lock);
            if (failed) return;  // the index takes nothing more now: the rest is not worth extracting
            std::string why;
            const bool stored = text.ok ? index.put(p.hash, text.pages, why) : index.putNotIndexed(p.hash, text.reason, why);
            if (!stored) {
                failed = true;
                err = why;
                return;
            }
            if (!text.ok) skipped.push_back({p.name, text.reason});
            ++progress.done;
        }
    };
    std::vector<std::thread> threads;
    const int count = std::max(1, std::min<int>(workers, static_cast<int>(todo.size())));
    for (int t = 1; t < count; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return !failed;
}

bool paperIds(TextIndex& index, const std::vector<ShelfPaper>& papers, PaperIds& ids, std::string& err) {
    ids.clear();
    for (const ShelfPaper& p : papers) {
        std::string reason;
        int64_t id = -1;
        if (!index.find(p.hash, id, err, &reason)) return false;
        if (id >= 0 && reason.empty()) ids[p.name] = id;
    }
    return true;
}

PaperEntries paperEntries(const Shelf& shelf, const PaperIds& ids) {
    PaperEntries entries;
    for (std::size_t pos = 0; pos < shelf.entries.size(); ++pos) {
        for (const std::string& name : shelf.entries[pos].docs) {
            auto it = ids.find(name);
            if (it == ids.end()) continue;
            std::vector<std::size_t>& list = entries[it->second];
            if (list.empty() || list.back() != pos) list.push_back(pos);
        }
    }
    return entries;
}

// A paper's pages come one after another, ascending: its entries' matches
// are looked up once per paper and grown once by its number of pages, and
// their pages need sorting only for an entry listing several papers.
bool searchShelf(TextIndex& index, const std::string& typed, const PaperEntries& entries,
                 std::vector<PaperMatch>& matches, std::string& err) {
    matches.clear();
    std::vector<TextIndex::Hit> hits;
    if (!index.search(ftsQuery(typed), hits, err)) return false;
    std::unordered_map<std::size_t, std::size_t> slot;  // entry -> index into matches
    std::vector<PaperMatch> found;
    std::vector<std::size_t> into;  // per position of the paper, its index into found
    for (std::size_t first = 0, end = 0; first < hits.size(); first = end) {
        const int64_t paper = hits[first].paper;
        for (end = first + 1; end < hits.size() && hits[end].paper == paper;) ++end;
        auto it = entries.find(paper);
        if (it == entries.end()) continue;
        into.clear();
        for (std::size_t pos : it->second) {
            auto [s, fresh] = slot.try_emplace(pos, found.size());
            if (fresh) found.push_back({pos, hits[first].rank, {}, {}, hits[first].page, hits[first].row, {}});
            into.push_back(s->second);
        }
        for (std::size_t k : into) {
            PaperMatch& m = found[k];
            m.pages.reserve(m.pages.size() + (end - first));
            m.rows.reserve(m.rows.size() + (end - first));
            for (std::size_t h = first; h < end; ++h) {
                const TextIndex::Hit& hit = hits[h];
                m.pages.push_back(hit.page);
                m.rows.push_back(hit.row);
                if (hit.rank < m.rank) {
                    m.rank = hit.rank;
                    m.bestPage = hit.page;
                    m.bestRow = hit.row;
                }
            }
        }
    }
    for (PaperMatch& m : found) {
        if (!std::is_sorted(m.rows.begin(), m.rows.end())) std::sort(m.rows.begin(), m.rows.end());
        if (std::adjacent_find(m.pages.begin(), m.pages.end(), std::greater_equal<>()) == m.pages.end()) continue;
        std::sort(m.pages.begin(), m.pages.end());
        m.pages.erase(std::unique(m.pages.begin(), m.pages.end()), m.pages.end());
    }
    // Sorted as small records rather than moving whole matches about.
    struct Order {
        double rank;
        std::size_t entry;
        std::size_t at;
    };
    std::vector<Order> order;
    order.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) order.push_back({found[i].rank, found[i].entry, i});
    std::sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.entry < b.entry;
    });
    matches.reserve(found.size());
    for (const Order& o : order) matches.push_back(std::move(found[o.at]));
    return true;
}

std::string passageOf(TextIndex& index, const std::string& query, int64_t row, const std::string& open,
                      const std::string& close) {
    const std::string text = index.passage(query, row, open, close);
    std::string line;
    bool gap = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ' || c == '\f') {
            gap = true;
            continue;
        }
        if (gap && !line.empty()) line += ' ';
        gap = false;
        line += c;
    }
    return line;
}

void addPassages(TextIndex& index, const std::string& typed, std::vector<PaperMatch>& matches, std::size_t first,
                 std::size_t last, const std::string& open, const std::string& close) {
    const std::string query = ftsQuery(typed);
    for (std::size_t i = first; i < last && i < matches.size(); ++i)
        matches[i].passage = passageOf(index, query, matches[i].bestRow, open, close);
}

}  // namespace zemlo::fulltext
