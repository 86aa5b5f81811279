// Speed of edit steps and undo on a shelf of 100,000 references: one edit
// step (begin, change one field, end: two whole-shelf texts, a comparison and
// the list rebuilt), the undo and the redo of such a step (the differing
// entry parsed and put in place, the text checked, the list rebuilt), and the undo of a
// collection change, which parses the whole text. The history is emptied between iterations,
// outside the timing, so memory stays at one step.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "bench/bench_shelf.h"

namespace {

constexpr std::size_t kEntries = 100000;

std::string key(std::size_t n) {
    std::string out = "k";
    out += std::to_string(n);
    return out;
}

zemlo::App& bigApp() {
    static zemlo::App app;
    if (!app.shelf.entries.empty()) return app;
    zemlo::benchdata::fillShelf(app.shelf, kEntries, true);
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

// The redo of such a step, the mirror image of its undo.
void BM_Redo(benchmark::State& state) {
    zemlo::App& app = bigApp();
    long n = 2000000;
    for (auto _ : state) {
        state.PauseTiming();
        app.undoStack.clear();
        app.redoStack.clear();
        editOnce(app, ++n);
        app.doUndo();
        state.ResumeTiming();
        app.doRedo();
    }
}
BENCHMARK(BM_Redo)->Unit(benchmark::kMillisecond)->UseRealTime();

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
