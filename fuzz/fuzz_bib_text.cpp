// The LaTeX text converters and the name splitter on arbitrary text. They
// never fail, and on well-formed UTF-8 they give well-formed UTF-8: no
// character is cut in half by an accent, an initial or a squeeze.
#include <string>
#include <string_view>
#include <vector>

#include "bib/latex.h"
#include "bib/names.h"
#include "check.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool utf8 = validUtf8(text);

    const std::string shown = zemlo::bib::display(text);
    const std::string escaped = zemlo::bib::escape(text);
    const std::string back = zemlo::bib::display(escaped);
    const std::vector<zemlo::bib::Name> names = zemlo::bib::parseNames(text);
    const std::string line = zemlo::bib::joinAuthors(names, 3);
    if (utf8) {
        FUZZ_CHECK(validUtf8(shown));
        FUZZ_CHECK(validUtf8(escaped));
        FUZZ_CHECK(validUtf8(back));
        FUZZ_CHECK(validUtf8(line));
        for (const zemlo::bib::Name& n : names) {
            FUZZ_CHECK(validUtf8(n.last) && validUtf8(n.first) && validUtf8(n.von) && validUtf8(n.jr));
            FUZZ_CHECK(validUtf8(n.initials()));
        }
    }
    return 0;
}
