// Throughput of the LaTeX text conversions and the name splitter on field
// values like those of a real shelf: accented author lists, titles with
// braces, dashes and math, and plain ASCII titles.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bib/latex.h"
#include "bib/names.h"
#include "bib/entry.h"

namespace {

// Twelve surnames, some in LaTeX accent markup and one with a particle; the `% 12` indexing in
// authorLists depends on this count and on kGiven also holding twelve.
const char* const kSurnames[] = {
    "M{\\\"u}ller", "Nguyen", "{\\v{C}}apek", "Garc{\\'\\i}a", "van der Berg", "Smith",
    "Ko{\\c{c}}", "{\\O}stergaard", "Sch{\\\"o}nberg", "Lef{\\`e}vre", "Kowalski", "{\\L}ukasiewicz",
};
const char* const kGiven[] = {"Hans", "Thi Minh", "Karel", "Jos{\\'e} Luis", "Anna", "John R.",
                              "Ay{\\c{s}}e", "S{\\o}ren", "Arnold", "Fran{\\c{c}}ois", "Piotr", "Jan"};
const char* const kTitles[] = {
    "{Deep} Residual Learning for Image Recognition",
    "On the {\\'E}lectrodynamique of Moving Bodies --- a Reappraisal",
    "Folding of $\\alpha$-helices in {\\em vitro}: 1--10~kDa Peptides",
    "{B}ayesian Inference with ``Uninformative'' Priors",
    "Stra{\\ss}enverkehr und {\\\"O}ffentlicher Raum in {Z}{\\\"u}rich",
    "A Survey of Graph Neural Networks",
};

// Builds 240 author lists of 1 to 5 names (count = 1 + i % 5), 720 names in all, joined by " and
// ". Names alternate between "Surname, Given" and "Given Surname" so both forms reach the parser.
std::vector<std::string> authorLists() {
    std::vector<std::string> out;
    for (int i = 0; i < 240; ++i) {
        std::string s;
        const int count = 1 + i % 5;
        for (int k = 0; k < count; ++k) {
            if (k) s += " and ";
            // Example for i = 3 (four names): k = 0 gives j = 9, and (3 + 0) odd, so "Lef{\`e}vre,
            // Fran{\c{c}}ois". Then k = 1 gives j = 2, and (3 + 1) even, so "Jos{\'e} Luis
            // {\v{C}}apek".
            const int j = (i * 7 + k * 5) % 12;
            if ((i + k) % 2)
                s += std::string(kSurnames[j]) + ", " + kGiven[(j + k) % 12];
            else
                s += std::string(kGiven[(j + k) % 12]) + " " + kSurnames[j];
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Copies the six fixed titles; each benchmark iteration walks all of them.
std::vector<std::string> titles() { return {std::begin(kTitles), std::end(kTitles)}; }

// Feeds escape the display form of each title, not its LaTeX source.
std::vector<std::string> typedTitles() {
    std::vector<std::string> out;
    for (const std::string& t : titles()) out.push_back(zemlo::bib::display(t));
    return out;
}

// Bytes and items add up over every iteration, and bytes count input sizes only. DoNotOptimize
// keeps each result from being discarded as unused.
template <typename Fn>
void runOver(benchmark::State& state, const std::vector<std::string>& inputs, Fn fn) {
    std::size_t bytes = 0, items = 0;
    for (auto _ : state) {
        for (const std::string& s : inputs) {
            benchmark::DoNotOptimize(fn(s));
            bytes += s.size();
        }
        items += inputs.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(items));
}

void BM_DisplayTitles(benchmark::State& state) {
    runOver(state, titles(), [](const std::string& s) { return zemlo::bib::display(s); });
}

// kTitles[5] is the one title with no braces, accents, dashes or math.
void BM_DisplayPlainTitle(benchmark::State& state) {
    runOver(state, {kTitles[5]}, [](const std::string& s) { return zemlo::bib::display(s); });
}

void BM_DisplayAuthorLists(benchmark::State& state) {
    runOver(state, authorLists(), [](const std::string& s) { return zemlo::bib::display(s); });
}

void BM_EscapeTypedTitles(benchmark::State& state) {
    runOver(state, typedTitles(), [](const std::string& s) { return zemlo::bib::escape(s); });
}

void BM_ParseNames(benchmark::State& state) {
    runOver(state, authorLists(), [](const std::string& s) { return zemlo::bib::parseNames(s); });
}

// Names are parsed before timing, so only joinAuthors is measured; items are iterations times the
// 240 lists.
void BM_JoinAuthors(benchmark::State& state) {
    std::vector<std::vector<zemlo::bib::Name>> lists;
    for (const std::string& s : authorLists()) lists.push_back(zemlo::bib::parseNames(s));
    for (auto _ : state)
        for (const auto& names : lists) benchmark::DoNotOptimize(zemlo::bib::joinAuthors(names, 6));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lists.size()));
}

// The sort key of a list ordered by author: one call per entry.
void BM_FirstSurname(benchmark::State& state) {
    // emplace_back runs before size() is read, so the first entry gets kTitles[1] and the titles
    // cycle from there.
    std::vector<zemlo::Entry> entries;
    for (const std::string& s : authorLists()) {
        entries.emplace_back();
        entries.back().set("title", kTitles[entries.size() % 6]);
        entries.back().set("author", s);
    }
    for (auto _ : state)
        for (const zemlo::Entry& e : entries) benchmark::DoNotOptimize(e.firstSurname());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries.size()));
}

}  // namespace

// BENCHMARK_MAIN below supplies main() and runs each registered benchmark.
BENCHMARK(BM_DisplayTitles);
BENCHMARK(BM_DisplayPlainTitle);
BENCHMARK(BM_DisplayAuthorLists);
BENCHMARK(BM_EscapeTypedTitles);
BENCHMARK(BM_ParseNames);
BENCHMARK(BM_JoinAuthors);
BENCHMARK(BM_FirstSurname);

BENCHMARK_MAIN();
