// Speed of the codecs against their yardsticks:
// - zip::crc32 in bytes per second, on short runs and on paper-sized ones;
// - zip::inflate on zlib-made streams against zlib's own uncompress (zlib is
//   loaded at run time from the system's libz.so.1, only for this program);
// - saving and loading a shelf-sized archive of 1 GB of papers against
//   copying a 1 GB file (plain read/write, and with fsync, as saving syncs).
// The archive benchmarks write to $TMPDIR (default /tmp) and need about 3 GB
// of memory.
#include "codec/zip.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using CompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
using UncompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);

struct Zlib {
    CompressFn compress2 = nullptr;
    UncompressFn uncompress = nullptr;
    Zlib() {
        if (void* h = dlopen("libz.so.1", RTLD_NOW)) {
            compress2 = reinterpret_cast<CompressFn>(dlsym(h, "compress2"));
            uncompress = reinterpret_cast<UncompressFn>(dlsym(h, "uncompress"));
        }
    }
    bool ok() const { return compress2 && uncompress; }
};

const Zlib& zlib() {
    static const Zlib z;
    return z;
}

// About 16 MB of text-like data: words with some numbers and punctuation.
const std::string& plain() {
    static const std::string s = [] {
        static const char* const kWords[] = {"the", "shelf", "paper", "of", "a", "reference", "manager", "and",
                                             "journal", "citation", "doi:10.1000/", "volume", "pages", "\n"};
        std::mt19937 rng(1);
        std::string t;
        while (t.size() < (16u << 20)) {
            t += kWords[rng() % 14];
            t += (rng() % 5 == 0) ? std::to_string(rng() % 2000) + ", " : " ";
        }
        return t;
    }();
    return s;
}

// zlib stream of plain() at the given level.
std::string zlibStream(int level) {
    const std::string& p = plain();
    unsigned long n = p.size() + p.size() / 100 + 1024;
    std::string c(n, '\0');
    zlib().compress2(reinterpret_cast<unsigned char*>(c.data()), &n, reinterpret_cast<const unsigned char*>(p.data()),
                     p.size(), level);
    c.resize(n);
    return c;
}

void BM_Inflate(benchmark::State& state) {
    if (!zlib().ok()) return state.SkipWithError("libz.so.1 not found");
    const std::string c = zlibStream(int(state.range(0)));
    const std::size_t size = plain().size();
    for (auto _ : state) {
        std::string out, err;
        // A zlib stream: two header bytes, then raw DEFLATE.
        if (!zemlo::zip::inflate(c.data() + 2, c.size() - 2, size, out, err) || out.size() != size)
            return state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_Inflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state) {
    if (!zlib().ok()) return state.SkipWithError("libz.so.1 not found");
    const std::string c = zlibStream(int(state.range(0)));
    const std::size_t size = plain().size();
    for (auto _ : state) {
        std::string out(size, '\0');
        unsigned long n = size;
        if (zlib().uncompress(reinterpret_cast<unsigned char*>(out.data()), &n,
                              reinterpret_cast<const unsigned char*>(c.data()), c.size()) != 0)
            return state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ZlibUncompress)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

// CRC-32 over random bytes of range(0) bytes: short runs (table loop only),
// papers' sizes (folding with carry-less multiplication where available).
void BM_Crc32(benchmark::State& state) {
    std::string data(std::size_t(state.range(0)), '\0');
    std::mt19937_64 rng(5);
    for (char& c : data) c = char(rng());
    for (auto _ : state) benchmark::DoNotOptimize(zemlo::zip::crc32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(200)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// 1 GB of papers: 200 members of 5 MiB (a shelf text and PDF-sized papers).

std::string tmpPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

const std::vector<zemlo::zip::Entry>& papers() {
    static const std::vector<zemlo::zip::Entry> members = [] {
        std::vector<zemlo::zip::Entry> m;
        m.push_back({"shelf", "zemlo shelf 1\n"});
        std::mt19937_64 rng(7);
        for (int i = 0; i < 200; ++i) {
            std::string data(5u << 20, '\0');
            for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
                const uint64_t v = rng();
                std::memcpy(&data[k], &v, 8);
            }
            m.push_back({"docs/paper" + std::to_string(i) + ".pdf", std::move(data)});
        }
        return m;
    }();
    return members;
}

int64_t paperBytes() {
    int64_t n = 0;
    for (const auto& e : papers()) n += int64_t(e.data.size());
    return n;
}

void BM_ZipWrite1GB(benchmark::State& state) {
    const std::string path = tmpPath("zemlo-bench.zeshelf");
    papers();
    for (auto _ : state) {
        std::string err;
        if (!zemlo::zip::write(path, papers(), err)) return state.SkipWithError(err.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * paperBytes());
}
BENCHMARK(BM_ZipWrite1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZipRead1GB(benchmark::State& state) {
    const std::string path = tmpPath("zemlo-bench.zeshelf");
    std::string err;
    if (!zemlo::zip::write(path, papers(), err)) return state.SkipWithError(err.c_str());
    for (auto _ : state) {
        std::vector<zemlo::zip::Entry> got;
        if (!zemlo::zip::read(path, got, err) || got.size() != papers().size())
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(got.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * paperBytes());
    std::remove(path.c_str());
}
BENCHMARK(BM_ZipRead1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Copies a 1 GB file with read and write through a 1 MiB buffer; with
// range(0) set, fsyncs the copy as the archive writer does.
void BM_CopyFile1GB(benchmark::State& state) {
    const std::string from = tmpPath("zemlo-bench-src.bin"), to = tmpPath("zemlo-bench-dst.bin");
    {
        const int fd = open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (const auto& e : papers())
            if (write(fd, e.data.data(), e.data.size()) != ssize_t(e.data.size()))
                return state.SkipWithError("cannot make the source file");
        close(fd);
    }
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        const int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t n;
        while ((n = read(in, buf.data(), buf.size())) > 0)
            if (write(out, buf.data(), size_t(n)) != n) return state.SkipWithError("copy failed");
        if (state.range(0)) fsync(out);
        close(in);
        close(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * paperBytes());
    std::remove(from.c_str());
    std::remove(to.c_str());
}
BENCHMARK(BM_CopyFile1GB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
