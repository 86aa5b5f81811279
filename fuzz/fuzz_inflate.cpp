// zip::inflate on arbitrary streams. The first input byte picks an output
// limit; the rest is the stream. The limited decode must agree with the
// unlimited one: the same bytes up to the limit, and the limit message
// exactly when the stream holds more. Decoding also appends to earlier
// output, which back-references may reach into.
#include <string>

#include "check.h"
#include "codec/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t limit = std::size_t(data[0]) * 37;
    const uint8_t* stream = data + 1;
    const std::size_t n = size - 1;
    const std::string prefix = "abcdefgh0123456789";

    std::string full = prefix, fullErr;
    const bool fullOk = zemlo::zip::inflate(stream, n, n * 4, full, fullErr);
    FUZZ_CHECK(full.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(fullOk == fullErr.empty());
    FUZZ_CHECK(full.size() - prefix.size() <= n * 1032 + 1024);

    std::string part = prefix, partErr;
    const bool partOk = zemlo::zip::inflate(stream, n, std::size_t(-1), limit, part, partErr);
    const std::size_t made = full.size() - prefix.size();
    if (made > limit) {
        FUZZ_CHECK(!partOk && partErr == zemlo::zip::kPastLimit);
        FUZZ_CHECK(part == full.substr(0, prefix.size() + limit));
    } else {
        FUZZ_CHECK(partOk == fullOk && partErr == fullErr);
        FUZZ_CHECK(part == full);
    }
    return 0;
}
