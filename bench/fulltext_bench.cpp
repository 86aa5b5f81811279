// Speed of the search inside the papers:
// - indexing 100 generated papers of 20 pages each through the window's
//   background indexer (extractor processes and all), with the longest
//   time the main thread spent in its part while the indexer ran: the poll
//   of every pass of the main loop, and a "/" search (made at every
//   keystroke);
// - a query on an index of 10,000 papers (filled directly with generated
//   text, kept in /tmp between runs), from the typed text to the ranked
//   entries and the passages of the first screen of rows;
// - reopening a shelf of 1 GiB of already indexed papers: what it costs the
//   main thread, and how long until its papers are searchable.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/papertext.h"
#include "fulltext/extractor.h"
#include "fulltext/ftsquery.h"
#include "fulltext/index.h"
#include "fulltext/shelftext.h"
#include "library/shelf.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ft = zemlo::fulltext;

// A vocabulary of made-up words whose use follows Zipf's law, like a
// language's: a few words are on every page, most on few.
struct Words {
    // Words in rank order: list[0] is the most frequent, so callers pick frequency by index.
    std::vector<std::string> list;
    // Weight of rank i is 1/(i + 1). Rank 0 is drawn twice as often as rank 1 and ten times as
    // often as rank 9.
    std::discrete_distribution<std::size_t> pick;
    Words() {
        std::mt19937 rng(7);
        const char* syllables[] = {"ka", "lo", "mi", "ne", "ra", "tu", "sen", "dor", "vi", "gal", "pe", "stro"};
        std::vector<double> weights;
        for (std::size_t i = 0; i < 30000; ++i) {
            std::string w;
            // Two to four syllables, plus a suffix i % 97 (0 to 96).
            const int n = 2 + static_cast<int>(rng() % 3);
            for (int k = 0; k < n; ++k) w += syllables[rng() % 12];
            list.push_back(w + std::to_string(i % 97));
            weights.push_back(1.0 / static_cast<double>(i + 1));
        }
        pick = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }
    // Emits count words and breaks the line after every twelfth; 400 words give 33 newlines.
    std::string text(std::mt19937& rng, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += list[pick(rng)];
            out += (i % 12 == 11) ? '\n' : ' ';
        }
        return out;
    }
};

// Built once on first use with a fixed seed, so every benchmark and every run sees the same
// vocabulary.
Words& words() {
    static Words w;
    return w;
}

// A PDF of `pages` pages of Helvetica text, 40 lines of about 11 words.
std::string makePdf(std::mt19937& rng, int pages) {
    // Objects are numbered from 1 in push order: 1 catalog, 2 page tree, 3 font. Then page p is
    // object 4 + 2p and its content stream 5 + 2p (page 0: 4 and 5), which the Kids references
    // above rely on.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int p = 0; p < pages; ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(5 + 2 * p) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        std::string content = "BT /F1 9 Tf 50 750 Td 11 TL\n";
        for (int line = 0; line < 40; ++line) {
            std::string t = words().text(rng, 11);
            // With 11 words no newline is reached, so this drops the trailing space before the
            // string is closed.
            t.pop_back();
            content += "(" + t + ") Tj T*\n";
        }
        content += "ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    // Each object's byte offset is taken before it is appended; the xref table below needs these
    // offsets.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the free-list head. Each following line is exactly 20 bytes (10-digit offset,
    // space, 5-digit generation, space, n, space, newline).
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t off : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    // /Size counts the objects plus entry 0.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Expects zemlo-cite in the parent of the benchmark executable's directory.
std::string exePath() {
    return (std::filesystem::path(ft::selfExe()).parent_path() / ".." / "zemlo-cite").lexically_normal().string();
}

std::string tempPath(const std::string& name) { return (std::filesystem::temp_directory_path() / name).string(); }

// 100 entries, each with one 20-page PDF attached under its key.
void BM_Index100Papers20Pages(benchmark::State& state) {
    std::mt19937 rng(11);
    zemlo::Shelf shelf;
    for (int i = 0; i < 100; ++i) {
        zemlo::Entry e;
        e.key = "p" + std::to_string(i);
        shelf.add(e);
        shelf.attach(e.key, e.key + ".pdf", makePdf(rng, 20));
    }
    double slowest = 0, slowestPoll = 0;
    for (auto _ : state) {
        const std::string path = tempPath("zemlo-bench-index100.db");
        // Removes the database and its -wal and -shm side files, so each iteration indexes from
        // empty.
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
        zemlo::PaperText text(exePath(), path);
        // Row numbers 0..99, the candidate set handed to every search.
        std::vector<std::size_t> all(shelf.entries.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        text.shelfChanged(shelf);
        // Imitates the main loop at about 60 passes a second (16 ms sleep). Each pass times one
        // poll and one search while the indexer works, and keeps the slowest of each.
        for (;;) {
            auto start = Clock::now();
            bool finished = false;
            std::string message;
            text.poll(finished, message);
            slowestPoll = std::max(slowestPoll, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            start = Clock::now();
            text.search(shelf, "/kalo*", all, message);
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (finished) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        std::string message;
        // The first search is followed by finishSearch, and then a repeated search must return all
        // 100 papers, searched for the rank-0 word.
        text.search(shelf, "/" + words().list[0], all, message);
        text.finishSearch();
        if (text.search(shelf, "/" + words().list[0], all, message).size() != 100) state.SkipWithError("not all indexed");
    }
    // Both are maxima over all passes of all iterations.
    state.counters["poll_max_ms"] = slowestPoll;
    state.counters["search_max_ms"] = slowest;
}
// Real time, because the work happens in extractor processes and background threads that CPU time
// of this thread would miss.
BENCHMARK(BM_Index100Papers20Pages)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// 10,000 papers of 10 pages of 400 words.
constexpr int kPapers = 10000;

struct BigIndex {
    ft::TextIndex index;
    zemlo::Shelf shelf;
    ft::PaperEntries entries;
    BigIndex() {
        // The file persists in the temporary directory. The index is filled only when the lookup
        // of "paper9999" succeeds and yields no id (last stays -1), so later runs reuse it.
        const std::string path = tempPath("zemlo-bench-index10k-prefix.db");
        std::string err;
        if (!index.open(path, err)) std::fprintf(stderr, "%s\n", err.c_str());
        std::mt19937 rng(5);
        int64_t last = -1;
        if (index.find("paper" + std::to_string(kPapers - 1), last, err) && last < 0) {
            for (int i = 0; i < kPapers; ++i) {
                std::vector<std::string> pages;
                for (int p = 0; p < 10; ++p) pages.push_back(words().text(rng, 400));
                // Ten pages of 400 words per paper.
                index.put("paper" + std::to_string(i), pages, err);
            }
        }
        // Maps each entry's document name to its index id. These ids, with the reindexed shelf,
        // give the paper-to-entry table that searches use.
        ft::PaperIds ids;
        for (int i = 0; i < kPapers; ++i) {
            zemlo::Entry e;
            e.key = "k" + std::to_string(i);
            e.docs.push_back("paper" + std::to_string(i) + ".pdf");
            shelf.entries.push_back(e);
            if (!index.find("paper" + std::to_string(i), ids[e.docs[0]], err)) std::fprintf(stderr, "%s\n", err.c_str());
        }
        // Entries were pushed directly rather than added, so reindex runs before paperEntries
        // reads the shelf.
        shelf.reindex();
        entries = ft::paperEntries(shelf, ids);
    }
};

// Built on the first query benchmark and shared by all of them.
BigIndex& bigIndex() {
    static BigIndex big;
    return big;
}

// Word rank 0 is on every page; 30 on about one page in two; 3000 on some
// hundreds of pages; 20000 on a few dozen.
// Before the timing, the pages and scores are checked against FTS5's own
// bm25() over every matching page, whose time is shown as fts5_bm25_ms.
void BM_Query10kPapers(benchmark::State& state, std::string (*typed)()) {
    BigIndex& big = bigIndex();
    const std::string text = typed();
    {
        // Untimed check: the same pages in the same order, with ranks equal within a relative
        // 1e-12, from search and from searchBm25.
        std::vector<ft::TextIndex::Hit> planned, plain;
        std::string err;
        const auto start = Clock::now();
        big.index.searchBm25(ft::ftsQuery(text), plain, err);
        state.counters["fts5_bm25_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        big.index.search(ft::ftsQuery(text), planned, err);
        bool same = planned.size() == plain.size();
        for (std::size_t i = 0; same && i < plain.size(); ++i)
            same = planned[i].row == plain[i].row &&
                   std::abs(planned[i].rank - plain[i].rank) <= 1e-12 * std::abs(plain[i].rank);
        if (!same) state.SkipWithError("the ranked pages differ from bm25()'s");
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<ft::PaperMatch> matches;
        std::string err;
        // Timed path: rank matching entries, then fetch passages for the first rows of matches.
        ft::searchShelf(big.index, text, big.entries, matches, err);
        ft::addPassages(big.index, text, matches, 0, 20, "\x02", "\x03");
        rows = matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["references"] = static_cast<double>(rows);
}
// Each case picks words by rank. prefix uses the first six characters of rank 500 followed by "*",
// and phrase quotes ranks 1 and 2.
BENCHMARK_CAPTURE(BM_Query10kPapers, rare_word, [] { return words().list[20000]; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query10kPapers, middling_word, [] { return words().list[3000]; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query10kPapers, two_words, [] { return words().list[300] + " " + words().list[900]; })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query10kPapers, phrase, [] { return "\"" + words().list[1] + " " + words().list[2] + "\""; })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query10kPapers, prefix, [] { return words().list[500].substr(0, 6) + "*"; })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query10kPapers, common_word, [] { return words().list[30]; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Query10kPapers, word_on_every_page, [] { return words().list[0]; })->Unit(benchmark::kMillisecond);

// 1024 papers of 1 MiB each, all known to the index.
void BM_Reopen1GiBShelf(benchmark::State& state) {
    // 1024 papers of 1 MiB of random bytes, 1 GiB in all.
    zemlo::Shelf shelf;
    std::mt19937_64 rng(3);
    const std::string path = tempPath("zemlo-bench-reopen.db");
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
    std::vector<ft::ShelfPaper> papers;
    for (int i = 0; i < 1024; ++i) {
        std::string bytes(1u << 20, '\0');
        for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
            const uint64_t v = rng();
            std::memcpy(&bytes[k], &v, 8);
        }
        zemlo::Entry e;
        e.key = "r" + std::to_string(i);
        shelf.add(e);
        shelf.attach(e.key, e.key + ".pdf", std::move(bytes));
    }
    {
        ft::TextIndex index;
        std::string err;
        index.open(path, err);
        // Stores one short page under each paper's hash, so a reopened window should find every
        // paper already known.
        std::vector<ft::ShelfPaper> all = ft::papersOf(shelf);
        ft::hashPapers(all);
        for (const ft::ShelfPaper& p : all) index.put(p.hash, {"some words of " + p.name}, err);
    }
    double mainMs = 0, readyMs = 0;
    for (auto _ : state) {
        zemlo::PaperText text(exePath(), path);  // a fresh window: nothing known
        const auto start = Clock::now();
        text.shelfChanged(shelf);
        mainMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        bool finished = false;
        std::string message;
        while (!text.poll(finished, message) || !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        readyMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Any message from poll is treated as a sign that papers were indexed again.
        if (message != "") state.SkipWithError(("papers were indexed again: " + message).c_str());
    }
    // Each iteration overwrites these, so they hold the last of the three runs.
    state.counters["main_thread_ms"] = mainMs;
    state.counters["searchable_after_ms"] = readyMs;
}
BENCHMARK(BM_Reopen1GiBShelf)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main() and runs every registered benchmark, including the captured query cases.
BENCHMARK_MAIN();
