// bib::parseRis on arbitrary bytes: no crash, no runaway memory; a failure
// adds nothing and names a line, and what was read can be written out and
// read back as as many records.
#include <string>
#include <string_view>
#include <vector>

#include "bib/ris.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<zemlo::Entry> entries;
    std::string error;
    if (!zemlo::bib::parseRis(text, entries, error)) {
        FUZZ_CHECK(entries.empty() && error.starts_with("line "));
        return 0;
    }
    std::vector<const zemlo::Entry*> list;
    for (const zemlo::Entry& e : entries) list.push_back(&e);
    std::vector<zemlo::Entry> again;
    FUZZ_CHECK(zemlo::bib::parseRis(zemlo::bib::emitRis(list), again, error));
    FUZZ_CHECK(again.size() == entries.size());
    return 0;
}
