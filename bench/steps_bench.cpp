// Speed of edit steps and undo on a shelf of 100,000 references
// (ZEMLO_BENCH_ENTRIES sets another count): one edit
// step (begin, change one field, end: the entry recorded and compared, the
// list rebuilt), the undo and the redo of such a step (the entry put back,
// the list rebuilt), the undo of a collection change, of a new entry and of
// deleting one entry near the front (which moves the entries after it), and
// a step that deletes 50,000 marked entries with its undo, which cost what
// they touch. The history is emptied between iterations, outside the
// timing, so memory stays at one step.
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
    zemlo::benchdata::fillShelf(app.shelf, zemlo::benchdata::entryCount(kEntries), true);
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

// A new entry (appended) and its undo, one after the other.
void BM_AddAndUndo(benchmark::State& state) {
    zemlo::App& app = bigApp();
    for (auto _ : state) {
        app.beginStep(false);
        zemlo::Entry e;
        e.set("title", "A new entry");
        app.shelf.add(std::move(e));
        app.endStep("new entry", false);
        app.doUndo();
        state.PauseTiming();
        app.undoStack.clear();
        app.redoStack.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddAndUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

// Deleting the entry at position 10 and the undo that puts it back.
void BM_DeleteOneAndUndo(benchmark::State& state) {
    zemlo::App& app = bigApp();
    for (auto _ : state) {
        app.marks = {app.shelf.entries[10].key};
        app.deleteTargets();
        app.doUndo();
        state.PauseTiming();
        app.undoStack.clear();
        app.redoStack.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteOneAndUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

// Deleting every second entry (50,000 marked) and taking it back.
void BM_DeleteHalfAndUndo(benchmark::State& state) {
    zemlo::App& app = bigApp();
    for (auto _ : state) {
        state.PauseTiming();
        app.marks.clear();
        for (std::size_t i = 0; i < app.shelf.entries.size(); i += 2) app.marks.push_back(app.shelf.entries[i].key);
        state.ResumeTiming();
        app.deleteTargets();
        app.doUndo();
        state.PauseTiming();
        app.undoStack.clear();
        app.redoStack.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteHalfAndUndo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
