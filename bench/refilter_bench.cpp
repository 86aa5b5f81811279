// Speed of App::refilter on a shelf of 100,000 references, the work done on
// every character typed into the search bar: with no search text, with a
// two-word search, and with the unread filter and a tag, each in the default
// order (newest first) with the cursor kept on its entry.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"

namespace {

constexpr std::size_t kEntries = 100000;

const char* const kWords[] = {"deep",      "learning", "graph",   "networks",  "robust",
                              "bayesian",  "sparse",   "quantum", "transport", "protein",
                              "attention", "convex",   "causal",  "neural",    "efficient"};
const char* const kSurnames[] = {"M{\\\"u}ller", "Smith", "Garc{\\'\\i}a", "Nguyen",
                                 "van der Berg", "Kowalski", "Tanaka", "Rossi"};
const char* const kTags[] = {"ml", "bio", "physics", "to-read", "thesis", "stats"};

zemlo::App& bigApp() {
    static zemlo::App app;
    if (!app.shelf.entries.empty()) return app;
    unsigned long long s = 0x9e3779b97f4a7c15ull;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<unsigned>(s >> 11);
    };
    app.shelf.entries.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        zemlo::Entry e;
        e.key = "k" + std::to_string(i);
        std::string title;
        for (unsigned w = 0, n = 4 + next() % 6; w < n; ++w) {
            if (w) title += ' ';
            title += kWords[next() % std::size(kWords)];
        }
        e.set("author", std::string(kSurnames[next() % std::size(kSurnames)]) + ", Anna and " +
                            kSurnames[next() % std::size(kSurnames)] + ", Li");
        e.set("title", title);
        e.set("journal", "Journal of Examples");
        e.set("year", std::to_string(1990 + next() % 35));
        e.added = "2024-" + std::to_string(10 + next() % 3) + "-" + std::to_string(10 + next() % 19);
        e.tags.push_back(kTags[next() % std::size(kTags)]);
        e.read = next() % 3 == 0;
        app.shelf.entries.push_back(std::move(e));
    }
    app.shelf.reindex();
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
