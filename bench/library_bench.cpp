// Speed of the library model on a large shelf: merging 100,000 imported
// references into an empty shelf, selecting with a query in every order (with
// the derived texts kept, from scratch, after an edit and after an erase),
// and saving and loading a shelf with 1 GB of papers next to copying a
// 1 GB file with cp.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "library/shelf.h"

using zemlo::Entry;
using zemlo::Shelf;

namespace {

constexpr std::size_t kEntries = 100000;

struct Rng {
    unsigned long long s = 0x9e3779b97f4a7c15ull;
    unsigned next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<unsigned>(s >> 11);
    }
    template <class T, std::size_t N>
    const T& pick(const T (&a)[N]) { return a[next() % N]; }
};

const char* const kSurnames[] = {
    "M{\\\"u}ller", "Smith", "Garc{\\'\\i}a", "Nguyen", "{\\O}stergaard", "Dvo{\\v{r}}{\\'a}k",
    "van der Berg", "Sch{\\\"o}nberg", "Kowalski", "{\\L}ukasiewicz", "Brontë", "Lefèvre",
    "Ibáñez", "Johansson", "O'Neil", "de la Cruz", "Wang", "Tanaka", "Fran{\\c{c}}ois",
    "{\\AA}ngstr{\\\"o}m", "Erd{\\H{o}}s", "Novak", "Rossi", "Papadopoulos", "Andersen"};
const char* const kGiven[] = {"Anna", "J.", "Hans-Peter", "{\\'E}mile", "Mar{\\'\\i}a", "Li",
                              "Olaf", "Zo{\\\"e}", "K. L.", "Sebastian", "Chiara", "Wei"};
const char* const kWords[] = {
    "deep", "learning", "graph", "networks", "for", "the", "of", "a", "robust", "estimation",
    "bayesian", "inference", "on", "sparse", "models", "quantum", "transport", "in", "{DNA}",
    "protein", "folding", "with", "attention", "convex", "optimization", "stochastic", "gradient",
    "descent", "climate", "variability", "neural", "dynamics", "causal", "discovery", "$\\alpha$-stable",
    "processes", "self-supervised", "representation", "efficient", "algorithms"};
const char* const kJournals[] = {"Nature", "Journal of Machine Learning Research",
                                 "Physical Review {L}etters", "Annals of Statistics",
                                 "Proceedings of the {IEEE}", "Bioinformatics", "Ecology Letters"};

std::string title(Rng& r) {
    std::string t;
    unsigned n = 4 + r.next() % 8;
    for (unsigned i = 0; i < n; ++i) {
        if (i) t += ' ';
        std::string w = r.pick(kWords);
        if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        t += w;
    }
    return t;
}

std::vector<Entry> generate() {
    Rng r;
    std::vector<Entry> out;
    out.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        Entry e;
        e.type = r.next() % 5 ? "article" : "inproceedings";
        if (r.next() % 20) e.key = "ref" + std::to_string(i);  // some arrive without a key
        std::string authors;
        unsigned n = 1 + r.next() % 4;
        for (unsigned a = 0; a < n; ++a) {
            if (a) authors += " and ";
            authors += std::string(r.pick(kSurnames)) + ", " + r.pick(kGiven);
        }
        e.set("author", authors);
        e.set("title", title(r));
        e.set(e.type == "article" ? "journal" : "booktitle", r.pick(kJournals));
        e.set("year", std::to_string(1950 + r.next() % 75));
        e.set("volume", std::to_string(1 + r.next() % 200));
        e.set("pages", std::to_string(r.next() % 900) + "--" + std::to_string(900 + r.next() % 99));
        if (r.next() % 10 < 8) e.set("doi", "10." + std::to_string(1000 + r.next() % 9000) + "/x" + std::to_string(i));
        out.push_back(std::move(e));
    }
    return out;
}

const std::vector<Entry>& entries() {
    static const std::vector<Entry> all = generate();
    return all;
}

const Shelf& bigShelf() {
    static const Shelf shelf = [] {
        Shelf s;
        s.merge(entries(), false);
        return s;
    }();
    return shelf;
}

void BM_MergeIntoEmptyShelf(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Entry> batch = entries();
        Shelf s;
        state.ResumeTiming();
        zemlo::MergeCounts c = s.merge(std::move(batch), false);
        benchmark::DoNotOptimize(c);
        state.PauseTiming();
        if (c.added + c.updated + c.alreadyHere != static_cast<int>(kEntries)) state.SkipWithError("miscounted");
        s = Shelf();  // freeing the shelf is not part of the merge
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeIntoEmptyShelf)->Unit(benchmark::kMillisecond);

void BM_SelectAuthorTwoWords(benchmark::State& state) {
    const Shelf& s = bigShelf();
    zemlo::Query q;
    q.text = "graph learning";
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<std::size_t> r = s.select(q, zemlo::Sort::Author, false);
        rows = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SelectAuthorTwoWords)->Unit(benchmark::kMillisecond);

void BM_SelectAuthorEverything(benchmark::State& state) {
    const Shelf& s = bigShelf();
    for (auto _ : state) benchmark::DoNotOptimize(s.select(zemlo::Query{}, zemlo::Sort::Author, false));
}
BENCHMARK(BM_SelectAuthorEverything)->Unit(benchmark::kMillisecond);

// What the window runs on each typed character: a query and a sort, once
// the shelf's derived texts are in place. Arg: the Sort value.
void BM_SelectTypedQuery(benchmark::State& state) {
    const Shelf& s = bigShelf();
    zemlo::Query q;
    q.text = "graph le";
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<std::size_t> r = s.select(q, zemlo::Sort(state.range(0)), false);
        rows = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SelectTypedQuery)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Sorting the whole shelf by each column (Arg: the Sort value), reversed;
// after the first run the order is kept, so this is the cost of showing the
// whole shelf again in the same order.
void BM_SelectSortEverything(benchmark::State& state) {
    const Shelf& s = bigShelf();
    for (auto _ : state) benchmark::DoNotOptimize(s.select(zemlo::Query{}, zemlo::Sort(state.range(0)), true));
}
BENCHMARK(BM_SelectSortEverything)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Clicking another column: the whole shelf sorted by a column it was not
// sorted by just before, so no kept order can serve (the columns take turns).
void BM_SelectSwitchColumn(benchmark::State& state) {
    const Shelf& s = bigShelf();
    int column = 0;
    for (auto _ : state) {
        column = (column + 1) % 5;
        benchmark::DoNotOptimize(s.select(zemlo::Query{}, zemlo::Sort(column), false));
    }
}
BENCHMARK(BM_SelectSwitchColumn)->Unit(benchmark::kMillisecond);

// The same select on a shelf that has derived nothing yet: the cost of
// working everything out afresh, which every select paid before the texts
// were kept.
void BM_SelectFromScratch(benchmark::State& state) {
    zemlo::Query q;
    q.text = "graph le";
    for (auto _ : state) {
        state.PauseTiming();
        Shelf s;
        s.entries = bigShelf().entries;
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.select(q, zemlo::Sort::Title, false));
        state.PauseTiming();
        s = Shelf();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectFromScratch)->Unit(benchmark::kMillisecond);

// The first select of a shelf just opened, every entry in author order:
// what a listing and the window's first frame pay.
void BM_SelectFirstByAuthor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Shelf s;
        s.entries = bigShelf().entries;
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.select(zemlo::Query{}, zemlo::Sort::Author, false));
        state.PauseTiming();
        s = Shelf();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectFirstByAuthor)->Unit(benchmark::kMillisecond);

// An entry edited in place through find, then the select that follows.
void BM_SelectAfterEdit(benchmark::State& state) {
    static Shelf s = bigShelf();
    zemlo::Query q;
    q.text = "graph le";
    unsigned n = 0;
    for (auto _ : state) {
        s.find(s.entries[n % kEntries].key)->set("title", "Graph learning, edit " + std::to_string(n));
        ++n;
        benchmark::DoNotOptimize(s.select(q, zemlo::Sort::Title, false));
    }
}
BENCHMARK(BM_SelectAfterEdit)->Unit(benchmark::kMillisecond);

// An entry near the front erased, then the select that follows: the
// entries after it move down one place and keep their texts.
void BM_SelectAfterErase(benchmark::State& state) {
    zemlo::Query q;
    q.text = "graph le";
    for (auto _ : state) {
        state.PauseTiming();
        Shelf s = bigShelf();
        s.erase(s.entries[10].key);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.select(q, zemlo::Sort::Title, false));
        state.PauseTiming();
        s = Shelf();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAfterErase)->Unit(benchmark::kMillisecond);

void BM_SerializeParse(benchmark::State& state) {
    const Shelf& s = bigShelf();
    for (auto _ : state) {
        Shelf back;
        std::string err;
        if (!back.parse(s.serialize(), err)) state.SkipWithError(err.c_str());
    }
}
BENCHMARK(BM_SerializeParse)->Unit(benchmark::kMillisecond);

// 1 GB of papers: 512 papers of 2 MiB on a shelf of 512 references.
constexpr std::size_t kPaper = 2u << 20, kPapers = 512;

std::string benchDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/zemlo_bench_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

Shelf& paperShelf() {
    static Shelf shelf = [] {
        Shelf s;
        for (std::size_t i = 0; i < kPapers; ++i) {
            std::string key = s.add(entries()[i]);
            s.attach(key, "paper.pdf", std::string(kPaper, static_cast<char>('a' + i % 26)));
        }
        return s;
    }();
    return shelf;
}

std::string shelfPath() { return benchDir() + "/big.zeshelf"; }

void saveOnce(benchmark::State& state, Shelf& s) {
    std::string err;
    if (!s.save(shelfPath(), err)) state.SkipWithError(err.c_str());
}

void loadOnce(benchmark::State& state) {
    Shelf back;
    std::string err;
    if (!back.load(shelfPath(), err)) state.SkipWithError(err.c_str());
    if (back.docBytes() != kPaper * kPapers) state.SkipWithError("papers lost");
    state.PauseTiming();
    back = Shelf();  // freeing the papers is not part of loading
    state.ResumeTiming();
}

// The target: one save and one load of a shelf with 1 GB of papers.
void BM_SaveLoad1GB(benchmark::State& state) {
    Shelf& s = paperShelf();
    for (auto _ : state) {
        saveOnce(state, s);
        loadOnce(state);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPaper * kPapers));
}
BENCHMARK(BM_SaveLoad1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Save1GB(benchmark::State& state) {
    Shelf& s = paperShelf();
    for (auto _ : state) saveOnce(state, s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPaper * kPapers));
}
BENCHMARK(BM_Save1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Load1GB(benchmark::State& state) {
    for (auto _ : state) loadOnce(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPaper * kPapers));
}
BENCHMARK(BM_Load1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardsticks: cp of a 1 GB file, and the same copy synced to the disk
// (saving syncs the new file before renaming it over the old one).
void copyBench(benchmark::State& state, bool synced) {
    const std::string src = benchDir() + "/src.bin", dst = benchDir() + "/dst.bin";
    {
        std::FILE* f = std::fopen(src.c_str(), "wb");
        std::string chunk(kPaper, 'x');
        for (std::size_t i = 0; i < kPapers && f; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
        if (f) std::fclose(f);
    }
    std::string cmd = "cp '" + src + "' '" + dst + "'";
    if (synced) cmd += " && sync '" + dst + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
    std::remove(src.c_str());
    std::remove(dst.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPaper * kPapers));
}

void BM_Cp1GB(benchmark::State& state) { copyBench(state, false); }
BENCHMARK(BM_Cp1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CpSync1GB(benchmark::State& state) { copyBench(state, true); }
BENCHMARK(BM_CpSync1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs last (benchmarks run in registration order): removes the files.
void BM_Cleanup(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::remove(shelfPath().c_str());
    rmdir(benchDir().c_str());
}
BENCHMARK(BM_Cleanup)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
