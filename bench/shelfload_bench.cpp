// Opening a large shelf, piece by piece, on the generated shelf of the
// window benchmarks (100,000 references, or ZEMLO_BENCH_ENTRIES):
//   BM_ParseText   reading the shelf text into a shelf (the key index
//                  included), the text held as a window holds it;
//   BM_Reindex     building the key index alone;
//   BM_LoadFile    loading the shelf file copied, as a job does (mapped)
//                  and as the window does (kept);
//   BM_SaveFile    saving the loaded shelf, as a job does (0) and with a
//                  step hearing the progress, as the window does (1).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_shelf.h"
#include "library/shelf.h"

namespace zemlo {
namespace {

const std::string& shelfText() {
    static const std::string text = [] {
        Shelf s;
        benchdata::fillShelf(s, benchdata::entryCount(100000), true);
        return s.serialize();
    }();
    return text;
}

void BM_ParseText(benchmark::State& state) {
    const auto text = std::make_shared<const std::string>(shelfText());
    for (auto _ : state) {
        Shelf s;
        std::string err;
        if (!s.parse(*text, text, err)) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(&s.entries);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->size()));
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);

void BM_Reindex(benchmark::State& state) {
    Shelf s;
    std::string err;
    if (!s.parse(shelfText(), err)) state.SkipWithError(err.c_str());
    for (auto _ : state) s.reindex();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.entries.size()));
}
BENCHMARK(BM_Reindex)->Unit(benchmark::kMillisecond);

std::string shelfFile() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "zemlo-shelfload-bench.zeshelf").string();
        Shelf s;
        std::string err;
        if (!s.parse(shelfText(), err) || !s.save(p, err)) return std::string();
        return p;
    }();
    return path;
}

void BM_LoadFile(benchmark::State& state) {
    const std::string path = shelfFile();
    const Shelf::PaperBytes papers[] = {Shelf::PaperBytes::copied, Shelf::PaperBytes::mapped, Shelf::PaperBytes::kept};
    for (auto _ : state) {
        Shelf s;
        std::string err;
        if (!s.load(path, err, papers[state.range(0)])) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(&s.entries);
    }
}
// 0: copied, 1: mapped (the jobs), 2: kept (the window).
BENCHMARK(BM_LoadFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SaveFile(benchmark::State& state) {
    const std::string path = shelfFile(), saved = path + ".saved";
    Shelf s;
    std::string err;
    if (!s.load(path, err, Shelf::PaperBytes::mapped)) state.SkipWithError(err.c_str());
    std::size_t heard = 0;
    const Step step = [&heard](std::size_t done, std::size_t) {
        heard = done;
        return true;
    };
    for (auto _ : state)
        if (!s.save(saved, err, state.range(0) ? step : Step{})) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(heard);
    std::filesystem::remove(saved);
}
BENCHMARK(BM_SaveFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Cleanup(benchmark::State& state) {
    for (auto _ : state) std::filesystem::remove(shelfFile());
}
BENCHMARK(BM_Cleanup)->Iterations(1);

}  // namespace
}  // namespace zemlo

BENCHMARK_MAIN();
