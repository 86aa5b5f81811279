// Speed of the three-way merge of shelves at a million references
// (ZEMLO_BENCH_ENTRIES sets another count): base, ours and theirs are the
// same generated shelf, then ours and theirs each get a few hundred
// changes (fields edited, tags added, entries added and erased, one
// collection changed), some on the same entries, so the merge finds
// conflicts too. Ours shares its entries' bytes with base, as the window's
// state shares them with what it loaded; theirs is read from its text.
// Each iteration merges into a fresh copy of ours, made outside the
// timing, the way the window merges before a save; the recording case
// does it under a recording, as the window's undoable step does, and takes
// the recorded change.
//
// Counters: merged and conflicts (as reported), heap_MB (heap the merge
// left in use, beyond ours before it: nearly all of it is ours' key index
// and list of entries growing for the entries added, as any Shelf::add on
// a copied shelf makes them), peak_rss_MB (of the whole process, the three
// shelves included).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_shelf.h"
#include "library/merge3.h"

namespace {

constexpr std::size_t kEntries = 1000000;
constexpr std::size_t kChanges = 300;

std::string key(std::size_t n) { return "k" + std::to_string(n); }

// A few hundred changes, spread over the shelf; `side` makes them differ.
void change(zemlo::Shelf& s, std::size_t count, std::size_t seed, const std::string& side) {
    const std::size_t n = s.entries.size();
    std::vector<std::string> gone;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (seed + i * 7919 * 13) % n;
        zemlo::Entry* e = s.find(key(at));
        if (!e) continue;
        switch (i % 5) {
        case 0: e->set("title", side + " title " + std::to_string(i)); break;
        case 1: e->tags.push_back(side); break;
        case 2: e->note += side + " read it\n"; break;
        case 3: gone.push_back(key(at)); break;
        case 4: s.addToCollection("reading", key(at)); break;
        }
    }
    s.erase(gone);
    for (std::size_t i = 0; i < count / 5; ++i) {
        zemlo::Entry e;
        e.key = side + std::to_string(i);
        e.set("title", "new from " + side);
        s.add(e);
    }
}

struct Shelves {
    zemlo::Shelf base, ours, theirs;
};

const Shelves& shelves() {
    static Shelves s = [] {
        Shelves out;
        zemlo::benchdata::fillShelf(out.base, zemlo::benchdata::entryCount(kEntries), true);
        out.ours = out.base;
        out.theirs = out.base;
        change(out.ours, kChanges, 11, "ours");
        // Every tenth of theirs' changes falls on an entry ours changed too.
        change(out.theirs, kChanges, 11 + 10 * 7919 * 13, "theirs");
        change(out.theirs, kChanges / 10, 11, "both");
        // Theirs is read from its file, as the window reads the shelf another
        // program wrote: it shares no bytes with base, so every entry is
        // compared in full.
        std::string err;
        zemlo::Shelf read;
        if (!read.parse(out.theirs.serialize(), err)) std::abort();
        out.theirs = std::move(read);
        return out;
    }();
    return s;
}

double heapMB() { return double(mallinfo2().uordblks) / 1e6; }

void run(benchmark::State& state, bool recording) {
    const Shelves& s = shelves();
    zemlo::MergeReport report;
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zemlo::Shelf ours = s.ours;
        const double before = heapMB();
        if (recording) ours.record();
        state.ResumeTiming();
        report = zemlo::mergeThreeWay(s.base, ours, s.theirs, zemlo::MergeOptions{});
        if (recording) benchmark::DoNotOptimize(ours.recorded());
        state.PauseTiming();
        heap = heapMB() - before;
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["merged"] = report.merged;
    state.counters["conflicts"] = report.conflicts;
    state.counters["heap_MB"] = heap;
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_Merge3(benchmark::State& state) { run(state, false); }
void BM_Merge3Recorded(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_Merge3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge3Recorded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
