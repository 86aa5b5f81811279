// What a person types into the paper search, on arbitrary bytes: the FTS5
// query it becomes is never a syntax error, and searching with it never
// fails, whatever quotes, operators, column filters or bytes it holds.
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "fulltext/ftsquery.h"
#include "fulltext/index.h"

namespace {

zemlo::fulltext::TextIndex& index() {
    static zemlo::fulltext::TextIndex idx;
    if (!idx.isOpen()) {
        std::string err;
        FUZZ_CHECK(idx.open(":memory:", err));
        FUZZ_CHECK(idx.put("a", {"Graph neural networks", "state-of-the-art \"quoted\" text AND OR NOT NEAR"}, err));
        FUZZ_CHECK(idx.put("b", {"ünïcödé words, numbers 1234 and x* y^z"}, err));
    }
    return idx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view typed(reinterpret_cast<const char*>(data), size);
    const std::string query = zemlo::fulltext::ftsQuery(typed);
    std::vector<zemlo::fulltext::TextIndex::Hit> hits;
    std::string err;
    FUZZ_CHECK(index().search(query, hits, err));
    for (const auto& hit : hits) index().passage(query, hit.row, "[", "]");
    return 0;
}
