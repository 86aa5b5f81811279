// Config::load on arbitrary settings files: whatever the file says, the
// values the window divides and scales by come out in their safe ranges.
#include "app/config.h"
#include "check.h"
#include "memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile file(data, size);
    if (!file.ok()) return 0;
    zemlo::Config c;
    FUZZ_CHECK(c.load(file.path()));
    FUZZ_CHECK(c.zoom >= 0.4f && c.zoom <= 4.0f);
    FUZZ_CHECK(c.sidebar >= 0.05f && c.sidebar <= 0.4f);
    FUZZ_CHECK(c.detail >= 0.15f && c.detail <= 0.6f);
    FUZZ_CHECK(c.titleSize >= 6 && c.bodySize >= 6);
    return 0;
}
