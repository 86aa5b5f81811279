// Printing a large bibliography: 10,000 references with wrapped titles, keys,
// DOIs and some stored papers, the whole PDF built in memory and written.
// Reports the peak resident memory of the process next to the time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "library/shelf.h"
#include "pdf/pdf.h"

namespace {

// Both font paths are checked before any iteration; if either is absent the benchmark is skipped
// rather than failed.
const char* const kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Builds n entries whose spread comes from i: every seventh key gets a long suffix, every third
// entry a DOI, every fourth a stored paper.
zemlo::Shelf bigShelf(int n) {
    static const char* const kSurnames[] = {"Lind", "Berg", "Nystr{\\\"o}m", "Carlsson", "Dahl", "Ek", "Holm",
                                            "Zorn", "{\\O}sterberg", "Moe", "Abel", "Fisk", "Gran"};
    zemlo::Shelf shelf;
    shelf.entries.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        zemlo::Entry e;
        e.key = "key" + std::to_string(i) + (i % 7 == 0 ? "withalongersuffix" : "");
        // For i = 1 the first author is kSurnames[1], "Berg", and the second kSurnames[(7 + 3) %
        // 13], "Abel"; some names carry TeX accent escapes the printer must render.
        const std::string a = kSurnames[i % 13], b = kSurnames[(i * 7 + 3) % 13];
        e.assignFields({{"author", a + ", Mia and " + b + ", Per and Ek, Ulla"},
                    {"title", "On the efficient office of affine fjords and typesetting at scale, part " + std::to_string(i)},
                    {"journal", "Journal of Typographic Studies"},
                    {"year", std::to_string(1950 + i % 70)},
                    {"volume", std::to_string(i % 40)},
                    {"pages", "1--10"}});
        if (i % 3 == 0) e.append("doi", "10.1000/bench." + std::to_string(i));
        if (i % 4 == 0) e.docs.push_back("paper.pdf");
        shelf.entries.push_back(std::move(e));
    }
    return shelf;
}

void BM_PrintBibliography(benchmark::State& state) {
    if (!std::filesystem::exists(kSerif) || !std::filesystem::exists(kMono)) {
        state.SkipWithError("DejaVu fonts not installed");
        return;
    }
    // The shelf and its selected rows are built once, outside the timed loop, so only the PDF
    // export is measured.
    const zemlo::Shelf shelf = bigShelf(int(state.range(0)));
    const std::vector<uint64_t> rows = shelf.select(zemlo::Query{}, zemlo::Sort::Author, false);
    zemlo::PdfOptions options;
    options.serifFont = kSerif;
    options.monoFont = kMono;
    options.title = "Benchmark shelf";
    options.subtitle = std::to_string(rows.size()) + " references";
    // Each iteration overwrites the same temporary file; its size is read once after the loop,
    // then the file is removed.
    const std::string out = (std::filesystem::temp_directory_path() / "zemlo_print_bench.pdf").string();
    for (auto _ : state) {
        std::string error;
        if (!zemlo::exportBibliographyPdf(out, shelf, rows, options, error)) state.SkipWithError(error.c_str());
    }
    state.counters["pdf_MB"] = double(std::filesystem::file_size(out)) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes for the whole
    // process, shelf included.
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
    std::filesystem::remove(out);
}

}  // namespace

// Three fixed iterations per size keep the 10,000-reference run short.
BENCHMARK(BM_PrintBibliography)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
