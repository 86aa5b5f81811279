// Speed of App::refilter on a shelf of 100,000 references, the work done on
// every character typed into the search bar: with no search text, with a
// two-word search, and with the unread filter and a tag, each in the default
// order (newest first) with the cursor kept on its entry.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "bench/bench_shelf.h"

namespace {

constexpr std::size_t kEntries = 100000;

zemlo::App& bigApp() {
    static zemlo::App app;
    if (!app.shelf.entries.empty()) return app;
    zemlo::benchdata::fillShelf(app.shelf, kEntries, false);
    app.shelf.addToCollection("thesis", "k17");
    app.refilter();
    app.cursor = 500;
    return app;
}

void run(benchmark::State& state, const char* search, bool unreadOnly, const char* tag) {
    zemlo::App& app = bigApp();
    app.search = search;
    app.query = zemlo::Query{};
    app.query.unreadOnly = unreadOnly;
    if (tag) app.query.tags.push_back(tag);
    for (auto _ : state) {
        app.refilter();
        benchmark::DoNotOptimize(app.visible.data());
    }
    state.counters["rows"] = double(app.visible.size());
}

void BM_RefilterEverything(benchmark::State& state) { run(state, "", false, nullptr); }
void BM_RefilterTwoWords(benchmark::State& state) { run(state, "deep graph", false, nullptr); }
void BM_RefilterUnreadTag(benchmark::State& state) { run(state, "", true, "ml"); }

BENCHMARK(BM_RefilterEverything)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterUnreadTag)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
