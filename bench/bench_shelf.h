// A generated shelf of realistic references for the window benchmarks:
// accented LaTeX surnames, titles of four to nine words, years, tags, read
// marks and added dates from a fixed-seed generator, so every run measures
// the same shelf.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>

#include "library/shelf.h"

namespace zemlo::benchdata {

// How many references a benchmark's shelf holds: ZEMLO_BENCH_ENTRIES when
// set (e.g. 1000000 to measure at a million), otherwise `fallback`.
inline std::size_t entryCount(std::size_t fallback) {
    const char* set = std::getenv("ZEMLO_BENCH_ENTRIES");
    if (!set) return fallback;
    const long long n = std::atoll(set);
    return n > 0 ? std::size_t(n) : fallback;
}

inline void fillShelf(Shelf& shelf, std::size_t count, bool withDoi) {
    static const char* const kWords[] = {"deep",      "learning", "graph",   "networks",  "robust",
                                         "bayesian",  "sparse",   "quantum", "transport", "protein",
                                         "attention", "convex",   "causal",  "neural",    "efficient"};
    static const char* const kSurnames[] = {"M{\\\"u}ller", "Smith", "Garc{\\'\\i}a", "Nguyen",
                                            "van der Berg", "Kowalski", "Tanaka", "Rossi"};
    static const char* const kTags[] = {"ml", "bio", "physics", "to-read", "thesis", "stats"};
    unsigned long long s = 0x9e3779b97f4a7c15ull;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<unsigned>(s >> 11);
    };
    shelf.entries.reserve(shelf.entries.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        Entry e;
        e.key = "k";
        e.key += std::to_string(i);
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
        if (withDoi) e.set("doi", "10.1000/example." + std::to_string(i));
        e.added = "2024-" + std::to_string(10 + next() % 3) + "-" + std::to_string(10 + next() % 19);
        e.tags.push_back(kTags[next() % std::size(kTags)]);
        e.read = next() % 3 == 0;
        shelf.entries.push_back(std::move(e));
    }
    shelf.reindex();
}

}  // namespace zemlo::benchdata
