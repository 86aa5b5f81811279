// Memory of the undo history. Each case runs in a child process of its own,
// so its peak resident size (ru_maxrss, read by the parent from wait4) is
// its own and not the high-water mark of an earlier case:
//
//  - papers: a shelf of 1,000 references holding 1 GiB of papers (256
//    generated papers of 4 MiB), then 300 steps: tag edits, with every
//    twentieth step attaching a 1 MiB paper or detaching one. The steps'
//    papers share their bytes with the shelf, so the peak stays near the
//    papers' own size.
//  - entries: a shelf of 100,000 references, then 300 steps that each
//    change one field or flip a read mark. Each step holds the entry it
//    changed, before and after, so the history stays small.
//
// Counters: peak_rss_MB (of the child), steps (undo steps kept at the end),
// history_MB (what the kept steps hold, shared buffers once), added_MB (the
// resident memory the 300 steps added, entries case).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_set>

#include "app/app.h"
#include "app/steps.h"
#include "bench/bench_shelf.h"

namespace {

struct Outcome {
    double steps = 0;
    double historyMB = 0;
    double addedMB = 0;
};

// Resident memory now, from /proc/self/statm.
double residentMB() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Generated paper bytes, different for every seed.
std::string paper(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned long long s = 0x9e3779b97f4a7c15ull ^ seed;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        for (int b = 0; b < 8; ++b) out[i + std::size_t(b)] = char(s >> (8 * b));
    }
    return out;
}

double historyMB(const zemlo::App& app) {
    std::unordered_set<const void*> seen;
    double bytes = 0;
    auto count = [&](const zemlo::Bytes& b) {
        if (seen.insert(b.id()).second) bytes += double(b.size());
    };
    for (const auto* list : {&app.undoStack, &app.redoStack})
        for (const zemlo::App::Step& s : *list) {
            bytes += double(s.change.bytes() + s.label.size());
            for (const zemlo::Doc& d : s.docsBefore) count(d.data);
            for (const zemlo::Doc& d : s.docsAfter) count(d.data);
        }
    return bytes / 1e6;
}

void tagStep(zemlo::App& app, std::size_t n) {
    app.beginStep(false);
    const std::string key = app.shelf.entries[(n * 7919) % app.shelf.entries.size()].key;
    app.shelf.find(key)->tags.push_back("t" + std::to_string(n));
    app.endStep("tag", false);
}

Outcome papersCase() {
    zemlo::App app;
    zemlo::benchdata::fillShelf(app.shelf, 1000, true);
    for (unsigned i = 0; i < 256; ++i)
        app.shelf.attach(app.shelf.entries[i].key, "paper.pdf", paper(std::size_t(4) << 20, i));
    app.refilter();
    for (std::size_t n = 0; n < 300; ++n) {
        if (n % 20 == 0) {
            app.beginStep(true);
            const std::string key = app.shelf.entries[500 + n / 20].key;
            if ((n / 20) % 2 == 0) {
                app.shelf.attach(key, "extra.pdf", paper(std::size_t(1) << 20, unsigned(1000 + n)));
            } else {
                zemlo::Entry& owner = app.shelf.entries[n / 20];
                app.shelf.detach(owner.key, std::string(owner.docs.front()));
            }
            app.endStep("papers", true);
        } else {
            tagStep(app, n);
        }
    }
    return {double(app.undoStack.size()), historyMB(app)};
}

Outcome entriesCase() {
    zemlo::App app;
    zemlo::benchdata::fillShelf(app.shelf, 100000, true);
    app.refilter();
    const double start = residentMB();
    for (std::size_t n = 0; n < 300; ++n) {
        const std::string key = app.shelf.entries[(n * 7919) % app.shelf.entries.size()].key;
        app.beginStep(false);
        if (n % 2) app.shelf.find(key)->read ^= true;
        else app.shelf.find(key)->set("note", "revision " + std::to_string(n));
        app.endStep("edit", false);
    }
    return {double(app.undoStack.size()), historyMB(app), residentMB() - start};
}

// Runs the case in a child process and fills the counters from what it
// reports and from its resource usage.
void runInChild(benchmark::State& state, const char* name, Outcome (*body)()) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const Outcome out = body();
            const ssize_t wrote = write(fds[1], &out, sizeof out);
            _exit(wrote == ssize_t(sizeof out) ? 0 : 1);
        }
        close(fds[1]);
        Outcome out;
        const bool got = pid > 0 && read(fds[0], &out, sizeof out) == ssize_t(sizeof out);
        close(fds[0]);
        int status = 0;
        rusage usage{};
        if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid || !got || status != 0) {
            state.SkipWithError("the case did not finish");
            return;
        }
        state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["steps"] = out.steps;
        state.counters["history_MB"] = out.historyMB;
        state.counters["added_MB"] = out.addedMB;
        std::printf("%s: peak RSS %.0f MB, %.0f steps kept, history %.2f MB, steps added %.1f MB resident\n",
                    name, double(usage.ru_maxrss) / 1024.0, out.steps, out.historyMB, out.addedMB);
    }
}

void BM_HistoryWithPapers(benchmark::State& state) { runInChild(state, "papers", papersCase); }
BENCHMARK(BM_HistoryWithPapers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_HistoryOfBigShelf(benchmark::State& state) { runInChild(state, "entries", entriesCase); }
BENCHMARK(BM_HistoryOfBigShelf)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
