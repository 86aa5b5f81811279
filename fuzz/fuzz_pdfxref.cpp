// pdfmeta::readStructure on arbitrary bytes: the cross-reference tables and
// streams, object streams, predictors and the rebuild of damaged files never
// fail, end within their bounds, and give text the callers can show.
#include <string>
#include <string_view>

#include "check.h"
#include "pdf/pdfxref.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const zemlo::pdfmeta::Structure s = zemlo::pdfmeta::readStructure(bytes);
    FUZZ_CHECK(s.pages >= -1);
    FUZZ_CHECK(s.found || (s.pages == -1 && s.title.empty() && s.author.empty() && s.xmp.empty()));
    FUZZ_CHECK(validUtf8(s.title) && validUtf8(s.author));
    FUZZ_CHECK(s.title.empty() || (s.title.front() != ' ' && s.title.back() != ' '));
    FUZZ_CHECK(s.xmp.size() <= (4u << 20));
    return 0;
}
