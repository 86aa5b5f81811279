// --merge, git's merge driver, on three hostile shelf files. The input is
// split at the first two lines "=====" into base, ours and theirs (a part
// not there is base again), each written as a file of its own, as git
// hands them over. Then:
//  - the job never crashes, and ends with 0 or 1;
//  - when it ends with 0 or 1 after merging, ours is a shelf that loads;
//  - with theirs the very bytes of base, ours is left byte for byte as it
//    was (nothing to merge, nothing written).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/syncjobs.h"
#include "check.h"
#include "library/shelf.h"

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        char name[] = "/tmp/fuzz-merge-XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    return dir;
}

std::string put(const std::string& name, std::string_view bytes) {
    const std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kCut = "\n=====\n";
    const std::size_t first = input.find(kCut);
    const std::size_t second = first == std::string_view::npos ? first : input.find(kCut, first + kCut.size());
    const std::string_view basePart = input.substr(0, first);
    const std::size_t oursSize = second == std::string_view::npos ? second : second - first - kCut.size();
    const std::string_view oursPart =
        first == std::string_view::npos ? basePart : input.substr(first + kCut.size(), oursSize);
    const std::string_view theirsPart =
        second == std::string_view::npos ? basePart : input.substr(second + kCut.size());

    const std::string base = put("base", basePart);
    const std::string theirs = put("theirs", theirsPart);
    const std::string ours = put("ours.zeshelf", oursPart);
    zemlo::Shelf loaded;
    std::string err;
    const bool oursLoads = loaded.load(ours, err);

    const int code = zemlo::jobMerge({base, ours, theirs});
    FUZZ_CHECK(code == 0 || code == 1);
    if (oursLoads) {
        zemlo::Shelf merged;
        FUZZ_CHECK(merged.load(ours, err));
    }

    put("ours.zeshelf", oursPart);
    zemlo::jobMerge({base, ours, base});
    FUZZ_CHECK(slurp(ours) == oursPart);
    return 0;
}
