// Reference files around the shelf: the keys documents cite, the entries a
// cited export needs, folding one shelf into another, and kept exports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "library/cited.h"
#include "library/exchange.h"
#include "library/kept.h"
#include "library/shelfmerge.h"
#include "support/testutil.h"

namespace {

using namespace zemlo;
using Keys = std::vector<std::string>;

// Builds an entry with only a key and the given fields, set in the order listed; with no fields
// the entry has just its key.
Entry entry(const std::string& key, std::initializer_list<std::pair<const char*, const char*>> fields = {}) {
    Entry e;
    e.key = key;
    for (const auto& [n, v] : fields) e.set(n, v);
    return e;
}

// The test expects keys from \citation lists split on commas, from both one- and two-group
// \abx@aux@cite forms with the last group taken, and from files named by \@input, read relative to
// the first file's folder. Spaces are trimmed, \bibcite is not a citation, each key appears once
// in the order first seen, and a file that inputs itself ends the scan rather than looping.
TEST(CitedKeys, AuxFilesFollowTheirInputs) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "main.aux",
                        "\\relax\n\\citation{a,b}\n\\abx@aux@cite{c}\n\\abx@aux@cite{0}{d}\n"
                        "\\@input{ch1.aux}\n\\@input{main.aux}\n");
    testutil::writeFile(dir / "ch1.aux", "\\citation{ e }\n\\bibcite{x}{1}\n");
    Keys keys;
    std::string err;
    ASSERT_TRUE(citedKeys(dir / "main.aux", keys, err));
    EXPECT_EQ(keys, (Keys{"a", "b", "c", "d", "e"}));
    // An unreadable file returns false and names the path in err.
    EXPECT_FALSE(citedKeys(dir / "none.aux", keys, err));
    EXPECT_EQ(err, "cannot read " + (dir / "none.aux"));
}

// The expected keys show that an @ only starts a key at a word boundary, so mail addresses are
// skipped. A leading - is dropped, @{...} may hold spaces, trailing punctuation such as the final
// dot of "@last." is cut, and anything inside fenced or inline code is ignored.
TEST(CitedKeys, MarkdownCitationsButNeverMail) {
    Keys keys;
    scanMarkdown("As @doe99 says [see @smith:2020, p. 3; -@lee.k].\n"
                 "Mail jo@example.com or <x.y@z.org>; @{odd key} too.\n"
                 "```\n@notme\n```\nand `@code` but @last.\n",
                 keys);
    EXPECT_EQ(keys, (Keys{"doe99", "smith:2020", "lee.k", "odd key", "last"}));
    keys.clear();
    // Commas, semicolons and whitespace all separate keys, # starts a comment that runs to the
    // line's end, and a leading @ is dropped.
    scanKeyList("a, b;c\n# comment @x\n@d  e\n", keys);
    EXPECT_EQ(keys, (Keys{"a", "b", "c", "d", "e"}));
}

// "Paper" finds "paper", so keys match regardless of case. Entries reached through crossref or
// xref come after every entry that uses them, as BibTeX needs. Repeated keys count once, an
// unknown key is listed once in missing, and "*" takes the whole shelf.
TEST(CitedEntries, CrossReferencesFollowTheirUsersAndMissingKeysAreNamed) {
    Shelf shelf;
    shelf.add(entry("proc", {{"title", "Proceedings"}}));
    shelf.add(entry("paper", {{"crossref", "proc"}}));
    shelf.add(entry("series", {}));
    shelf.add(entry("vol", {{"xref", "series"}, {"crossref", "proc"}}));
    shelf.add(entry("other", {}));
    const Cited c = citedEntries(shelf, {"proc", "Paper", "vol", "ghost", "ghost", "vol"});
    std::vector<std::string> keys;
    for (const Entry* e : c.entries) keys.push_back(e->key);
    EXPECT_EQ(keys, (Keys{"paper", "vol", "proc", "series"}));
    EXPECT_EQ(c.missing, Keys{"ghost"});
    EXPECT_EQ(citedEntries(shelf, {"*"}).entries.size(), 5u);
}

// The two entries are matched by a DOI that differs only in case and spaces, although their keys
// differ. Mine keeps its own nonempty fields, its empty or missing ones are filled from theirs,
// tags and the read flag are united, and collections follow the entry under mine's key.
TEST(MergeShelf, FoldsAConflictedCopyBackWithoutLosingAnything) {
    Shelf mine;
    mine.add(entry("a", {{"doi", "10.1/A"}, {"title", "Mine"}, {"pages", ""}, {"volume", "3"}}));
    mine.attach("a", "paper.pdf", "PDF-1");
    mine.entries[0].note = "my note";
    mine.addToCollection("reading", "a");

    Shelf theirs;
    Entry a = entry("a-renamed", {{"doi", " 10.1/a "}, {"title", "Th{\\'e}irs"}, {"year", "2020"}, {"pages", "1--2"},
                                  {"volume", "3"}});
    a.type = "inproceedings";
    a.tags = {"new"};
    a.note = "their note";
    a.read = true;
    theirs.add(a);
    theirs.attach("a-renamed", "copy.pdf", "PDF-1");  // the same bytes
    theirs.attach("a-renamed", "paper.pdf", "PDF-2");  // same name, other bytes
    Entry b = entry("b", {{"title", "Only theirs"}});
    b.added = "2001-02-03";
    theirs.add(b);
    theirs.attach("b", "b.pdf", "PDF-3");
    theirs.addToCollection("reading", "a-renamed");
    theirs.addToCollection("reading", "b");
    theirs.addToCollection("later", "b");

    // Here "b" is added and "a" is updated.
    const MergeCounts counts = mergeShelf(mine, theirs, "theirs.zeshelf");
    EXPECT_EQ(counts.added, 1);
    EXPECT_EQ(counts.updated, 1);
    const Entry& ma = *mine.find("a");
    EXPECT_EQ(ma.get("title"), "Mine");
    EXPECT_EQ(ma.get("year"), "2020");
    EXPECT_EQ(ma.tags, Keys{"new"});
    EXPECT_EQ(ma.get("pages"), "1--2");
    EXPECT_EQ(ma.type, "article");
    // What differs is kept in the note, in the form it is stored in, named by
    // the shelf it came from.
    EXPECT_EQ(ma.note,
              "my note\n\ntheir note\n"
              "from theirs.zeshelf: @type = {inproceedings}\n"
              "from theirs.zeshelf: @key = {a-renamed}\n"
              "from theirs.zeshelf: title = {Th{\\'e}irs}");
    EXPECT_TRUE(ma.read);
    // copy.pdf holds the same bytes as paper.pdf and is dropped, while their differing paper.pdf
    // is renamed with a " (2)" suffix. That leaves three documents in all: PDF-1, PDF-2 and PDF-3.
    EXPECT_EQ(ma.docs, (Keys{"paper.pdf", "paper (2).pdf"}));
    EXPECT_EQ(mine.docs.size(), 3u);
    EXPECT_EQ(mine.find("b")->added, "2001-02-03");
    EXPECT_EQ(mine.find("b")->docs, Keys{"b.pdf"});
    EXPECT_EQ(mine.collection("reading")->keys, (Keys{"a", "b"}));
    EXPECT_EQ(mine.collection("later")->keys, Keys{"b"});
    EXPECT_TRUE(mine.dirty);

    // Folding the same copy in again changes nothing.
    mine.dirty = false;
    // Merging the same shelf a second time must be a no-op: both entries count as alreadyHere, the
    // text is unchanged and dirty stays false.
    const std::string before = mine.serialize();
    const MergeCounts again = mergeShelf(mine, theirs, "theirs.zeshelf");
    EXPECT_EQ(again.alreadyHere, 2);
    EXPECT_EQ(mine.serialize(), before);
    EXPECT_EQ(mine.docs.size(), 3u);
    EXPECT_FALSE(mine.dirty);
}

// Mine's preambles keep their order, and their new preambles are appended with duplicates dropped.
// The last argument of writeExport chooses between BibTeX output, which puts a header and the
// preambles first, and the shelf's own format, which also keeps the preambles.
TEST(MergeShelf, PreamblesAreUnitedAndAShelfExportKeepsThem) {
    Shelf mine;
    mine.add(entry("a", {{"title", "A"}}));
    mine.addPreambles({"\\input tugboat.def"});
    mine.dirty = false;
    Shelf theirs;
    theirs.add(entry("a", {{"title", "A"}}));
    theirs.addPreambles({"\\def\\PS{PostScript}", "\\input tugboat.def"});
    mergeShelf(mine, theirs, "copy.zeshelf");
    EXPECT_EQ(mine.preambles, (Keys{"\\input tugboat.def", "\\def\\PS{PostScript}"}));
    EXPECT_TRUE(mine.dirty);

    testutil::TempDir dir;
    std::string err;
    ASSERT_TRUE(writeExport(mine, {&mine.entries[0]}, dir / "part.zeshelf", false, err)) << err;
    Shelf part;
    ASSERT_TRUE(part.load(dir / "part.zeshelf", err)) << err;
    EXPECT_EQ(part.preambles, mine.preambles);
    ASSERT_TRUE(writeExport(mine, {&mine.entries[0]}, dir / "part.bib", true, err)) << err;
    EXPECT_TRUE(testutil::readFile(dir / "part.bib")
                    .starts_with("% Written by zemlo cite.\n\n@preamble{{\\input tugboat.def}}\n\n@preamble{{"));
}

// A shelf with no kept exports writes no "keep" text at all. A kept path ending in .zeshelf is
// refused. The path, collection, tag and hash survive a serialize/parse round trip, and removeKept
// reports false once the path is gone.
TEST(KeptExports, TravelInTheShelfTextAndLeaveOtherShelvesAsTheyWere) {
    Shelf shelf;
    shelf.add(entry("a"));
    const std::string plain = shelf.serialize();
    EXPECT_EQ(plain.find("keep"), std::string::npos);
    std::string err;
    ASSERT_TRUE(addKept(shelf, {"refs.bib", "", "", ""}, "", err));
    ASSERT_TRUE(addKept(shelf, {"out/x.json", "reading", "ml", ""}, "", err));
    EXPECT_FALSE(addKept(shelf, {"other.zeshelf", "", "", ""}, "", err));
    shelf.kept[0].sha256 = std::string(64, 'a');
    Shelf back;
    ASSERT_TRUE(back.parse(shelf.serialize(), err));
    ASSERT_EQ(back.kept.size(), 2u);
    EXPECT_EQ(back.kept[0].sha256, std::string(64, 'a'));
    EXPECT_EQ(back.kept[1].path, "out/x.json");
    EXPECT_EQ(back.kept[1].collection, "reading");
    EXPECT_EQ(back.kept[1].tag, "ml");
    EXPECT_EQ(back.kept[1].sha256, "");
    EXPECT_EQ(back.serialize(), shelf.serialize());
    EXPECT_TRUE(removeKept(back, "refs.bib"));
    EXPECT_FALSE(removeKept(back, "refs.bib"));
}

// Kept paths are resolved against the shelf's folder. refreshKept returns how many files it wrote
// and lists a failed write as a problem without stopping the others; the ml tag filter keeps "Two"
// out of ml.json.
TEST(KeptExports, RewrittenOnlyWhenTheirContentChanges) {
    testutil::TempDir dir;
    Shelf shelf;
    Entry a = entry("a", {{"title", "One"}});
    a.tags = {"ml"};
    shelf.add(a);
    shelf.add(entry("b", {{"title", "Two"}}));
    std::string err;
    ASSERT_TRUE(addKept(shelf, {"all.ris", "", "", ""}, "", err));
    ASSERT_TRUE(addKept(shelf, {"ml.json", "", "ml", ""}, "", err));
    ASSERT_TRUE(addKept(shelf, {"no/such/folder/x.bib", "", "", ""}, "", err));
    const std::string shelfPath = dir / "s.zeshelf";
    std::vector<std::string> problems;
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 2);
    EXPECT_EQ(problems, Keys{"cannot write " + (dir / "no/such/folder/x.bib")});
    EXPECT_NE(testutil::readFile(dir / "ml.json").find("\"One\""), std::string::npos);
    EXPECT_EQ(testutil::readFile(dir / "ml.json").find("\"Two\""), std::string::npos);

    // An unchanged inode shows that ml.json was left untouched rather than replaced, because only
    // all.ris contains the edited entry b.
    struct stat before {};
    ASSERT_EQ(::stat((dir / "ml.json").c_str(), &before), 0);
    shelf.find("b")->set("title", "Two, edited");
    problems.clear();
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 1);  // only all.ris shows b
    struct stat after {};
    ASSERT_EQ(::stat((dir / "ml.json").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_NE(testutil::readFile(dir / "all.ris").find("Two, edited"), std::string::npos);
}

}  // namespace
