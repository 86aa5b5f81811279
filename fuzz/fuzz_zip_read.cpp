// The zip reader and the shelf loader on arbitrary file contents, read
// through an in-memory file. Whatever the archive claims, a member never
// holds more bytes than the file could give it (stored) or than DEFLATE's
// greatest expansion allows (deflated). Reading the file mapped gives what
// reading it into memory gives, member for member and error for error.
#include <memory>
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

    std::vector<zemlo::zip::Entry> mapped;
    std::shared_ptr<const zemlo::MappedFile> mapping;
    std::string mappedErr;
    FUZZ_CHECK(zemlo::zip::readMapped(file.path(), mapped, mapping, mappedErr) == ok);
    FUZZ_CHECK(mappedErr == err);
    FUZZ_CHECK(mapped.size() == members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        FUZZ_CHECK(mapped[i].name == members[i].name);
        FUZZ_CHECK(mapped[i].bytes() == members[i].data);
    }

    zemlo::Shelf shelf;
    std::string loadErr;
    zemlo::Shelf mappedShelf;
    std::string mappedLoadErr;
    const bool mappedLoaded = mappedShelf.load(file.path(), mappedLoadErr, zemlo::Shelf::PaperBytes::mapped);
    if (shelf.load(file.path(), loadErr)) {
        for (const zemlo::Doc& d : shelf.docs) {
            FUZZ_CHECK(!d.name.empty() && d.name.size() <= 120);
            FUZZ_CHECK(d.name.find('/') == std::string::npos && d.name.find('\\') == std::string::npos);
            FUZZ_CHECK(d.name[0] != '.');
        }
        FUZZ_CHECK(mappedLoaded && mappedShelf.docs.size() == shelf.docs.size());
        for (std::size_t i = 0; i < shelf.docs.size(); ++i)
            FUZZ_CHECK(mappedShelf.docs[i].name == shelf.docs[i].name &&
                       std::string_view(mappedShelf.docs[i].data) == std::string_view(shelf.docs[i].data));
    } else {
        FUZZ_CHECK(!mappedLoaded && mappedLoadErr == loadErr);
        FUZZ_CHECK(!loadErr.empty());
    }
    return 0;
}
