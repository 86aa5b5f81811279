// pdfmeta::read on arbitrary bytes (and findDoi on the same bytes): it never
// fails, and what it reports has the shape the callers rely on. Text from
// the XMP packet is passed on as it stands, so the UTF-8 check applies only
// to inputs that are UTF-8 throughout; the document information strings are
// decoded and must come out as UTF-8 from any bytes. Reading the same bytes
// through small pieces must give exactly the same result.
#include <algorithm>
#include <string>
#include <string_view>

#include "check.h"
#include "pdf/pdfmeta.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const zemlo::pdfmeta::Meta m = zemlo::pdfmeta::read(bytes);
    FUZZ_CHECK(m.pages >= 0);
    FUZZ_CHECK(m.year.empty() || m.year.size() == 4);
    if (!bytes.starts_with("%PDF-")) FUZZ_CHECK(m.title.empty() && m.authors.empty() && m.doi.empty());
    const bool utf8 = validUtf8(bytes) || (!m.fromXmp && m.journal.empty());
    if (utf8) FUZZ_CHECK(validUtf8(m.title) && validUtf8(m.journal));
    for (const std::string& a : m.authors) FUZZ_CHECK(!a.empty() && (!utf8 || validUtf8(a)));
    auto readAt = [&](size_t offset, char* to, size_t n) {
        if (offset > bytes.size() || n > bytes.size() - offset) return false;
        std::copy_n(bytes.data() + offset, n, to);
        return true;
    };
    const zemlo::pdfmeta::Meta pieces = zemlo::pdfmeta::read(bytes, readAt, 1 + size % 61);
    FUZZ_CHECK(pieces.title == m.title && pieces.authors == m.authors && pieces.doi == m.doi &&
               pieces.year == m.year && pieces.journal == m.journal && pieces.pages == m.pages &&
               pieces.fromXmp == m.fromXmp && pieces.fromInfo == m.fromInfo && pieces.doiInText == m.doiInText);
    const std::string doi = zemlo::pdfmeta::findDoi(bytes);
    FUZZ_CHECK(doi.empty() || (doi.starts_with("10.") && doi.size() <= 199));
    return 0;
}
