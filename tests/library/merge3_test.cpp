// The three-way merge of shelves: a table of what two writers do to one
// shelf and what the merge must make of it, the papers' bytes, the report,
// a recording that sees every change, and the two properties every merge
// keeps (theirs unchanged leaves ours as it is; ours unchanged gives theirs)
// checked on the table and on random edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "library/merge3.h"
#include "library/shelf.h"

using zemlo::Entry;
using zemlo::MergeOptions;
using zemlo::MergeReport;
using zemlo::Shelf;

namespace {

using Strings = std::vector<std::string>;

Shelf shelf(const std::string& body) {
    Shelf s;
    std::string err;
    EXPECT_TRUE(s.parse("zemlo cite 1\n" + body, err)) << err;
    return s;
}

std::string text(const std::string& body) { return shelf(body).serialize(); }

struct Case {
    const char* name;
    std::string base, ours, theirs, result;
    int merged;
    int conflicts;
    Strings lines;
};

const std::string kA = "\nentry a\n  @type article\n  title = Deep\n  year = 2020\n";
const std::string kB = "\nentry b\n  @type book\n  title = Books\n";

// Each case's texts follow the shelf text format without its header line.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"both add", kA, kA + kB, kA + "\nentry c\n  @type misc\n", kA + kB + "\nentry c\n  @type misc\n", 1, 0, {}},
        {"both add one key alike", kA, kA + kB, kA + kB, kA + kB, 0, 0, {}},
        {"both add one key differently", kA, kA + kB, kA + "\nentry b\n  @type book\n  title = Other\n",
         kA + kB + "\nentry bb\n  @type book\n  title = Other\n", 1, 0,
         {"b was added here and in theirs: the one from theirs is now bb"}},
        {"one side edits, the other adds a field", kA, "\nentry a\n  @type article\n  title = Deeper\n  year = 2020\n",
         kA + "  pages = 1--9\n", "\nentry a\n  @type article\n  title = Deeper\n  year = 2020\n  pages = 1--9\n", 1, 0,
         {}},
        {"both edit one field alike", kA, "\nentry a\n  @type article\n  title = Same\n  year = 2020\n",
         "\nentry a\n  @type article\n  title = Same\n  year = 2020\n",
         "\nentry a\n  @type article\n  title = Same\n  year = 2020\n", 0, 0, {}},
        {"both edit one field differently", kA, "\nentry a\n  @type article\n  title = Mine\n  year = 2020\n",
         "\nentry a\n  @type article\n  title = Yours\n  year = 2021\n",
         "\nentry a\n  @type article\n  @note from theirs: title = {Yours}\n  title = Mine\n  year = 2021\n", 1, 1,
         {"conflict in a: title"}},
        {"both change the type", kA, "\nentry a\n  @type book\n  title = Deep\n  year = 2020\n",
         "\nentry a\n  @type misc\n  title = Deep\n  year = 2020\n",
         "\nentry a\n  @type book\n  @note from theirs: @type = {misc}\n  title = Deep\n  year = 2020\n", 1, 1,
         {"conflict in a: @type"}},
        {"theirs removes a field, ours edits it", kA, "\nentry a\n  @type article\n  title = Deep\n  year = 1999\n",
         "\nentry a\n  @type article\n  title = Deep\n",
         "\nentry a\n  @type article\n  @note from theirs: year = {}\n  title = Deep\n  year = 1999\n", 1, 1,
         {"conflict in a: year"}},
        {"theirs removes a field ours left", kA + kB, kA + "\nentry b\n  @type book\n  title = Books\n  @tag x\n",
         "\nentry a\n  @type article\n  title = Deep\n" + kB,
         "\nentry a\n  @type article\n  title = Deep\n\nentry b\n  @type book\n  @tag x\n  title = Books\n", 1, 0,
         {}},
        {"theirs erases what ours left", kA + kB, kA + kB, kB, kB, 1, 0, {}},
        {"theirs erases what ours edited", kA + kB, "\nentry a\n  @type article\n  title = Deep\n  year = 2022\n" + kB,
         kB, "\nentry a\n  @type article\n  title = Deep\n  year = 2022\n" + kB, 0, 0,
         {"a kept: erased in theirs but changed here"}},
        {"ours erases what theirs edited", kA + kB, kB, "\nentry a\n  @type article\n  title = Deep\n  year = 2022\n" + kB,
         kB + "\nentry a\n  @type article\n  title = Deep\n  year = 2022\n", 1, 0,
         {"a brought back: erased here but changed in theirs"}},
        {"ours erases what theirs left", kA + kB, kB, kA + kB, kB, 0, 0, {}},
        {"tags as a set", kA + "  @tag x\n  @tag y\n",
         "\nentry a\n  @type article\n  @tag x\n  @tag y\n  @tag z\n  title = Deep\n  year = 2020\n",
         "\nentry a\n  @type article\n  @tag y\n  @tag w\n  title = Deep\n  year = 2020\n",
         "\nentry a\n  @type article\n  @tag y\n  @tag z\n  @tag w\n  title = Deep\n  year = 2020\n", 1, 0, {}},
        {"read mark and note", kA, "\nentry a\n  @type article\n  @note mine\n  title = Deep\n  year = 2020\n",
         "\nentry a\n  @type article\n  @read\n  title = Deep\n  year = 2020\n",
         "\nentry a\n  @type article\n  @read\n  @note mine\n  title = Deep\n  year = 2020\n", 1, 0, {}},
        {"notes written on by both", "\nentry a\n  @type article\n  @note start\n",
         "\nentry a\n  @type article\n  @note start\n  @note mine\n",
         "\nentry a\n  @type article\n  @note start\n  @note yours\n",
         "\nentry a\n  @type article\n  @note start\n  @note mine\n  @note yours\n", 1, 0, {}},
        {"notes rewritten by both", "\nentry a\n  @type article\n  @note start\n",
         "\nentry a\n  @type article\n  @note mine\n", "\nentry a\n  @type article\n  @note yours\n",
         "\nentry a\n  @type article\n  @note mine\n  @note from theirs: @note = {yours}\n", 1, 1,
         {"conflict in a: @note"}},
        {"collections", kA + kB + "\ncollection c1\n  @key a\n\ncollection c3\n  @key b\n",
         kA + kB + "\ncollection c1\n  @key a\n  @key b\n\ncollection c3\n  @key b\n",
         kA + kB + "\ncollection c1\n\ncollection c2\n  @key a\n",
         kA + kB + "\ncollection c1\n  @key b\n\ncollection c3\n\ncollection c2\n  @key a\n", 0, 0, {}},
        {"a new entry in a new collection", kA, kA, kA + kB + "\ncollection new\n  @key b\n",
         kA + kB + "\ncollection new\n  @key b\n", 1, 0, {}},
        {"kept exports", kA + "\nkeep all.bib\n\nkeep old.bib\n", kA + "\nkeep all.bib\n\nkeep old.bib\n\nkeep mine.bib\n",
         kA + "\nkeep all.bib\n  @tag ml\n\nkeep theirs.bib\n",
         kA + "\nkeep all.bib\n  @tag ml\n\nkeep mine.bib\n\nkeep theirs.bib\n", 0, 0, {}},
        {"kept export changed by both", kA + "\nkeep all.bib\n", kA + "\nkeep all.bib\n  @tag a\n",
         kA + "\nkeep all.bib\n  @tag b\n", kA + "\nkeep all.bib\n  @tag a\n", 0, 0,
         {"keep all.bib changed here and in theirs: this one is kept"}},
        {"title", "title Old\n" + kA, "title Old\n" + kA, "title New\n" + kA, "title New\n" + kA, 0, 0, {}},
        {"title changed by both", "title Old\n" + kA, "title Mine\n" + kA, "title Yours\n" + kA, "title Mine\n" + kA, 0,
         0, {"title changed here and in theirs: this one is kept (theirs: Yours)"}},
        {"theirs unchanged", kA, kA + kB, kA, kA + kB, 0, 0, {}},
        {"ours unchanged", kA, kA, "\nentry a\n  @type article\n  @tag t\n  title = Deep\n" + kB,
         "\nentry a\n  @type article\n  @tag t\n  title = Deep\n" + kB, 2, 0, {}},
    };
    return list;
}

class MergeTable : public testing::TestWithParam<Case> {};

TEST_P(MergeTable, MergesAsExpected) {
    const Case& c = GetParam();
    const Shelf base = shelf(c.base), theirs = shelf(c.theirs);
    Shelf ours = shelf(c.ours);
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(ours.serialize(), text(c.result));
    EXPECT_EQ(report.merged, c.merged);
    EXPECT_EQ(report.conflicts, c.conflicts);
    EXPECT_EQ(report.lines, c.lines);
    // The index finds every entry where it is.
    for (std::size_t i = 0; i < ours.entries.size(); ++i) EXPECT_EQ(ours.indexOf(ours.entries[i].key), i);
}

TEST_P(MergeTable, TheirsAsBaseLeavesOurs) {
    const Case& c = GetParam();
    Shelf ours = shelf(c.ours);
    const MergeReport report = mergeThreeWay(shelf(c.base), ours, shelf(c.base), MergeOptions{});
    EXPECT_EQ(ours.serialize(), text(c.ours));
    EXPECT_EQ(report.merged, 0);
    EXPECT_TRUE(report.lines.empty());
}

// A collection theirs dropped is left empty in ours (collections are
// emptied, never taken away); apart from that ours becomes theirs.
TEST_P(MergeTable, OursAsBaseGivesTheirs) {
    const Case& c = GetParam();
    Shelf ours = shelf(c.base);
    const Shelf theirs = shelf(c.theirs);
    const MergeReport report = mergeThreeWay(shelf(c.base), ours, theirs, MergeOptions{});
    std::erase_if(ours.collections,
                  [&](const zemlo::Collection& k) { return k.keys.empty() && !theirs.collection(k.name); });
    EXPECT_EQ(ours.serialize(), text(c.theirs));
    EXPECT_EQ(report.conflicts, 0);
}

// The merge changes ours only in ways a recording sees: undoing the
// recorded change gives ours as it was, redoing it the merged shelf.
TEST_P(MergeTable, RecordingSeesEveryChange) {
    const Case& c = GetParam();
    Shelf ours = shelf(c.ours);
    const std::string before = ours.serialize();
    ours.record();
    mergeThreeWay(shelf(c.base), ours, shelf(c.theirs), MergeOptions{});
    const zemlo::ShelfChange change = ours.recorded();
    const std::string after = ours.serialize();
    const std::string title = ours.title;
    const auto kept = ours.kept;
    ASSERT_TRUE(ours.apply(change, true));
    Shelf was = shelf(c.ours);
    ours.title = was.title;
    ours.kept = was.kept;
    EXPECT_EQ(ours.serialize(), before);
    ASSERT_TRUE(ours.apply(change, false));
    ours.title = title;
    ours.kept = kept;
    EXPECT_EQ(ours.serialize(), after);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTable, testing::ValuesIn(cases()), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(MergeThreeWay, OptionsNameTheOtherSideAndTagConflicts) {
    const Shelf base = shelf(kA);
    Shelf ours = shelf("\nentry a\n  @type article\n  title = Mine\n  year = 2020\n");
    const Shelf theirs = shelf("\nentry a\n  @type article\n  title = Yours\n  year = 2020\n");
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{"laptop.zeshelf", true});
    EXPECT_EQ(ours.entries[0].note, "from laptop.zeshelf: title = {Yours}");
    EXPECT_EQ(ours.entries[0].tags, Strings{"conflict"});
    EXPECT_EQ(report.conflicts, 1);
    // The line in the note is not written twice by a second merge.
    mergeThreeWay(base, ours, theirs, MergeOptions{"laptop.zeshelf", true});
    EXPECT_EQ(ours.entries[0].note, "from laptop.zeshelf: title = {Yours}");
    EXPECT_EQ(ours.entries[0].tags, Strings{"conflict"});
}

// Papers: three shelves whose entry `a` names the papers given.
struct Papers {
    Shelf base, ours, theirs;
};

Shelf withPapers(const std::vector<std::pair<std::string, std::string>>& docs, const std::string& extra = "") {
    std::string body = "\nentry a\n  @type article\n";
    for (const auto& [name, bytes] : docs) body += "  @doc " + name + "\n";
    Shelf s = shelf(body + extra);
    for (const auto& [name, bytes] : docs) s.docs.push_back(zemlo::Doc{name, bytes});
    return s;
}

std::string bytesOf(const Shelf& s, const std::string& name) {
    const zemlo::Doc* d = s.doc(name);
    return d ? std::string(std::string_view(d->data)) : "<none>";
}

TEST(MergeThreeWay, PapersOfOneNameWithTheSameBytesAreOne) {
    const Shelf base = withPapers({});
    Shelf ours = withPapers({{"p.pdf", "same"}});
    const Shelf theirs = withPapers({{"p.pdf", "same"}});
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(ours.docs.size(), 1u);
    EXPECT_EQ(ours.entries[0].docs, Strings{"p.pdf"});
    EXPECT_TRUE(report.lines.empty());
}

TEST(MergeThreeWay, PapersOfOneNameWithOtherBytesAreBothKept) {
    const Shelf base = withPapers({});
    Shelf ours = withPapers({{"p.pdf", "mine"}});
    // Theirs also holds the name the renamed paper would first take.
    Shelf theirs = withPapers({{"p.pdf", "yours"}}, "\nentry b\n  @type misc\n  @doc p (2).pdf\n");
    theirs.docs.push_back(zemlo::Doc{"p (2).pdf", "second"});
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "mine");
    EXPECT_EQ(bytesOf(ours, "p (3).pdf"), "yours");
    EXPECT_EQ(bytesOf(ours, "p (2).pdf"), "second");
    EXPECT_EQ(ours.entries[0].docs, (Strings{"p.pdf", "p (3).pdf"}));
    EXPECT_EQ(ours.find("b")->docs, Strings{"p (2).pdf"});
    EXPECT_EQ(report.lines, Strings{"paper p.pdf differs here and in theirs: the one from theirs is now p (3).pdf"});
}

TEST(MergeThreeWay, APaperBothSidesChangedStaysBesideTheirs) {
    for (const bool oursEditsEntry : {false, true}) {
        const Shelf base = withPapers({{"p.pdf", "old"}});
        Shelf ours = withPapers({{"p.pdf", "mine"}}, oursEditsEntry ? "  year = 2001\n" : "");
        const Shelf theirs = withPapers({{"p.pdf", "yours"}}, "  title = T\n");
        mergeThreeWay(base, ours, theirs, MergeOptions{});
        EXPECT_EQ(bytesOf(ours, "p.pdf"), "mine");
        EXPECT_EQ(bytesOf(ours, "p (2).pdf"), "yours");
        EXPECT_EQ(ours.entries[0].docs, (Strings{"p.pdf", "p (2).pdf"})) << oursEditsEntry;
    }
}

TEST(MergeThreeWay, PaperBytesOneSideChangedAreTaken) {
    const Shelf base = withPapers({{"p.pdf", "old"}});
    Shelf ours = withPapers({{"p.pdf", "old"}});
    const Shelf theirs = withPapers({{"p.pdf", "new"}});
    mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "new");
    EXPECT_EQ(ours.docs.size(), 1u);

    Shelf mine = withPapers({{"p.pdf", "mine"}});
    mergeThreeWay(base, mine, base, MergeOptions{});
    EXPECT_EQ(bytesOf(mine, "p.pdf"), "mine");
}

TEST(MergeThreeWay, PapersAttachedAndDetached) {
    const Shelf base = withPapers({{"keep.pdf", "k"}, {"drop.pdf", "d"}});
    Shelf ours = withPapers({{"keep.pdf", "k"}, {"drop.pdf", "d"}});
    const Shelf theirs = withPapers({{"keep.pdf", "k"}, {"new.pdf", "n"}});
    mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(ours.entries[0].docs, (Strings{"keep.pdf", "new.pdf"}));
    EXPECT_EQ(bytesOf(ours, "drop.pdf"), "<none>");
    EXPECT_EQ(bytesOf(ours, "new.pdf"), "n");
    EXPECT_EQ(ours.docs.size(), 2u);
}

TEST(MergeThreeWay, APaperTheirsRemovedStaysWhileOursNamesIt) {
    const Shelf base = withPapers({{"p.pdf", "p"}}, "\nentry b\n  @type misc\n");
    // Ours linked the paper to b too; theirs detached it from a.
    Shelf ours = withPapers({{"p.pdf", "p"}}, "\nentry b\n  @type misc\n  @doc p.pdf\n");
    const Shelf theirs = withPapers({}, "\nentry b\n  @type misc\n");
    mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_TRUE(ours.entries[0].docs.empty());
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "p");
}

TEST(MergeThreeWay, AnEntryBroughtBackBringsItsPaper) {
    const Shelf base = withPapers({{"p.pdf", "p"}});
    Shelf ours = withPapers({{"p.pdf", "p"}});
    ours.erase("a");
    ASSERT_TRUE(ours.docs.empty());
    const Shelf theirs = withPapers({{"p.pdf", "p"}}, "  year = 2024\n");
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    ASSERT_NE(ours.find("a"), nullptr);
    EXPECT_EQ(ours.find("a")->get("year"), "2024");
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "p");
    EXPECT_EQ(report.merged, 1);
}

// Random edits through the shelf's own operations, as the window and the
// jobs make them.
void randomEdits(Shelf& s, std::mt19937& rng, int count, const std::string& side) {
    auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
    for (int i = 0; i < count; ++i) {
        const std::size_t n = s.entries.size();
        const std::string key = n ? s.entries[pick(n)].key : "";
        switch (rng() % 9) {
        case 0: {
            Entry e;
            e.key = side + std::to_string(rng() % 50);
            e.set("title", "t" + std::to_string(rng() % 5));
            e.added = "2024-01-01";
            s.add(e);
            break;
        }
        case 1:
            if (n) s.erase(key);
            break;
        case 2:
            if (n) s.find(key)->set(rng() % 2 ? "title" : "year", side + std::to_string(rng() % 3));
            break;
        case 3:
            if (n) s.find(key)->tags.push_back("t" + std::to_string(rng() % 4));
            break;
        case 4:
            if (n) s.find(key)->tags.clear();
            break;
        case 5:
            if (n) s.find(key)->note += side + "\n";
            break;
        case 6:
            if (n) s.find(key)->read = !s.find(key)->read;
            break;
        case 7:
            if (n) s.addToCollection("c" + std::to_string(rng() % 3), key);
            break;
        case 8:
            if (n) s.removeFromCollection("c" + std::to_string(rng() % 3), key);
            break;
        }
    }
}

Shelf randomBase(std::mt19937& rng) {
    Shelf s;
    for (int i = 0; i < 30; ++i) {
        Entry e;
        e.key = "k" + std::to_string(i);
        e.set("title", "t" + std::to_string(rng() % 5));
        e.set("year", std::to_string(2000 + rng() % 20));
        if (rng() % 2) e.tags.push_back("t" + std::to_string(rng() % 4));
        e.added = "2024-01-01";
        s.add(e);
        if (rng() % 3 == 0) s.addToCollection("c" + std::to_string(rng() % 3), e.key);
    }
    return s;
}

TEST(MergeThreeWay, PropertiesHoldForRandomEdits) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 300; ++round) {
        const Shelf base = randomBase(rng);
        Shelf edited = base;
        randomEdits(edited, rng, 1 + int(rng() % 20), "x");

        Shelf ours = edited;
        const MergeReport none = mergeThreeWay(base, ours, base, MergeOptions{});
        ASSERT_EQ(ours.serialize(), edited.serialize()) << "round " << round;
        EXPECT_EQ(none.merged, 0);

        Shelf fresh = base;
        const MergeReport all = mergeThreeWay(base, fresh, edited, MergeOptions{});
        ASSERT_EQ(fresh.serialize(), edited.serialize()) << "round " << round;
        EXPECT_EQ(all.conflicts, 0);
    }
}

// Two writers editing one shelf: every change of either is in the merge
// where they did not touch the same entry; where they did, ours' values win
// and theirs' are in the note.
TEST(MergeThreeWay, EditsOfTwoWritersAllLand) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const Shelf base = randomBase(rng);
        Shelf ours = base, theirs = base;
        randomEdits(ours, rng, 1 + int(rng() % 10), "o");
        randomEdits(theirs, rng, 1 + int(rng() % 10), "t");
        Shelf merged = ours;
        const MergeReport report = mergeThreeWay(base, merged, theirs, MergeOptions{});
        for (const Entry& t : theirs.entries) {
            const Entry* b = base.find(t.key);
            const Entry* o = ours.find(t.key);
            const Entry* m = merged.find(t.key);
            if (!b && !o) {
                ASSERT_NE(m, nullptr) << "round " << round << ": " << t.key << " added by theirs is missing";
                EXPECT_EQ(m->get("title"), t.get("title"));
            } else if (b && o) {
                ASSERT_NE(m, nullptr);
                // A field theirs changed is theirs' value, or ours' with theirs' in the note.
                for (const char* field : {"title", "year"})
                    if (t.get(field) != b->get(field) && m->get(field) != t.get(field)) {
                        EXPECT_EQ(m->get(field), o->get(field));
                        EXPECT_NE(m->note.find("from theirs: " + std::string(field) + " = {" + t.get(field) + "}"),
                                  std::string::npos);
                    }
                for (const std::string& tag : t.tags) {
                    if (std::find(b->tags.begin(), b->tags.end(), tag) != b->tags.end()) continue;
                    EXPECT_NE(std::find(m->tags.begin(), m->tags.end(), tag), m->tags.end()) << tag;
                }
            }
        }
        // Every entry ours has that theirs did not erase unchanged is there.
        for (const Entry& o : ours.entries) {
            const Entry* b = base.find(o.key);
            const bool erasedByTheirs = b && !theirs.find(o.key);
            if (!erasedByTheirs) {
                ASSERT_NE(merged.find(o.key), nullptr) << "round " << round << ": " << o.key;
            }
        }
        for (std::size_t i = 0; i < merged.entries.size(); ++i) ASSERT_EQ(merged.indexOf(merged.entries[i].key), i);
        EXPECT_LE(report.conflicts, report.merged);
    }
}

}  // namespace
