// The shelf's containers: adding, erasing and renaming entries, storing and
// removing papers, collections, and the file-name-safe names of papers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/shelf.h"

using zemlo::Entry;
using zemlo::Shelf;

namespace {

// Builds an entry with the given key and sets author, year and title only when they are non-empty,
// so an omitted field stays unset. The added date is left empty, which add then stamps with today.
Entry make(const std::string& key, const std::string& author = "", const std::string& year = "",
           const std::string& title = "") {
    Entry e;
    e.key = key;
    if (!author.empty()) e.set("author", author);
    if (!year.empty()) e.set("year", year);
    if (!title.empty()) e.set("title", title);
    return e;
}

}  // namespace

TEST(Shelf, AddKeepsFreeKeysAndGeneratesTheOthers) {
    Shelf s;
    EXPECT_EQ(s.add(make("mine")), "mine");
    EXPECT_TRUE(s.dirty);

    // With an empty key, add generates one from the author's surname, the year and the first title
    // word: "Smith, John", "2020", "Deep Learning for Graphs" gives "smith2020deep".
    std::string gen = s.add(make("", "Smith, John", "2020", "Deep Learning for Graphs"));
    EXPECT_EQ(gen, "smith2020deep");
    ASSERT_NE(s.find(gen), nullptr);

    // A taken key is replaced by a generated one; the returned key is stored.
    std::string again = s.add(make("mine", "Smith, John", "2020", "Deep Learning for Graphs"));
    // "mine" is taken, so a key is generated, and since "smith2020deep" is also taken it gets the
    // suffix "b".
    EXPECT_EQ(again, "smith2020deepb");
    EXPECT_EQ(s.entries.back().key, again);
    // indexOf gives the entry's position in entries, in the order added, and npos for a key no
    // entry holds.
    EXPECT_EQ(s.indexOf("mine"), 0u);
    EXPECT_EQ(s.indexOf(again), 2u);
    EXPECT_EQ(s.indexOf("nobody"), Shelf::npos);
    EXPECT_EQ(s.find("nobody"), nullptr);
}

// Only an empty added date is replaced by today's date; a date already set is kept as it is.
TEST(Shelf, AddStampsOnlyAnEmptyAddedDate) {
    Shelf s;
    Entry dated = make("old");
    dated.added = "1999-12-31";
    s.add(dated);
    s.add(make("new"));
    EXPECT_EQ(s.find("old")->added, "1999-12-31");
    EXPECT_EQ(s.find("new")->added, zemlo::today());
}

TEST(Shelf, EraseTakesPapersAndMembershipsAlong) {
    Shelf s;
    for (const char* k : {"a", "b", "c"}) s.add(make(k));
    s.attach("a", "a.pdf", "AAA");
    s.attach("b", "b.pdf", "BB");
    s.attach("c", "c.pdf", "C");
    s.addToCollection("reading", "a");
    s.addToCollection("reading", "b");
    // A second "a" is pushed straight into the collection, so the erase must remove every copy of
    // the key, not just the first.
    s.collections[0].keys.push_back("a");  // listed twice
    s.dirty = false;

    s.erase("a");
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.indexOf("b"), 0u);
    EXPECT_EQ(s.indexOf("c"), 1u);
    EXPECT_EQ(s.indexOf("a"), Shelf::npos);
    EXPECT_EQ(s.doc("a.pdf"), nullptr);
    ASSERT_NE(s.doc("b.pdf"), nullptr);
    EXPECT_EQ(s.doc("b.pdf")->data, "BB");
    // docBytes sums the sizes of the stored papers' data: "BB" plus "C" gives 3.
    EXPECT_EQ(s.docBytes(), 3u);
    EXPECT_EQ(s.collections[0].keys, (std::vector<std::string>{"b"}));

    // Erasing through a reference to the entry's own key still cleans up.
    s.erase(s.entries[0].key);
    EXPECT_EQ(s.find("b"), nullptr);
    EXPECT_TRUE(s.collections[0].keys.empty());
}

// An unknown key leaves entries untouched and dirty still false.
TEST(Shelf, EraseOfAnUnknownKeyChangesNothing) {
    Shelf s;
    s.add(make("a"));
    s.dirty = false;
    s.erase("zzz");
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.entries.size(), 1u);
}

TEST(Shelf, Rekey) {
    Shelf s;
    s.add(make("a"));
    s.add(make("b"));
    s.addToCollection("one", "a");
    s.collections[0].keys.push_back("a");
    s.addToCollection("two", "a");
    s.dirty = false;

    // Renaming a key to itself succeeds without marking the shelf dirty.
    EXPECT_TRUE(s.rekey("a", "a"));
    EXPECT_FALSE(s.dirty);
    // A key already taken, an empty new key and an unknown old key all fail, and none of them sets
    // dirty or touches the entry.
    EXPECT_FALSE(s.rekey("a", "b"));  // taken
    EXPECT_FALSE(s.rekey("a", ""));
    EXPECT_FALSE(s.rekey("zzz", "c"));
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.entries[0].key, "a");

    // Passing the entry's own key (which the rename overwrites) must work.
    EXPECT_TRUE(s.rekey(s.entries[0].key, "z"));
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.indexOf("z"), 0u);
    EXPECT_EQ(s.indexOf("a"), Shelf::npos);
    // Both copies of "a" in collection "one" are renamed, as is the single one in "two".
    EXPECT_EQ(s.collections[0].keys, (std::vector<std::string>{"z", "z"}));
    EXPECT_EQ(s.collections[1].keys, (std::vector<std::string>{"z"}));
}

TEST(Shelf, RenamedKeysAreRenamedWhereverEntriesNameThem) {
    Shelf s;
    Entry proc = make("proc");
    Entry paper = make("paper");
    paper.set("crossref", "proc");
    paper.set("related", "other, proc ,procx");
    Entry other = make("other");
    other.set("xref", "proc");
    other.set("note", "proc");  // prose, not a key
    s.add(proc);
    s.add(paper);
    s.add(other);

    ASSERT_TRUE(s.rekey("proc", "conf2020"));
    EXPECT_EQ(s.find("paper")->get("crossref"), "conf2020");
    // The related list is matched item by item: " proc " is replaced while its spaces and commas
    // stay, and "procx" stays because it is not the whole item.
    EXPECT_EQ(s.find("paper")->get("related"), "other, conf2020 ,procx");
    EXPECT_EQ(s.find("other")->get("xref"), "conf2020");
    // The note field holds prose, so rekey leaves its "proc" unchanged even though it equals the
    // old key.
    EXPECT_EQ(s.find("other")->get("note"), "proc");
}

TEST(Shelf, RebuildKeysFollowsReferencesAcrossSwappedKeys) {
    // The first entry's old key becomes the second entry's new one: a
    // reference to it must follow the first entry, not the name.
    Shelf s;
    Entry a;
    a.key = "lind2020";
    a.set("author", "Lind, Mia");
    a.set("year", "2020");
    Entry b;
    b.key = "holm";
    b.set("author", "Lind, Mia");
    b.set("year", "2020");
    b.set("crossref", "lind2020");
    Entry c;
    c.key = "c";
    c.set("related", "holm,lind2020");
    s.add(a);
    s.add(b);
    s.add(c);
    s.addToCollection("both", "lind2020");
    s.addToCollection("both", "holm");

    // Entry a goes from "lind2020" to "lind2020b" and b from "holm" to "lind2020", since both
    // generate "lind2020" and a, first on the shelf, already held that key.
    EXPECT_EQ(s.rebuildKeys(), 3u);
    EXPECT_EQ(s.entries[0].key, "lind2020b");
    EXPECT_EQ(s.entries[1].key, "lind2020");
    // b's crossref named a's old key, so it now names a's new key "lind2020b", not the entry that
    // took over "lind2020".
    EXPECT_EQ(s.entries[1].get("crossref"), "lind2020b");
    // Each item follows its entry: "holm" becomes "lind2020" and "lind2020" becomes "lind2020b",
    // giving "lind2020,lind2020b".
    EXPECT_EQ(s.entries[2].get("related"), "lind2020,lind2020b");
    EXPECT_EQ(s.collections[0].keys, (std::vector<std::string>{"lind2020b", "lind2020"}));
    EXPECT_EQ(s.indexOf("lind2020"), 1u);
    EXPECT_EQ(s.indexOf("holm"), Shelf::npos);
}

// clear resets entries, papers, collections, the key index and the title, and leaves the shelf
// clean.
TEST(Shelf, ClearEmptiesEverythingAndIsClean) {
    Shelf s;
    s.add(make("a"));
    s.attach("a", "x.pdf", "x");
    s.addToCollection("c", "a");
    s.title = "T";
    s.clear();
    EXPECT_TRUE(s.entries.empty() && s.docs.empty() && s.collections.empty() && s.index.empty());
    EXPECT_EQ(s.title, "");
    EXPECT_FALSE(s.dirty);
}

TEST(Shelf, AttachNamesPapersSafelyAndUniquely) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> stored;
    };
    // A 200-character name is cut to its first 120 characters.
    const std::string longName(200, 'x');
    const std::vector<Case> cases = {
        {{"paper.pdf", "paper.pdf", "paper.pdf"}, {"paper.pdf", "paper (2).pdf", "paper (3).pdf"}},
        {{"notes", "notes"}, {"notes", "notes (2)"}},
        {{"a:b?.pdf"}, {"a_b_.pdf"}},
        {{".hidden"}, {"hidden"}},
        {{"..."}, {"document"}},
        {{""}, {"document"}},
        {{"v1.2.pdf", "v1.2.pdf"}, {"v1.2.pdf", "v1.2 (2).pdf"}},
        {{longName}, {std::string(120, 'x')}},
    };
    // Each case starts from a shelf holding one entry "k". A repeated name gets " (n)" before its
    // last extension ("v1.2.pdf" becomes "v1.2 (2).pdf"), or at the end when it has none. The
    // returned name is what is listed on the entry and stored with the data.
    for (const Case& c : cases) {
        Shelf s;
        s.add(make("k"));
        for (std::size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(s.attach("k", c.files[i], "bytes" + std::to_string(i)), c.stored[i]) << c.files[i];
        EXPECT_EQ(s.find("k")->docs, c.stored);
        ASSERT_EQ(s.docs.size(), c.stored.size());
        EXPECT_EQ(s.docs.back().data, "bytes" + std::to_string(c.stored.size() - 1));
    }
}

// Names must be unique across the papers of every entry, so b's "p.pdf" gets "(2)" because a
// already stored one.
TEST(Shelf, AttachChecksNamesOfEveryEntry) {
    Shelf s;
    s.add(make("a"));
    s.add(make("b"));
    EXPECT_EQ(s.attach("a", "p.pdf", "1"), "p.pdf");
    EXPECT_EQ(s.attach("b", "p.pdf", "2"), "p (2).pdf");
}

TEST(Shelf, AttachNumbersPast999) {
    Shelf s;
    s.add(make("k"));
    // These papers go straight into docs without any entry listing them, yet attach still counts
    // their names as taken.
    s.docs.push_back({"paper.pdf", ""});
    for (int n = 2; n <= 999; ++n) s.docs.push_back({"paper (" + std::to_string(n) + ").pdf", ""});
    // With "paper.pdf" through "paper (999).pdf" taken, numbering goes on to 1000 rather than
    // stopping.
    EXPECT_EQ(s.attach("k", "paper.pdf", "new"), "paper (1000).pdf");
    EXPECT_EQ(s.doc("paper (1000).pdf")->data, "new");
}

// Attaching to an unknown key returns an empty name, stores nothing and leaves dirty false.
TEST(Shelf, AttachToUnknownKeyStoresNothing) {
    Shelf s;
    EXPECT_EQ(s.attach("nobody", "p.pdf", "x"), "");
    EXPECT_TRUE(s.docs.empty());
    EXPECT_FALSE(s.dirty);
}

TEST(Shelf, Detach) {
    Shelf s;
    s.add(make("a"));
    s.attach("a", "p.pdf", "1");
    s.attach("a", "q.pdf", "2");
    s.dirty = false;
    // A name the entry does not list and an unknown entry both make detach return false, and dirty
    // stays false.
    EXPECT_FALSE(s.detach("a", "zzz.pdf"));
    EXPECT_FALSE(s.detach("nobody", "p.pdf"));
    EXPECT_FALSE(s.dirty);

    EXPECT_TRUE(s.detach("a", "p.pdf"));
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.find("a")->docs, (std::vector<std::string>{"q.pdf"}));
    EXPECT_EQ(s.doc("p.pdf"), nullptr);
    // Only "q.pdf" is left, whose data "2" is one byte.
    EXPECT_EQ(s.docBytes(), 1u);

    // The name may be the entry's own list element, which the erase moves.
    s.attach("a", "r.pdf", "3");
    // first refers to an element of the entry's own docs list, which the detach removes, so the
    // name must still be "q.pdf" when the stored paper is looked up.
    const std::string& first = s.find("a")->docs.front();
    EXPECT_TRUE(s.detach("a", first));
    EXPECT_EQ(s.find("a")->docs, (std::vector<std::string>{"r.pdf"}));
    EXPECT_EQ(s.doc("q.pdf"), nullptr);
    ASSERT_NE(s.doc("r.pdf"), nullptr);
}

// Merging shelves can leave one paper listed by two entries (the same bytes
// filed on two machines): removing it from one entry keeps it for the other.
TEST(Shelf, APaperTwoEntriesListStaysUntilTheLastLetsGo) {
    Shelf s;
    s.add(make("a"));
    s.add(make("b"));
    s.add(make("c"));
    s.attach("a", "p.pdf", "PAPER");
    // b and c list a.pdf's stored paper directly, so three entries share one stored paper.
    s.find("b")->docs.push_back("p.pdf");
    s.find("c")->docs.push_back("p.pdf");

    // c lets go, but a and b still list the paper, so its data stays.
    EXPECT_TRUE(s.detach("c", "p.pdf"));
    ASSERT_NE(s.doc("p.pdf"), nullptr);
    s.erase("a");
    ASSERT_NE(s.doc("p.pdf"), nullptr);
    // Five bytes are the data "PAPER", still held for b.
    EXPECT_EQ(s.docBytes(), 5u);
    EXPECT_EQ(s.find("b")->docs, (std::vector<std::string>{"p.pdf"}));
    // b was the last entry listing the paper, so erasing it removes the stored data too.
    s.erase("b");
    EXPECT_EQ(s.doc("p.pdf"), nullptr);
    EXPECT_EQ(s.docBytes(), 0u);
}

TEST(Shelf, Collections) {
    Shelf s;
    s.add(make("a"));
    s.add(make("b"));
    s.dirty = false;

    // An empty collection name or an unknown entry key is ignored: no collection is created and
    // dirty stays false.
    s.addToCollection("", "a");
    s.addToCollection("c", "nobody");
    EXPECT_TRUE(s.collections.empty());
    EXPECT_FALSE(s.dirty);

    s.addToCollection("c", "a");
    s.addToCollection("c", "b");
    // Adding a key the collection already holds changes nothing, so the list stays "a", "b".
    s.addToCollection("c", "a");
    ASSERT_NE(s.collection("c"), nullptr);
    EXPECT_EQ(s.collection("c")->keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.collection("nope"), nullptr);

    s.dirty = false;
    // Removing from a collection that does not exist is a no-op and does not set dirty.
    s.removeFromCollection("nope", "a");
    EXPECT_FALSE(s.dirty);
    s.removeFromCollection("c", "a");
    s.removeFromCollection("c", "b");
    EXPECT_TRUE(s.dirty);
    ASSERT_EQ(s.collections.size(), 1u);  // stays, though empty
    EXPECT_TRUE(s.collections[0].keys.empty());
}

// A shelf read with a key twice: the later entry holds the key in the
// index, also after a recorded change renames and erases around it and
// after that change is taken back and made again.
TEST(ShelfRecording, KeepsTheLaterOfTwoEqualKeysThroughRenameEraseUndoAndRedo) {
    Shelf s;
    std::string error;
    // The text holds three entries, the second "a" with n = 2, then c, and a collection x listing
    // c and b.
    ASSERT_TRUE(s.parse("zemlo cite 1\n\nentry a\n  n = 1\n\nentry b\n\nentry a\n  n = 2\n"
                        "\nentry c\n\ncollection x\n  @key c\n  @key b\n",
                        error));
    const std::string before = s.serialize();
    // record starts recording changes; recorded ends it and returns what was changed since.
    s.record();
    ASSERT_TRUE(s.rekey("c", "d"));
    s.erase(std::vector<std::string>{"b"});
    s.find("a")->set("n", "3");
    const zemlo::ShelfChange change = s.recorded();
    EXPECT_FALSE(s.recording());
    const std::string after = s.serialize();
    EXPECT_EQ(s.find("a")->get("n"), "3");
    // Before, entries are a, b, a, c; erasing b leaves a, a, d, so d is at 2.
    EXPECT_EQ(s.indexOf("d"), 2u);
    // x held c and b: c was renamed to d and b was erased with its membership.
    EXPECT_EQ(s.collections[0].keys, std::vector<std::string>{"d"});

    // Applying the change with true takes it back, restoring the exact serialized text from
    // before.
    ASSERT_TRUE(s.apply(change, true));
    EXPECT_EQ(s.serialize(), before);
    EXPECT_EQ(s.find("a")->get("n"), "2");
    // b and c return to their old positions, 1 and 3, with c under its old key.
    EXPECT_EQ(s.indexOf("c"), 3u);
    EXPECT_EQ(s.indexOf("b"), 1u);
    // Applied to the wrong side, a change leaves the shelf alone.
    EXPECT_FALSE(s.apply(change, true));
    EXPECT_EQ(s.serialize(), before);
    ASSERT_TRUE(s.apply(change, false));
    EXPECT_EQ(s.serialize(), after);
    // Entries are again a, a, d, and the later "a", at 1, holds the key in the index.
    EXPECT_EQ(s.indexOf("a"), 1u);
}

TEST(Shelf, DocBytesOfAShelfWithoutPapersIsZero) {
    EXPECT_EQ(Shelf().docBytes(), 0u);
}

// Quote, star, slash, colon, angle brackets, question mark, backslash, bar and control characters
// below 0x20, NUL included, become "_". Byte 0x7f and non-ASCII text pass through. Leading dots
// are dropped but trailing ones kept, and a name left empty becomes "document".
TEST(SafeName, Table) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain.pdf", "plain.pdf"},
        {"a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j"},
        {std::string("a\tb\x01\x1f\0z", 7), "a_b___z"},
        {"\x7f", "\x7f"},
        {"Müller – été.pdf", "Müller – été.pdf"},
        {"..a.b.", "a.b."},
        {".", "document"},
        {"docs/a/b.pdf", "docs_a_b.pdf"},
        {"./x", "_x"},
    };
    for (const Case& c : cases) EXPECT_EQ(zemlo::safeName(c.in), c.out) << c.in;
}
