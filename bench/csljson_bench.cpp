// Reading one CSL-JSON item of 100,000 and of 1,000,000 keys, the handful
// that are CSL variables lying among the rest. Reading is one pass: the
// million keys must read in well under two seconds, ten times the time of
// the hundred thousand, not a hundred times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bib/csljson.h"

namespace {

std::string bigItem(int keys) {
    std::string text = "[{\"id\": \"big\", \"type\": \"article-journal\", \"title\": \"Many keys\",";
    text.reserve(static_cast<std::size_t>(keys) * 24);
    for (int i = 0; i < keys; ++i) {
        if (i == keys / 2) text += "\"author\": [{\"family\": \"Lind\", \"given\": \"Mia\"}],";
        text += "\"x" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    }
    text += "\"issued\": {\"date-parts\": [[2020]]}}]";
    return text;
}

void BM_CslJsonItemKeys(benchmark::State& state) {
    const std::string text = bigItem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<zemlo::Entry> entries;
        std::vector<std::string> warnings;
        std::string error;
        if (!zemlo::bib::parseCslJson(text, entries, warnings, error) || entries.size() != 1 ||
            entries[0].get("author") != "Lind, Mia") {
            state.SkipWithError("the item did not read");
            break;
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_CslJsonItemKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
