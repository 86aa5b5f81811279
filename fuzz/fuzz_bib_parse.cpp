// bib::parse on arbitrary text: no crash, no runaway memory, and what comes
// back keeps the reader's promises (lower-case names, failure only with no
// entries and an error message).
#include <string>
#include <string_view>
#include <vector>

#include "bib/reader.h"
#include "check.h"

namespace {

bool hasUpper(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<zemlo::Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    const bool ok = zemlo::bib::parse(text, entries, warnings, error);
    if (!ok) FUZZ_CHECK(entries.empty() && !error.empty());
    for (const zemlo::Entry& e : entries) {
        FUZZ_CHECK(!hasUpper(e.type));
        for (const zemlo::Field& f : e.fields()) FUZZ_CHECK(!f.name.empty() && !hasUpper(f.name));
    }
    FUZZ_CHECK(warnings.size() <= 1001);
    return 0;
}
