// Reading and writing BibTeX at library scale. The input is a generated
// 100,000-entry file of about 40 MB that looks like a real one: string
// macros, a preamble and comments, authors with accents, braced and quoted
// values, '#' joins, multi-line abstracts. The reader must keep above
// 150 MB/s (see the bytes_per_second counter).
//
// On a fresh heap most of a parse's time is page faults for the memory the
// entries take (several microseconds per 4 KiB page on a virtual machine),
// so BM_Parse also reports the faults per parse: glibc gives the previous
// parse's freed memory back to the system or keeps it depending on how its
// blocks lie, and the time swings with that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "bib/format.h"
#include "bib/reader.h"
#include "bib/writer.h"

namespace {

using zemlo::Entry;

std::string makeLibrary(int count) {
    static const char* kSurnames[] = {"Lind", "Holm", "M{\\\"u}ller", "Nyberg", "van der Berg",
                                      "{\\AA}str{\\\"o}m", "Kos", "Weiss", "Hallberg", "Ødegård"};
    static const char* kGiven[] = {"Mia", "Per", "Karin", "Jan", "Lars", "Ana", "Otto", "Eva"};
    static const char* kWords[] = {"tidal", "currents", "in", "shallow", "straits", "sediment",
                                   "{DNA}", "transport", "of", "mixing", "brackish", "water",
                                   "a", "study", "model", "coastal", "estuaries", "and"};
    static const char* kJournals[] = {"jphys", "ocean", "{Ark. J.}", "\"Nordic Hydrology\""};
    std::uint32_t seed = 7;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto words = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i) s += (i % 9 == 0) ? "\n    " : " ";
            s += kWords[next(18)];
        }
        return s;
    };

    std::string out =
        "% Generated library\n"
        "@preamble{ \"\\newcommand{\\noopsort}[1]{}\" }\n"
        "@string{jphys = \"Journal of {Physical} Studies\"}\n"
        "@string{ocean = {Ocean } # {Letters}}\n"
        "@comment{ old drafts live elsewhere }\n";
    out.reserve(static_cast<std::size_t>(count) * 420);
    for (int i = 0; i < count; ++i) {
        out += (i % 5 == 0) ? "\n@inproceedings{key" : "\n@article{key";
        out += std::to_string(i);
        out += ",\n  author = {";
        int authors = 1 + static_cast<int>(next(4));
        for (int a = 0; a < authors; ++a) {
            if (a) out += " and ";
            out += kSurnames[next(10)];
            out += ", ";
            out += kGiven[next(8)];
        }
        out += "},\n  title = {";
        out += words(6 + static_cast<int>(next(6)));
        out += "},\n  journal = ";
        out += kJournals[next(4)];
        out += ",\n  year = ";
        out += std::to_string(1980 + next(44));
        out += ",\n  month = jan,\n  volume = \"";
        out += std::to_string(1 + next(90));
        out += "\",\n  pages = {";
        std::uint32_t first = 1 + next(900);
        out += std::to_string(first) + "--" + std::to_string(first + next(30));
        out += "},\n  doi = {10.";
        out += std::to_string(1000 + next(9000)) + "/j.x." + std::to_string(i);
        out += "},\n  abstract = {";
        out += words(14 + static_cast<int>(next(10)));
        out += "},\n}\n";
    }
    return out;
}

const std::string& library() {
    static const std::string text = makeLibrary(100000);
    return text;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = library();
    long faults = 0;
    for (auto _ : state) {
        const long before = minorFaults();
        std::vector<Entry> entries;
        std::vector<std::string> warnings;
        std::string error;
        bool ok = zemlo::bib::parse(text, entries, warnings, error);
        if (!ok || entries.size() != 100000 || !warnings.empty()) state.SkipWithError("bad parse");
        benchmark::DoNotOptimize(entries.data());
        faults += minorFaults() - before;
        // Freeing the entries is the caller's business, not the reader's.
        state.PauseTiming();
        entries = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Emit(benchmark::State& state) {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    zemlo::bib::parse(library(), entries, warnings, error);
    std::vector<const Entry*> list;
    for (const Entry& e : entries) list.push_back(&e);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = zemlo::bib::emit(list, state.range(0) != 0);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Emit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Format(benchmark::State& state) {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    zemlo::bib::parse(library(), entries, warnings, error);
    entries.resize(1000);
    for (auto _ : state) {
        for (const Entry& e : entries)
            benchmark::DoNotOptimize(zemlo::bib::format(e, zemlo::bib::Style::AuthorYear, 0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_Format);

}  // namespace

BENCHMARK_MAIN();
