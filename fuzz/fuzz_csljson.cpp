// bib::parseCslJson on arbitrary bytes: no crash, no runaway memory; a
// failure adds nothing and says where, and every item read can be written
// out again and read back.
#include <string>
#include <string_view>
#include <vector>

#include "bib/csljson.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<zemlo::Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    if (!zemlo::bib::parseCslJson(text, entries, warnings, error)) {
        FUZZ_CHECK(entries.empty() && !error.empty());
        return 0;
    }
    std::vector<const zemlo::Entry*> list;
    for (const zemlo::Entry& e : entries) list.push_back(&e);
    std::vector<zemlo::Entry> again;
    FUZZ_CHECK(zemlo::bib::parseCslJson(zemlo::bib::emitCslJson(list), again, warnings, error));
    FUZZ_CHECK(again.size() == entries.size());
    return 0;
}
