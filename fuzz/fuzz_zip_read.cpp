// The zip reader and the shelf loader on arbitrary file contents, read
// through an in-memory file. Whatever the archive claims, a member never
// holds more bytes than the file could give it (stored) or than DEFLATE's
// greatest expansion allows (deflated).
#include <string>
#include <vector>

#include "check.h"
#include "codec/zip.h"
#include "library/shelf.h"
#include "memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile file(data, size);
    if (!file.ok()) return 0;
    std::vector<zemlo::zip::Entry> members;
    std::string err;
    const bool ok = zemlo::zip::read(file.path(), members, err);
    if (!ok) FUZZ_CHECK(!err.empty());
    std::size_t total = 0;
    for (const zemlo::zip::Entry& m : members) {
        FUZZ_CHECK(m.name.empty() || m.name.back() != '/');
        total += m.data.size();
    }
    FUZZ_CHECK(total <= size * 1032 + 1024 * members.size());

    zemlo::Shelf shelf;
    std::string loadErr;
    if (shelf.load(file.path(), loadErr)) {
        for (const zemlo::Doc& d : shelf.docs) {
            FUZZ_CHECK(!d.name.empty() && d.name.size() <= 120);
            FUZZ_CHECK(d.name.find('/') == std::string::npos && d.name.find('\\') == std::string::npos);
            FUZZ_CHECK(d.name[0] != '.');
        }
    } else {
        FUZZ_CHECK(!loadErr.empty());
    }
    return 0;
}
