// BibTeX files that nobody here wrote (TeX Live's own bibliographies) go
// through import, export and import again: the two exports are the same
// bytes, every field comes back with its value, and importing an export into
// the shelf it came from finds every entry already there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bib/bibtex.h"
#include "library/shelf.h"
#include "support/testutil.h"

using zemlo::Entry;
using zemlo::Shelf;

namespace {

const std::string kTexBib = "/usr/share/texlive/texmf-dist/bibtex/bib";

std::vector<std::string> texLiveBibs() {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kTexBib, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".bib") files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Entry> parsed(const std::string& text) {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    zemlo::bib::parse(text, entries, warnings, error);
    return entries;
}

std::string exported(const Shelf& shelf, bool biblatex) {
    std::vector<const Entry*> list;
    for (const Entry& e : shelf.entries) list.push_back(&e);
    return zemlo::bib::emit(list, biblatex);
}

// The value a field of `original` should have in `again`, read back from an
// export in the dialect: under its written name, and year and month inside
// a biblatex date.
void expectSameFields(const Entry& original, const Entry& again, bool biblatex) {
    ASSERT_EQ(again.type, original.type);
    for (const zemlo::Field& f : original.fields()) {
        if (biblatex && (f.name == "year" || f.name == "month")) {
            if (original.has("date")) continue;
            EXPECT_EQ(again.get("date"), zemlo::bib::composeDate(original.get("year"), original.get("month")))
                << original.key << " " << f.name;
            continue;
        }
        std::string_view name = zemlo::bib::renameFor(f.name, biblatex);
        if (!again.has(name) || (name != f.name && original.has(name))) name = f.name;
        EXPECT_TRUE(again.has(name)) << original.key << " lost " << f.name;
        EXPECT_EQ(again.get(name), f.value) << original.key << " " << f.name;
    }
}

}  // namespace

TEST(RoundTrip, TexLiveBibliographiesComeBackUnchanged) {
    const std::vector<std::string> files = texLiveBibs();
    if (files.empty()) GTEST_SKIP() << "TeX Live's bibliographies (texlive-bibtex-extra) are not installed";
    std::size_t entries = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        Shelf shelf;
        shelf.merge(parsed(testutil::readFile(file)), false);
        entries += shelf.entries.size();
        const std::string text = shelf.serialize();
        for (bool biblatex : {false, true}) {
            SCOPED_TRACE(biblatex ? "biblatex" : "bibtex");
            const std::string first = exported(shelf, biblatex);
            Shelf again;
            again.merge(parsed(first), false);
            EXPECT_EQ(exported(again, biblatex), first);
            ASSERT_EQ(again.entries.size(), shelf.entries.size());
            for (std::size_t i = 0; i < shelf.entries.size(); ++i)
                expectSameFields(shelf.entries[i], again.entries[i], biblatex);

            const zemlo::MergeCounts back = shelf.merge(parsed(first), false);
            EXPECT_EQ(back.added, 0);
            EXPECT_EQ(back.updated, 0);
            EXPECT_EQ(std::size_t(back.alreadyHere), shelf.entries.size());
            EXPECT_EQ(shelf.serialize(), text);
        }
    }
    EXPECT_GT(entries, 10000u);
}
