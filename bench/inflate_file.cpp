// Speed of zip::inflate on a raw DEFLATE stream read from a file, for
// comparing with other inflaters on exactly the same bytes (bench/compare
// times Python's zlib on the same files).
//
//   bench_inflate_file [benchmark options] stream.deflate expected.bin
//
// The output is first checked byte for byte against expected.bin; a
// difference ends the program with exit code 1 before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/files.h"
#include "codec/zip.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [benchmark options] stream.deflate expected.bin\n", argv[0]);
        return 2;
    }
    std::string packed, expected;
    if (!zemlo::slurpFile(argv[1], packed) || !zemlo::slurpFile(argv[2], expected)) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::string out, err;
    if (!zemlo::zip::inflate(packed.data(), packed.size(), expected.size(), out, err)) {
        std::fprintf(stderr, "inflate failed: %s\n", err.c_str());
        return 1;
    }
    if (out != expected) {
        std::fprintf(stderr, "inflated bytes differ from %s\n", argv[2]);
        return 1;
    }

    benchmark::RegisterBenchmark("BM_InflateFile", [&](benchmark::State& state) {
        for (auto _ : state) {
            std::string o, e;
            if (!zemlo::zip::inflate(packed.data(), packed.size(), expected.size(), o, e))
                return state.SkipWithError(e.c_str());
            benchmark::DoNotOptimize(o.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(expected.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
