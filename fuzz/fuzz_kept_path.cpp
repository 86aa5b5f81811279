// keptPathAllowed on arbitrary bytes, the rule that keeps a kept export
// named by a shelf from a stranger inside that shelf's folder. A path it
// accepts is relative, has no empty, "." or ".." component, no NUL or other
// control byte and no backslash; joined to a folder and normalised it stays
// below that folder; and the rule is the same one folder down: every
// leading part of an accepted path is an accepted folder path, and an
// accepted path under a plain folder name is accepted again.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "check.h"
#include "library/kept.h"

namespace {

bool componentsOk(std::string_view path) {
    for (std::size_t from = 0;;) {
        const std::size_t cut = std::min(path.find('/', from), path.size());
        const std::string_view part = path.substr(from, cut - from);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
        if (cut == path.size()) return true;
        from = cut + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    if (!zemlo::keptPathAllowed(path)) return 0;

    FUZZ_CHECK(!path.empty());
    FUZZ_CHECK(path.front() != '/');
    FUZZ_CHECK(path.back() != '/');
    FUZZ_CHECK(componentsOk(path));
    for (const unsigned char c : path) {
        FUZZ_CHECK(c >= 0x20 && c != 0x7f);
        FUZZ_CHECK(c != '\\');
    }

    const std::filesystem::path base("/shelves/mine");
    const std::string joined = (base / path).lexically_normal().string();
    FUZZ_CHECK(joined.starts_with("/shelves/mine/"));
    FUZZ_CHECK(joined.size() > base.string().size() + 1);

    // Every folder on the way is itself a path the rule accepts (a folder
    // name is never a shelf file's name, so only that test is left out).
    for (std::size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1)) {
        const std::string folder = path.substr(0, cut) + "/x.bib";
        FUZZ_CHECK(folder.size() > 1024 || zemlo::keptPathAllowed(folder));
    }
    const std::string deeper = "sub/" + path;
    FUZZ_CHECK(deeper.size() > 1024 || zemlo::keptPathAllowed(deeper));
    FUZZ_CHECK(!zemlo::keptPathAllowed("/" + path));
    FUZZ_CHECK(!zemlo::keptPathAllowed("../" + path));
    FUZZ_CHECK(!zemlo::keptPathAllowed(path + "/"));
    return 0;
}
