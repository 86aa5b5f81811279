// What checking a shelf's papers against their CRC-32 costs, as --check
// does it, against reading the same bytes without checking:
// - CheckAll: zip::checkAll over a shelf-sized archive of 1 GB of stored
//   papers (each member read in pieces and its CRC-32 taken);
// - PlainRead: the same file read in the same pieces, nothing else;
// - Crc32 of 16 MB in memory, the program's own against zlib's crc32
//   (loaded at run time from the system's libz.so.1, only for this program).
// The archive is written once to $TMPDIR (default /tmp) and read from the
// page cache, so the figures compare processor time, not the disk.
#include "codec/zip.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPaper = std::size_t(16) << 20, kPapers = 64;  // 1 GiB in all

const std::string& paper() {
    static const std::string s = [] {
        std::mt19937_64 rng(5);
        std::string t(kPaper, '\0');
        for (std::size_t i = 0; i + 8 <= t.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(&t[i], &v, 8);
        }
        return t;
    }();
    return s;
}

// The archive of 1 GiB of papers, written on first use.
const std::string& shelfFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/zemlo-crc-bench.zeshelf";
        std::vector<std::string> names;
        for (std::size_t i = 0; i < kPapers; ++i) names.push_back("docs/paper" + std::to_string(i) + ".pdf");
        std::vector<zemlo::zip::MemberRef> members{{"shelf", "zemlo cite 1\n"}};
        for (const std::string& n : names) members.push_back({n, paper()});
        std::string err;
        if (!zemlo::zip::writeRefs(p, members, err)) return std::string();
        return p;
    }();
    return path;
}

void BM_CheckAll(benchmark::State& state) {
    if (shelfFile().empty()) return state.SkipWithError("cannot write the archive");
    for (auto _ : state) {
        std::vector<zemlo::zip::Entry> members;
        std::string err;
        if (!zemlo::zip::checkAll(shelfFile(), members, err)) return state.SkipWithError(err.c_str());
        for (const zemlo::zip::Entry& m : members)
            if (m.check != zemlo::zip::Check::good) return state.SkipWithError("a member fails its check");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPaper * kPapers));
}
BENCHMARK(BM_CheckAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state) {
    if (shelfFile().empty()) return state.SkipWithError("cannot write the archive");
    const std::unique_ptr<char[]> buffer(new char[256 << 10]);
    for (auto _ : state) {
        const int fd = ::open(shelfFile().c_str(), O_RDONLY | O_CLOEXEC);
        off_t at = 0;
        for (ssize_t got; (got = ::pread(fd, buffer.get(), 256 << 10, at)) > 0;) at += got;
        ::close(fd);
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPaper * kPapers));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Crc32Own(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zemlo::zip::crc32(paper().data(), paper().size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPaper));
}
BENCHMARK(BM_Crc32Own)->Unit(benchmark::kMillisecond);

using ZlibCrc = unsigned long (*)(unsigned long, const unsigned char*, unsigned);

void BM_Crc32Zlib(benchmark::State& state) {
    void* lib = dlopen("libz.so.1", RTLD_NOW);
    const auto crc = lib ? reinterpret_cast<ZlibCrc>(dlsym(lib, "crc32")) : nullptr;
    if (!crc) return state.SkipWithError("no libz.so.1");
    const auto* p = reinterpret_cast<const unsigned char*>(paper().data());
    for (auto _ : state) benchmark::DoNotOptimize(crc(0, p, unsigned(paper().size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPaper));
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
