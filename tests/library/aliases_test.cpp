// Other keys of one reference: an imported entry that merges by DOI into an
// entry of another key leaves its key there as an alias ("ids"), the merge
// says so, and documents citing the alias still get the entry; a key given
// twice in one file is named with its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/cited.h"
#include "library/shelf.h"
#include "support/testutil.h"

namespace {

using testutil::readFile;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;
using zemlo::Entry;
using zemlo::Shelf;

Entry ref(const std::string& key, const std::string& doi, const std::string& ids = "", const std::string& note = "") {
    Entry e;
    e.key = key;
    if (!doi.empty()) e.set("doi", doi);
    if (!ids.empty()) e.set("ids", ids);
    if (!note.empty()) e.set("note", note);
    return e;
}

std::string keysOf(const Shelf& s) {
    std::string out;
    for (const Entry& e : s.entries) out += (out.empty() ? "" : " ") + e.key;
    return out;
}

TEST(MergeAliases, ByDoiUnderAnotherKey) {
    struct Case {
        const char* what;
        std::vector<Entry> shelf;
        std::vector<Entry> incoming;
        int added, updated, here;
        std::string keys;                // on the shelf afterwards
        std::string ids;                 // of the first entry
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"DOIs differing in case: the key becomes an alias",
         {ref("dd1", "10.1000/AbC")}, {ref("dd2", " 10.1000/abc")}, 0, 1, 0, "dd1", "dd2",
         {"dd2 merged into dd1 (same DOI)"}},
        {"both in one file",
         {}, {ref("dd1", "10.1000/AbC"), ref("dd2", "10.1000/ABC", "", "more")}, 1, 1, 0, "dd1", "dd2",
         {"dd2 merged into dd1 (same DOI)"}},
        {"an alias already there is neither added twice nor told again",
         {ref("dd1", "10.1/x", "dd2")}, {ref("dd2", "10.1/X")}, 0, 0, 1, "dd1", "dd2", {}},
        {"aliases the incoming entry carries join the list",
         {ref("dd1", "10.1/x", "dd2")}, {ref("dd3", "10.1/x", "dd2,dd4, dd1")}, 0, 1, 0, "dd1", "dd2, dd3, dd4",
         {"dd3 merged into dd1 (same DOI)"}},
        {"a key another entry has stays that entry's",
         {ref("dd1", "10.1/x"), ref("dd2", "10.1/other")}, {ref("dd2", "10.1/X")}, 0, 0, 1, "dd1 dd2", "",
         {"dd2 merged into dd1 (same DOI)"}},
        {"a key that is not a valid key is not kept (and told as refused)",
         {ref("dd1", "10.1/x")}, {ref("a,b", "10.1/x")}, 0, 0, 1, "dd1", "", {}},
        {"no key, nothing to name",
         {ref("dd1", "10.1/x")}, {ref("", "10.1/x")}, 0, 0, 1, "dd1", "", {}},
        {"the same key is an ordinary merge",
         {ref("dd1", "10.1/x")}, {ref("dd1", "10.1/X", "", "n")}, 0, 1, 0, "dd1", "", {}},
        {"a key without a matching DOI finds the entry it is an alias of",
         {ref("dd1", "10.1/x", "dd2")}, {ref("dd2", "", "", "n")}, 0, 1, 0, "dd1", "dd2", {}},
        {"an alias made earlier in the same merge is found too",
         {ref("dd1", "10.1/x")}, {ref("dd2", "10.1/X"), ref("dd2", "", "", "n")}, 0, 2, 0, "dd1", "dd2",
         {"dd2 merged into dd1 (same DOI)"}},
        {"a real key wins over an alias",
         {ref("dd1", "10.1/x", "dd2"), ref("dd2", "10.1/y")}, {ref("dd2", "", "", "n")}, 0, 1, 0, "dd1 dd2", "dd2",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shelf s;
        for (const Entry& e : c.shelf) s.add(e);
        const zemlo::MergeCounts counts = s.merge(c.incoming, false);
        EXPECT_EQ(counts.added, c.added);
        EXPECT_EQ(counts.updated, c.updated);
        EXPECT_EQ(counts.alreadyHere, c.here);
        EXPECT_EQ(keysOf(s), c.keys);
        ASSERT_FALSE(s.entries.empty());
        EXPECT_EQ(std::string(s.entries[0].get("ids")), c.ids);
        EXPECT_EQ(counts.notes, c.notes);
    }
}

// Keys with a blank or a comma are never stored: a new entry gets a key
// made for it, a matched one keeps its own, and each is told.
TEST(MergeAliases, KeysThatAreNotValidAreRefused) {
    Shelf s;
    s.merge({ref("dd1", "10.1/x")}, false);
    Entry fresh = ref("smith 2020", "10.1/y");
    fresh.set("author", "Smith, J");
    fresh.set("year", "2020");
    fresh.set("title", "Deep Things");
    const zemlo::MergeCounts counts = s.merge({ref("a,b", "10.1/X"), fresh, ref("tab\tkey", "")}, false);
    EXPECT_EQ(keysOf(s), "dd1 smith2020deep anon");
    EXPECT_EQ(counts.refused, (std::vector<std::string>{"not a valid key: a,b -- merged into dd1",
                                                        "not a valid key: smith 2020 -- filed as smith2020deep",
                                                        "not a valid key: tab\tkey -- filed as anon"}));
}

TEST(MergeAliases, TheFieldsOfTheMergedEntryAreKept) {
    Shelf s;
    s.merge({ref("dd1", "10.1/X")}, false);
    Entry dd2 = ref("dd2", "10.1/x");
    dd2.set("title", "Only here");
    dd2.tags = {"t"};
    s.merge({dd2}, false);
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(std::string(s.entries[0].get("title")), "Only here");
    EXPECT_EQ(s.entries[0].tags, std::vector<std::string>{"t"});
    EXPECT_TRUE(s.dirty);
}

TEST(CitedAliases, AKeyFindsTheEntryItIsAnAliasOf) {
    Shelf s;
    for (const Entry& e : {ref("dd1", "", "dd2, Old"), ref("Dd2", ""), ref("par", "", "p0"), ref("kid", "")}) s.add(e);
    s.find("kid")->set("crossref", "P0");
    struct Case {
        std::vector<std::string> cited;
        std::string found;    // keys of the entries, in order
        std::string missing;
    };
    const Case cases[] = {
        {{"dd2"}, "dd1", ""},          // an alias as written beats a key without case
        {{"DD2"}, "Dd2", ""},          // a key without case beats an alias without case
        {{"old"}, "dd1", ""},          // an alias without case
        {{"Old", "dd1"}, "dd1", ""},   // one entry, once
        {{"kid"}, "kid par", ""},      // a cross-reference through an alias
        {{"ghost", "dd2"}, "dd1", "ghost"},
    };
    for (const Case& c : cases) {
        const zemlo::Cited got = zemlo::citedEntries(s, c.cited);
        std::string found, missing;
        for (const Entry* e : got.entries) found += (found.empty() ? "" : " ") + e->key;
        for (const std::string& k : got.missing) missing += (missing.empty() ? "" : " ") + k;
        EXPECT_EQ(found, c.found) << c.cited[0];
        EXPECT_EQ(missing, c.missing) << c.cited[0];
    }
}

// The whole way a user goes: two DOIs that differ in case, a paper citing
// the key that merged away, its cited export, and BibTeX reading it.
TEST(AliasesJob, ADocumentCitingAMergedKeyGetsItsEntry) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "p.bib",
              "@article{dd1, author={Lind, Mia}, title={One}, journal={J}, year=2020, doi={10.1000/AbC}}\n"
              "@article{dd2, author={Lind, Mia}, title={One}, journal={J}, year=2020, doi={10.1000/abc},\n"
              "  pages={1--2}}\n");
    const auto imported = runZemlo({"--import", dir / "p.bib", shelf});
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.out, "dd2 merged into dd1 (same DOI)\n1 added, 1 updated, 0 already here -> " + shelf + "\n");
    EXPECT_EQ(imported.err, "");
    // Again: nothing new, nothing to tell.
    EXPECT_EQ(runZemlo({"--import", dir / "p.bib", shelf}).out, "0 added, 0 updated, 2 already here -> " + shelf + "\n");

    writeFile(dir / "paper.aux", "\\relax\n\\citation{dd2}\n\\bibstyle{plain}\n\\bibdata{cited}\n");
    const auto cited = runZemlo({"--export", shelf, dir / "cited.bib", "--cited", dir / "paper.aux"});
    EXPECT_EQ(cited.code, 0);
    EXPECT_EQ(cited.err, "");
    EXPECT_EQ(cited.out, "wrote 1 entry to " + (dir / "cited.bib") + "\n");
    const std::string bib = readFile(dir / "cited.bib");
    EXPECT_NE(bib.find("@article{dd1,"), std::string::npos) << bib;
    EXPECT_NE(bib.find("{dd2}"), std::string::npos) << bib;
    EXPECT_NE(bib.find("1--2"), std::string::npos) << bib;

    // Classic BibTeX knows no aliases: it finds dd1, and says dd2 is not there.
    if (!testutil::haveTool("bibtex")) GTEST_SKIP() << "bibtex is not installed";
    writeFile(dir / "paper.aux", "\\relax\n\\citation{dd1}\n\\citation{dd2}\n\\bibstyle{plain}\n\\bibdata{cited}\n");
    const auto b = testutil::run({"sh", "-c", "cd " + dir.path() + " && bibtex paper"});
    EXPECT_NE(b.out.find("didn't find a database entry for \"dd2\""), std::string::npos) << b.out;
    EXPECT_NE(readFile(dir / "paper.bbl").find("\\bibitem{dd1}"), std::string::npos);
}

TEST(AliasesJob, AKeyGivenTwiceInOneFileIsNamedWithItsLines) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "p.bib",
              "% two of one key\n"
              "\n"
              "@article{x, title={First}, year=2020}\n"
              "@article{y, title={Y}}\n"
              "@book{x, title={Second}, publisher={P}}\n");
    const auto r = runZemlo({"--import", dir / "p.bib", shelf});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "p.bib: key x appears twice (lines 3 and 5)\n");
    EXPECT_EQ(r.out, "2 added, 1 updated, 0 already here -> " + shelf + "\n");
    // The second entry is merged into the first, as any merge would.
    const std::string bib = runZemlo({"--export", shelf}).out;
    EXPECT_NE(bib.find("First"), std::string::npos) << bib;
    EXPECT_NE(bib.find("publisher = {P}"), std::string::npos) << bib;
}

}  // namespace
