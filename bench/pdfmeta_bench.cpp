// pdfmeta::read on large and hostile files: a 100 MB PDF whose only DOI is
// in its last compressed stream (once with a few big streams, so the byte
// budget ends the scan, once with thousands of small ones, so the stream
// count does), an 8 MiB paper with its DOI in the information dictionary, a
// decompression bomb, 256 MB of nested dictionaries, and an /Author value of
// four million names.
// Each reports the most heap memory one read() had in use at a time
// (counted by replacing operator new), besides the file itself.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "pdf/pdfmeta.h"
// The test fixtures' PDF builder and DEFLATE encoder, compiled in here.
#include "tests/pdf/pdffixtures.cpp"

namespace {

std::atomic<size_t> gInUse{0};
std::atomic<size_t> gPeak{0};

}  // namespace

[[gnu::noinline]] void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    size_t now = gInUse += malloc_usable_size(p);
    size_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (!p) return;
    gInUse -= malloc_usable_size(p);
    std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// Page content that looks like a typeset page, with numbers but no DOI.
std::string pageText(size_t bytes, unsigned seed) {
    static const char* words[] = {"shelf", "paper", "10.5", "of", "the", "reference", "1999", "index", "(a)"};
    std::string s = "BT /F1 10 Tf 72 700 Td\n";
    while (s.size() < bytes) {
        s += "[(";
        for (int w = 0; w < 8; ++w) {
            seed = seed * 1103515245u + 12345u;
            s += words[(seed >> 16) % 9];
            s += w == 7 ? ")]TJ T*\n" : ")-333(";
        }
    }
    return s + "ET";
}

// A 100 MB file of `streams` compressed page streams; the DOI is split over
// the strings of the last one, so neither the raw bytes nor any earlier
// stream gives it away.
std::string hundredMb(size_t streams) {
    const size_t each = (size_t(100) << 20) / streams;
    std::vector<std::string> pages;
    for (size_t i = 0; i + 1 < streams; ++i) pages.push_back(pdffix::flateStream(pageText(each, unsigned(i))));
    pages.push_back(pdffix::flateStream("BT [(doi: 10.55)-20(55/last.stream)]TJ ET"));
    return pdffix::simplePdf(pages);
}

void readFile(benchmark::State& state, const std::string& file, const char* expectDoi) {
    size_t heapPeak = 0;
    for (auto _ : state) {
        const size_t base = gInUse.load();
        gPeak = base;
        zemlo::pdfmeta::Meta m = zemlo::pdfmeta::read(file);
        heapPeak = std::max(heapPeak, gPeak.load() - base);
        benchmark::DoNotOptimize(m);
        if (m.doi != expectDoi) state.SkipWithError(("unexpected doi " + m.doi).c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["file_MB"] = double(file.size()) / 1048576.0;
    state.counters["read_heap_peak_MB"] = double(heapPeak) / 1048576.0;
}

void BM_HundredMbFewBigStreams(benchmark::State& state) {
    static const std::string file = hundredMb(40);  // 2.5 MB each: the byte budget ends the scan
    readFile(state, file, "");
}

void BM_HundredMbManySmallStreams(benchmark::State& state) {
    static const std::string file = hundredMb(4000);  // 25 KB each: the 60-stream limit ends it
    readFile(state, file, "");
}

// 100 MB made of one uncompressed 99 MB image (uncompressed streams do not
// count) between 30 compressed page streams and the last one with the DOI.
void BM_HundredMbDoiWithinReach(benchmark::State& state) {
    static const std::string file = [] {
        std::vector<std::string> pages;
        for (int i = 0; i < 30; ++i) pages.push_back(pdffix::flateStream(pageText(20000, unsigned(i))));
        std::string image(size_t(99) << 20, '\0');
        unsigned seed = 1;
        for (char& c : image) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 24);
        }
        pages.push_back(pdffix::stream("/Type /XObject /Subtype /Image /Width 4096 /Height 8448 "
                                       "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                       image));
        pages.push_back(pdffix::flateStream("BT [(doi: 10.55)-20(55/last.stream)]TJ ET"));
        return pdffix::simplePdf(pages);
    }();
    readFile(state, file, "10.5555/last.stream");
}

// An 8 MiB paper as journals ship them: four compressed pages, four
// incompressible images, the DOI in the information dictionary at the end.
void BM_EightMibPaper(benchmark::State& state) {
    static const std::string file = [] {
        std::vector<std::string> pages;
        unsigned seed = 7;
        for (int i = 0; i < 4; ++i) {
            pages.push_back(pdffix::flateStream(pageText(100000, unsigned(i))));
            std::string image(size_t(2) << 20, '\0');
            for (char& c : image) {
                seed = seed * 1103515245u + 12345u;
                c = char(seed >> 24);
            }
            pages.push_back(pdffix::stream("/Type /XObject /Subtype /Image", image));
        }
        return pdffix::simplePdf(pages, {"<< /Title (On Shelves and Papers) /Author (Lee, Ann) "
                                         "/Subject (doi:10.5555/bench.00001) >>"},
                                 true);
    }();
    readFile(state, file, "10.5555/bench.00001");
}

void BM_InflateBomb(benchmark::State& state) {
    // 4 GB of zeros from about 27 MB of DEFLATE data.
    static const std::string file = pdffix::simplePdf(
        {pdffix::stream("/Filter /FlateDecode", pdffix::zlibRun('0', size_t(4) << 30))});
    readFile(state, file, "");
}

void BM_NestedDictionaries256Mb(benchmark::State& state) {
    static const std::string file = [] {
        std::string s = "%PDF-1.7\n";
        s.append(size_t(128) << 20, '<');
        s.append(size_t(128) << 20, '>');
        return s;
    }();
    readFile(state, file, "");
}

// "/Author (A;A;A;...)": the list stops at 10,000 names, so the heap holds
// the value and that many short strings, not four million of them.
void BM_FourMillionAuthors(benchmark::State& state) {
    static const std::string file = [] {
        std::string s = "%PDF-1.7\n1 0 obj << /Author (";
        for (int i = 0; i < 4000000; ++i) s += "A;";
        return s + ") >> endobj\n";
    }();
    readFile(state, file, "");
}

}  // namespace

BENCHMARK(BM_HundredMbFewBigStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredMbManySmallStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredMbDoiWithinReach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightMibPaper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedDictionaries256Mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourMillionAuthors)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
