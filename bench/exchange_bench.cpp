// Speed of the reference exchange formats on a 100,000-entry shelf: writing
// CSL-JSON and RIS, reading them back and merging what was read into an
// empty shelf (what an import does), and choosing the entries a LaTeX
// document cites from a .aux file of 10,000 citations and writing them out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_shelf.h"
#include "bib/csljson.h"
#include "bib/ris.h"
#include "library/cited.h"
#include "library/exchange.h"

using namespace zemlo;

namespace {

constexpr std::size_t kEntries = 100000;

const Shelf& bigShelf() {
    static const Shelf shelf = [] {
        Shelf s;
        benchdata::fillShelf(s, kEntries, true);
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            Entry& e = s.entries[i];
            e.set("volume", std::to_string(1 + i % 60));
            e.set("number", std::to_string(1 + i % 12));
            e.set("pages", std::to_string(100 + i % 900) + "--" + std::to_string(110 + i % 900));
            if (i % 7 == 0) e.set("title", "The {DNA} of " + e.get("title"));
        }
        return s;
    }();
    return shelf;
}

std::vector<const Entry*> everyEntry(const Shelf& shelf) {
    std::vector<const Entry*> list;
    list.reserve(shelf.entries.size());
    for (const Entry& e : shelf.entries) list.push_back(&e);
    return list;
}

void exportBench(benchmark::State& state, Format format) {
    const Shelf& shelf = bigShelf();
    const std::vector<const Entry*> list = everyEntry(shelf);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = exportText(format, list, false, shelf);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

void BM_ExportCslJson(benchmark::State& state) { exportBench(state, Format::cslJson); }
void BM_ExportRis(benchmark::State& state) { exportBench(state, Format::ris); }

// Reading the text and merging every item into an empty shelf.
void importBench(benchmark::State& state, Format format) {
    const Shelf& shelf = bigShelf();
    const std::string text = exportText(format, everyEntry(shelf), false, shelf);
    for (auto _ : state) {
        std::vector<Entry> entries;
        std::vector<std::string> warnings;
        std::string err;
        const bool ok = format == Format::cslJson ? bib::parseCslJson(text, entries, warnings, err)
                                                  : bib::parseRis(text, entries, err);
        if (!ok || entries.size() != kEntries) {
            state.SkipWithError("the exported text did not read back");
            break;
        }
        Shelf into;
        const MergeCounts counts = into.merge(std::move(entries), false);
        benchmark::DoNotOptimize(counts.added);
    }
}

void BM_ImportCslJson(benchmark::State& state) { importBench(state, Format::cslJson); }
void BM_ImportRis(benchmark::State& state) { importBench(state, Format::ris); }

// --export <shelf> refs.bib --cited paper.aux, after the shelf is loaded:
// read the .aux (10,000 citations over 40 lines of \citation and biblatex's
// forms, one key in 20 not on the shelf), find the entries and write them.
void BM_CitedAux(benchmark::State& state) {
    const Shelf& shelf = bigShelf();
    char folder[] = "/tmp/zemlo-bench-cited-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string aux = std::string(folder) + "/paper.aux";
    std::string text = "\\relax\n";
    for (int i = 0; i < 10000; ++i) {
        const std::string key = i % 20 == 19 ? "missing" + std::to_string(i) : "k" + std::to_string(i * 7);
        if (i % 2) text += "\\abx@aux@cite{0}{" + key + "}\n";
        else text += "\\citation{" + key + "}\n";
    }
    if (FILE* f = std::fopen(aux.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::size_t written = 0;
    for (auto _ : state) {
        std::vector<std::string> keys;
        std::string err;
        if (!citedKeys(aux, keys, err)) {
            state.SkipWithError(err.c_str());
            break;
        }
        const Cited cited = citedEntries(shelf, keys);
        std::string out = exportText(Format::bibtex, cited.entries, false, shelf);
        written = cited.entries.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["entries"] = double(written);
    std::remove(aux.c_str());
    ::rmdir(folder);
}

}  // namespace

// Single runs, repeated: on a shared machine the fastest run is the one
// least disturbed by others, so "min" is the figure to read.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

#define EXCHANGE_BENCH(fn, reps) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(reps)->ComputeStatistics("min", fastest)

EXCHANGE_BENCH(BM_ExportCslJson, 7);
EXCHANGE_BENCH(BM_ExportRis, 7);
EXCHANGE_BENCH(BM_ImportCslJson, 7);
EXCHANGE_BENCH(BM_ImportRis, 7);
EXCHANGE_BENCH(BM_CitedAux, 15);

BENCHMARK_MAIN();
