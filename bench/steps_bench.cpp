// Speed of edit steps and undo on a shelf of 100,000 references: one edit
// step (begin, change one field, end: two whole-shelf texts, a comparison and
// the list rebuilt), the undo of such a step (the differing entry parsed and
// put in place, the text checked, the list rebuilt), and the undo of a
// collection change, which parses the whole text. The history is emptied between iterations,
// outside the timing, so memory stays at one step.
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

// "k" followed by the number (built by appending: GCC 12 warns wrongly
// about the prepending operator+).
std::string key(std::size_t n) {
    std::string out = "k";
    out += std::to_string(n);
    return out;
}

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
        e.key = key(i);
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
        e.set("doi", "10.1000/example." + std::to_string(i));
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

// One field changed to a new value each time, so every step records.
void editOnce(zemlo::App& app, long n) {
    app.beginStep(false);
    app.shelf.find(app.currentKey())->set("note", "revision " + std::to_string(n));
    app.endStep("set note", false);
}

void BM_EditStep(benchmark::State& state) {
    zemlo::App& app = bigApp();
    long n = 0;
    for (auto _ : state) {
        editOnce(app, ++n);
        state.PauseTiming();
        app.undoStack.clear();
        state.ResumeTiming();
    }
    state.counters["shelf_text_MB"] = double(app.shelf.serialize().size()) / 1e6;
}
BENCHMARK(BM_EditStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Undo(benchmark::State& state) {
    zemlo::App& app = bigApp();
    long n = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        app.undoStack.clear();
        app.redoStack.clear();
        editOnce(app, ++n);
        state.ResumeTiming();
        app.doUndo();
    }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->UseRealTime();

// A step that changes a collection reaches past the entries, so its undo
// parses the whole text.
void BM_UndoCollect(benchmark::State& state) {
    zemlo::App& app = bigApp();
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        app.undoStack.clear();
        app.redoStack.clear();
        app.beginStep(false);
        app.shelf.addToCollection("thesis", key(1000 + ++n));
        app.endStep("collect", false);
        state.ResumeTiming();
        app.doUndo();
    }
}
BENCHMARK(BM_UndoCollect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
