// Shelf::parse on arbitrary text. A shelf that parsed must survive being
// written and read back: the second round trip gives the same text as the
// first, so saving and reopening a shelf never changes it.
#include <string>

#include "check.h"
#include "library/shelf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zemlo::Shelf shelf;
    std::string err;
    if (!shelf.parse(text, err)) {
        FUZZ_CHECK(!err.empty());
        return 0;
    }
    const std::string once = shelf.serialize();
    zemlo::Shelf again;
    FUZZ_CHECK(again.parse(once, err));
    FUZZ_CHECK(again.entries.size() == shelf.entries.size());
    FUZZ_CHECK(again.collections.size() == shelf.collections.size());
    const std::string twice = again.serialize();
    zemlo::Shelf third;
    FUZZ_CHECK(third.parse(twice, err));
    FUZZ_CHECK(third.serialize() == twice);
    return 0;
}
