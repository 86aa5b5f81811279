// Speed of App::refilter on a shelf of 100,000 references
// (ZEMLO_BENCH_ENTRIES sets another count), the work done on
// every character typed into the search bar: with no search text, with a
// two-word search, while typing a search, and with the unread filter and a
// tag, each in the default order (newest first) with the cursor kept on its
// entry.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "bench/bench_shelf.h"

namespace {

constexpr std::size_t kEntries = 100000;

zemlo::App& bigApp() {
    static zemlo::App app;
    if (!app.shelf.entries.empty()) return app;
    zemlo::benchdata::fillShelf(app.shelf, zemlo::benchdata::entryCount(kEntries), false);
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

// Refilters with searches taken in turn; a search that narrows the one
// before it (as typing does) searches only the entries that held it.
void runTexts(benchmark::State& state, const std::vector<std::string>& texts) {
    zemlo::App& app = bigApp();
    app.query = zemlo::Query{};
    // Once through untimed: the search texts are made on the first search
    // after opening, once, and are not what typing costs.
    for (const std::string& text : texts) {
        app.search = text;
        app.refilter();
    }
    std::size_t next = 0, rows = 0;
    for (auto _ : state) {
        app.search = texts[next];
        next = (next + 1) % texts.size();
        app.refilter();
        rows += app.visible.size();
        benchmark::DoNotOptimize(app.visible.data());
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
}

void BM_RefilterEverything(benchmark::State& state) { run(state, "", false, nullptr); }
void BM_RefilterUnreadTag(benchmark::State& state) { run(state, "", true, "ml"); }
// Two two-word searches in turn, neither narrowing the other: every entry's
// text is searched each time.
void BM_RefilterTwoWords(benchmark::State& state) { runTexts(state, {"deep graph", "model net"}); }
// Typing "deep graph" one character at a time after an empty search bar:
// the time is per character typed.
void BM_RefilterTyping(benchmark::State& state) {
    const std::string typed = "deep graph";
    std::vector<std::string> texts;
    for (std::size_t n = 0; n <= typed.size(); ++n) texts.push_back(typed.substr(0, n));
    runTexts(state, texts);
}

BENCHMARK(BM_RefilterEverything)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterTyping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterUnreadTag)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
