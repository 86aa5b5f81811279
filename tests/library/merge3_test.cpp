// The three-way merge of shelves: a table of what two writers do to one
// shelf and what the merge must make of it, the papers' bytes, the report,
// a recording that sees every change, and the two properties every merge
// keeps (theirs unchanged leaves ours as it is; ours unchanged gives theirs)
// checked on the table and on random edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "library/merge3.h"
#include "library/shelf.h"
#include "support/testutil.h"

using zemlo::Entry;
using zemlo::MergeOptions;
using zemlo::MergeReport;
using zemlo::mergeTwoWay;
using zemlo::Shelf;

namespace {

using Strings = std::vector<std::string>;

// Parses a shelf from body with the format's header line put in front, so the case texts leave it
// out; a parse failure is reported, but the caller goes on with whatever was read.
Shelf shelf(const std::string& body) {
    Shelf s;
    std::string err;
    EXPECT_TRUE(s.parse("zemlo cite 1\n" + body, err)) << err;
    return s;
}

// Round-trips an expected body through parse and serialize, so a comparison with ours.serialize()
// is between serialized forms and not tied to the literal's layout, such as a @tag written after a
// field.
std::string text(const std::string& body) { return shelf(body).serialize(); }

// One row of the three-way table: the three shelf bodies, the expected merged body, the report's
// expected merged and conflicts counts, and its expected lines in order.
struct Case {
    const char* name;
    std::string base, ours, theirs, result;
    int merged;
    int conflicts;
    Strings lines;
};

const std::string kA = "\nentry a\n  @type article\n  title = Deep\n  year = 2020\n";
const std::string kB = "\nentry b\n  @type book\n  title = Books\n";
// A record of a kept export's last written text, all one digit.
std::string sha(char digit) { return std::string(64, digit); }

// Each case's texts follow the shelf text format without its header line.
const std::vector<Case>& cases() {
    // The rows fix these rules. merged counts the entries of ours that took something from theirs.
    // Where both change one field differently, ours' value stays, theirs' goes into the note as
    // from theirs: name = {value} and counts a conflict. A key both added differently is renamed
    // in theirs' copy, b to bb. An entry erased on one side and changed on the other is kept or
    // brought back. Preambles, tags and collections merge as sets. Title and kept-export clashes
    // keep ours and only add a line.
    static const std::vector<Case> list = {
        {"both add", kA, kA + kB, kA + "\nentry c\n  @type misc\n", kA + kB + "\nentry c\n  @type misc\n", 1, 0, {}},
        {"both add one key alike", kA, kA + kB, kA + kB, kA + kB, 0, 0, {}},
        {"both add one key alike on other days", kA, kA + kB + "  @added 2024-01-01\n",
         kA + kB + "  @added 2025-02-02\n", kA + kB + "  @added 2024-01-01\n", 0, 0, {}},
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
        {"ours erases what theirs edited", kA + kB, kB,
         "\nentry a\n  @type article\n  title = Deep\n  year = 2022\n" + kB,
         kB + "\nentry a\n  @type article\n  title = Deep\n  year = 2022\n", 1, 0,
         {"a brought back: erased here but changed in theirs"}},
        {"ours erases what theirs left", kA + kB, kB, kA + kB, kB, 0, 0, {}},
        {"preambles as a set", "preamble p\n" + kA, "preamble p\npreamble o\n" + kA, "preamble t\n" + kA,
         "preamble o\npreamble t\n" + kA, 0, 0, {}},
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
        {"kept exports", kA + "\nkeep all.bib\n\nkeep old.bib\n",
         kA + "\nkeep all.bib\n\nkeep old.bib\n\nkeep mine.bib\n",
         kA + "\nkeep all.bib\n  @tag ml\n\nkeep theirs.bib\n",
         kA + "\nkeep all.bib\n  @tag ml\n\nkeep mine.bib\n\nkeep theirs.bib\n", 0, 0, {}},
        {"kept export changed by both", kA + "\nkeep all.bib\n", kA + "\nkeep all.bib\n  @tag a\n",
         kA + "\nkeep all.bib\n  @tag b\n", kA + "\nkeep all.bib\n  @tag a\n", 0, 0,
         {"keep all.bib changed here and in theirs: this one is kept"}},
        // Whoever saved last wrote the file, so theirs' record of it holds,
        // and a record is no reason to keep an export theirs dropped.
        {"kept export written by both",
         kA + "\nkeep all.bib\n  @sha256 " + sha('0') + "\n\nkeep old.bib\n  @sha256 " + sha('0') + "\n",
         kA + "\nkeep all.bib\n  @sha256 " + sha('1') + "\n\nkeep old.bib\n  @sha256 " + sha('1') + "\n",
         kA + "\nkeep all.bib\n  @sha256 " + sha('2') + "\n", kA + "\nkeep all.bib\n  @sha256 " + sha('2') + "\n", 0,
         0, {}},
        {"title", "title Old\n" + kA, "title Old\n" + kA, "title New\n" + kA, "title New\n" + kA, 0, 0, {}},
        {"title changed by both", "title Old\n" + kA, "title Mine\n" + kA, "title Yours\n" + kA, "title Mine\n" + kA, 0,
         0, {"title changed here and in theirs: this one is kept (theirs: Yours)"}},
        {"theirs unchanged", kA, kA + kB, kA, kA + kB, 0, 0, {}},
        {"ours unchanged", kA, kA, "\nentry a\n  @type article\n  @tag t\n  title = Deep\n" + kB,
         "\nentry a\n  @type article\n  @tag t\n  title = Deep\n" + kB, 2, 0, {}},
    };
    return list;
}

// gtest prints a parameter through a PrintTo overload found beside its type, so failures name the
// case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Fixture for the table; each TEST_P below runs once for every row of cases().
class MergeTable : public testing::TestWithParam<Case> {};

// ours is merged in place, while base and theirs are only read.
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

// First property: with theirs equal to base, theirs brings nothing, so ours must come out byte for
// byte as it was, with no entry counted and no report line.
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
    // Second property: ours starts as base, so every difference comes from theirs and none may be
    // a conflict.
    const Case& c = GetParam();
    Shelf ours = shelf(c.base);
    const Shelf theirs = shelf(c.theirs);
    const MergeReport report = mergeThreeWay(shelf(c.base), ours, theirs, MergeOptions{});
    // Drops only collections left empty that theirs does not have, the one difference from theirs
    // this comparison allows.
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
    // record() starts collecting ours' changes, and recorded() after the merge returns them as one
    // change; apply with true undoes it and with false redoes it.
    ours.record();
    mergeThreeWay(shelf(c.base), ours, shelf(c.theirs), MergeOptions{});
    const zemlo::ShelfChange change = ours.recorded();
    const std::string after = ours.serialize();
    // The merged shelf title and kept exports are saved here and set by hand around each apply, so
    // both comparisons check the rest of the serialized shelf against what the recording
    // reproduces.
    const std::string title = ours.title;
    const auto kept = ours.kept;
    ASSERT_TRUE(ours.apply(change, true));
    // A fresh parse of ours' body supplies the title and kept exports as they were before the
    // merge.
    Shelf was = shelf(c.ours);
    ours.title = was.title;
    ours.kept = was.kept;
    EXPECT_EQ(ours.serialize(), before);
    ASSERT_TRUE(ours.apply(change, false));
    ours.title = title;
    ours.kept = kept;
    EXPECT_EQ(ours.serialize(), after);
}

// Test names may hold only letters, digits and underscores, so every other character of a case
// name becomes an underscore, turning both add into both_add. The cast to unsigned char keeps
// isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, MergeTable, testing::ValuesIn(cases()), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// These options name the other side, which then replaces theirs in the note line, and ask for a
// conflict tag on each conflicting entry. Merging the same pair again must add neither a second
// note line nor a second tag.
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

// Clashes in the shelf title and in a kept export are counted in otherConflicts, not conflicts,
// yet each adds one report line.
TEST(MergeThreeWay, ConflictsOutsideEntriesAreCountedApart) {
    Shelf ours = shelf("title Mine\n" + kA + "\nkeep all.bib\n  @tag a\n");
    const Shelf base = shelf("title Old\n" + kA + "\nkeep all.bib\n");
    const Shelf theirs = shelf("title Yours\n" + kA + "\nkeep all.bib\n  @tag b\n");
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(report.conflicts, 0);
    EXPECT_EQ(report.otherConflicts, 2);
    EXPECT_EQ(report.lines.size(), 2u);
}

// Papers: three shelves whose entry `a` names the papers given.
struct Papers {
    Shelf base, ours, theirs;
};

// Builds a shelf whose entry a names each paper with a @doc line and appends extra to the text,
// either further fields of a or more entries. It then stores each paper's bytes in docs, since the
// parsed text carries only names.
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

// Both sides added p.pdf with identical bytes: one stored paper, one name on the entry, and
// nothing to report.
TEST(MergeThreeWay, PapersOfOneNameWithTheSameBytesAreOne) {
    const Shelf base = withPapers({});
    Shelf ours = withPapers({{"p.pdf", "same"}});
    const Shelf theirs = withPapers({{"p.pdf", "same"}});
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(ours.docs.size(), 1u);
    EXPECT_EQ(ours.entries[0].docs, Strings{"p.pdf"});
    EXPECT_TRUE(report.lines.empty());
}

// Same name with different bytes: ours keeps p.pdf, and theirs' copy is renamed and also attached
// to a. Theirs' entry b already holds p (2).pdf, so the rename skips to p (3).pdf and b keeps its
// own paper.
TEST(MergeThreeWay, PapersOfOneNameWithOtherBytesAreBothKept) {
    const Shelf base = withPapers({});
    Shelf ours = withPapers({{"p.pdf", "mine"}});
    // Theirs also holds the name the renamed paper would first take.
    Shelf theirs = withPapers({{"p.pdf", "yours"}}, "\nentry b\n  @type misc\n  @doc p (2).pdf\n");
    // theirs' text names p (2).pdf for entry b; its bytes are added by hand, as withPapers does
    // for a's papers.
    theirs.docs.push_back(zemlo::Doc{"p (2).pdf", "second"});
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "mine");
    EXPECT_EQ(bytesOf(ours, "p (3).pdf"), "yours");
    EXPECT_EQ(bytesOf(ours, "p (2).pdf"), "second");
    EXPECT_EQ(ours.entries[0].docs, (Strings{"p.pdf", "p (3).pdf"}));
    EXPECT_EQ(ours.find("b")->docs, Strings{"p (2).pdf"});
    EXPECT_EQ(report.lines, Strings{"paper p.pdf differs here and in theirs: the one from theirs is now p (3).pdf"});
}

// The same bytes stored on both sides under two names are one paper, where
// both sides added it; a paper base had stays apart.
TEST(MergeThreeWay, PapersOfTheSameBytesUnderTwoNamesAreOne) {
    // scan.pdf and scan-1.pdf hold the same bytes and were added by both sides, so they become one
    // paper under ours' name. copy.pdf repeats the bytes of old.pdf, which base already had, so it
    // stays a paper of its own, making three.
    const Shelf base = withPapers({{"old.pdf", "O"}});
    Shelf ours = withPapers({{"old.pdf", "O"}, {"scan.pdf", "S"}});
    const Shelf theirs = withPapers({{"old.pdf", "O"}, {"scan-1.pdf", "S"}, {"copy.pdf", "O"}});
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(ours.entries[0].docs, (Strings{"old.pdf", "scan.pdf", "copy.pdf"}));
    EXPECT_EQ(bytesOf(ours, "scan-1.pdf"), "<none>");
    EXPECT_EQ(bytesOf(ours, "copy.pdf"), "O");
    EXPECT_EQ(ours.docs.size(), 3u);
    EXPECT_TRUE(report.lines.empty());
}

// Two shelves without their common version (a copy a sync tool left): the
// union, with what both hold differently kept in the note and tagged.
TEST(MergeTwoWay, KeepsEverythingEitherHoldsAndNotesWhatDiffers) {
    // For a, ours' type and title win and theirs' values are noted; the read mark and doi that
    // only theirs has are taken, and tags are unioned with conflict added. Entries o and t both
    // stay, and collection c gets theirs' extra key after ours' keys. Equal years raise no
    // conflict, and ours' shelf title stays.
    Shelf ours = shelf(
        "\nentry a\n  @type article\n  @tag mine\n  @tag both\n  title = Mine\n  year = 2020\n"
        "\nentry o\n  @type misc\n\ncollection c\n  @key a\n  @key o\n");
    ours.title = "shelf";
    Shelf theirs = shelf(
        "\nentry a\n  @type book\n  @read\n  @tag both\n  @tag yours\n  title = Yours\n  year = 2020\n"
        "  doi = 10.1/x\n\nentry t\n  @type misc\n\ncollection c\n  @key t\n  @key a\n");
    theirs.title = "copy";
    const MergeReport report = mergeTwoWay(ours, theirs, MergeOptions{"copy.zeshelf", true});
    const Entry& a = *ours.find("a");
    EXPECT_EQ(a.type, "article");
    EXPECT_TRUE(a.read);
    EXPECT_EQ(a.tags, (Strings{"mine", "both", "yours", "conflict"}));
    EXPECT_EQ(std::string(a.get("title")), "Mine");
    EXPECT_EQ(std::string(a.get("doi")), "10.1/x");
    EXPECT_EQ(a.note, "from copy.zeshelf: @type = {book}\nfrom copy.zeshelf: title = {Yours}");
    EXPECT_NE(ours.find("o"), nullptr);
    EXPECT_NE(ours.find("t"), nullptr);
    EXPECT_EQ(ours.collection("c")->keys, (Strings{"a", "o", "t"}));
    EXPECT_EQ(ours.title, "shelf");
    EXPECT_EQ(report.conflicts, 1);
    EXPECT_EQ(report.lines, Strings{"conflict in a: @type, title"});

    // Folding the same copy in again changes nothing.
    const std::string once = ours.serialize();
    // A second fold with the same copy finds nothing to take and leaves the serialized shelf
    // unchanged.
    const MergeReport again = mergeTwoWay(ours, theirs, MergeOptions{"copy.zeshelf", true});
    EXPECT_EQ(ours.serialize(), once);
    EXPECT_EQ(again.merged, 0);
}

TEST(MergeThreeWay, APaperBothSidesChangedStaysBesideTheirs) {
    // Both sides changed p.pdf's bytes: ours keeps the name, and theirs' bytes go to p (2).pdf
    // attached to a, whether or not ours also edited a's fields.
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

// Only theirs changed the bytes, so they replace ours in place with no second copy.
TEST(MergeThreeWay, PaperBytesOneSideChangedAreTaken) {
    const Shelf base = withPapers({{"p.pdf", "old"}});
    Shelf ours = withPapers({{"p.pdf", "old"}});
    const Shelf theirs = withPapers({{"p.pdf", "new"}});
    mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "new");
    EXPECT_EQ(ours.docs.size(), 1u);

    // In the other direction, theirs equal to base leaves ours' changed bytes alone.
    Shelf mine = withPapers({{"p.pdf", "mine"}});
    mergeThreeWay(base, mine, base, MergeOptions{});
    EXPECT_EQ(bytesOf(mine, "p.pdf"), "mine");
}

// Theirs detached drop.pdf and attached new.pdf while ours kept base's list, so drop.pdf leaves
// both the entry and the stored papers, and new.pdf arrives with its bytes.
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
    // Theirs' detaching reaches a, but the bytes stay because ours' entry b still names p.pdf.
    mergeThreeWay(base, ours, theirs, MergeOptions{});
    EXPECT_TRUE(ours.entries[0].docs.empty());
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "p");
}

TEST(MergeThreeWay, AnEntryBroughtBackBringsItsPaper) {
    const Shelf base = withPapers({{"p.pdf", "p"}});
    Shelf ours = withPapers({{"p.pdf", "p"}});
    // Erasing a also drops its paper, which no entry names any more, as the assert confirms.
    ours.erase("a");
    ASSERT_TRUE(ours.docs.empty());
    const Shelf theirs = withPapers({{"p.pdf", "p"}}, "  year = 2024\n");
    // Theirs changed a, so the merge brings a back with theirs' year and the paper's bytes,
    // counting one merged entry.
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
    ASSERT_NE(ours.find("a"), nullptr);
    EXPECT_EQ(ours.find("a")->get("year"), "2024");
    EXPECT_EQ(bytesOf(ours, "p.pdf"), "p");
    EXPECT_EQ(report.merged, 1);
}

// Shelves as the window meets them: base and theirs read from files, ours
// what was loaded and changed since, the result saved and read back.
TEST(MergeThreeWay, ShelfFilesMergeWithTheirPapers) {
    testutil::TempDir dir;
    std::string err;
    // A paper of 200000 bytes whose bytes must pass load, merge, save and load unchanged.
    const std::string big(200000, 'a');
    Shelf start = withPapers({{"a.pdf", big}});
    ASSERT_TRUE(start.save(dir / "base.zeshelf", err)) << err;

    // other plays the second writer: starting from base, it attaches new.pdf to a, adds b with its
    // own paper and retitles a, then saves the result as theirs.
    Shelf other;
    ASSERT_TRUE(other.load(dir / "base.zeshelf", err)) << err;
    other.attach("a", "new.pdf", "yours");
    Entry b;
    b.key = "b";
    other.add(b);
    other.attach("b", "b.pdf", "bee");
    other.find("a")->set("title", "Theirs");
    ASSERT_TRUE(other.save(dir / "theirs.zeshelf", err)) << err;

    Shelf base, ours, theirs;
    // All three shelves are loaded with PaperBytes::mapped; ours then attaches a clashing new.pdf
    // and retitles a, as edits made after loading.
    ASSERT_TRUE(base.load(dir / "base.zeshelf", err, Shelf::PaperBytes::mapped)) << err;
    ASSERT_TRUE(ours.load(dir / "base.zeshelf", err, Shelf::PaperBytes::mapped)) << err;
    ASSERT_TRUE(theirs.load(dir / "theirs.zeshelf", err, Shelf::PaperBytes::mapped)) << err;
    ours.attach("a", "new.pdf", "mine");
    ours.find("a")->set("title", "Ours");
    const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{"theirs.zeshelf", true});
    ASSERT_TRUE(ours.save(dir / "merged.zeshelf", err)) << err;

    Shelf merged;
    // The merged file is read back in the default paper mode, so the checks see what was written.
    ASSERT_TRUE(merged.load(dir / "merged.zeshelf", err)) << err;
    const Entry* a = merged.find("a");
    ASSERT_NE(a, nullptr);
    // a keeps base's a.pdf, ours' new.pdf, and theirs' new.pdf renamed to new (2).pdf; merged
    // counts a and b, and the paper line precedes the conflict line.
    EXPECT_EQ(a->docs, (Strings{"a.pdf", "new.pdf", "new (2).pdf"}));
    EXPECT_EQ(bytesOf(merged, "a.pdf"), big);
    EXPECT_EQ(bytesOf(merged, "new.pdf"), "mine");
    EXPECT_EQ(bytesOf(merged, "new (2).pdf"), "yours");
    EXPECT_EQ(a->get("title"), "Ours");
    EXPECT_EQ(a->note, "from theirs.zeshelf: title = {Theirs}");
    EXPECT_EQ(a->tags, Strings{"conflict"});
    ASSERT_NE(merged.find("b"), nullptr);
    EXPECT_EQ(bytesOf(merged, "b.pdf"), "bee");
    EXPECT_EQ(report.merged, 2);
    EXPECT_EQ(report.conflicts, 1);
    EXPECT_EQ(report.lines, (Strings{"paper new.pdf differs here and in theirs.zeshelf: the one from theirs.zeshelf is "
                                     "now new (2).pdf",
                                     "conflict in a: title"}));
}

// Random edits through the shelf's own operations, as the window and the
// jobs make them.
void randomEdits(Shelf& s, std::mt19937& rng, int count, const std::string& side) {
    // pick returns an index below n. It is only used with n nonzero, and every step but adding
    // skips an empty shelf, so find always gets a key taken from the shelf.
    auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
    for (int i = 0; i < count; ++i) {
        const std::size_t n = s.entries.size();
        const std::string key = n ? s.entries[pick(n)].key : "";
        // Nine steps are chosen at random: add an entry with a side-prefixed key, erase, set title
        // or year to a side-specific value, push a tag (repeats possible), clear tags, append a
        // line to the note, flip the read mark, or add to or remove from one of collections c0 to
        // c2.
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

// Thirty entries k0 to k29, each with a random title and a year from 2000 to 2019, a tag in about
// half of them, and about a third put into one of collections c0 to c2.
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
    // A fixed seed makes every round reproducible from its number.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 300; ++round) {
        const Shelf base = randomBase(rng);
        Shelf edited = base;
        randomEdits(edited, rng, 1 + int(rng() % 20), "x");

        // First property: theirs is base, so ours must stay exactly as edited and no entry may
        // count as merged.
        Shelf ours = edited;
        const MergeReport none = mergeThreeWay(base, ours, base, MergeOptions{});
        ASSERT_EQ(ours.serialize(), edited.serialize()) << "round " << round;
        EXPECT_EQ(none.merged, 0);

        // Second property: ours is base, so the merge must give edited exactly and without
        // conflicts.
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
        // Both sides edit copies of one random base; the checks below follow theirs' changes into
        // merged.
        Shelf ours = base, theirs = base;
        randomEdits(ours, rng, 1 + int(rng() % 10), "o");
        randomEdits(theirs, rng, 1 + int(rng() % 10), "t");
        Shelf merged = ours;
        const MergeReport report = mergeThreeWay(base, merged, theirs, MergeOptions{});
        for (const Entry& t : theirs.entries) {
            const Entry* b = base.find(t.key);
            const Entry* o = ours.find(t.key);
            const Entry* m = merged.find(t.key);
            // A key only theirs added must appear with theirs' title; a key ours added too is left
            // out, as the merge may rename theirs' copy.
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
            // Only an entry that was in base and that theirs erased may be missing from merged.
            const bool erasedByTheirs = b && !theirs.find(o.key);
            if (!erasedByTheirs) {
                ASSERT_NE(merged.find(o.key), nullptr) << "round " << round << ": " << o.key;
            }
        }
        // A key theirs put into a collection is there, while its entry is.
        for (const zemlo::Collection& c : theirs.collections) {
            const zemlo::Collection* was = base.collection(c.name);
            const zemlo::Collection* now = merged.collection(c.name);
            for (const std::string& key : c.keys) {
                // Skipped are keys already in base's collection, keys with no entry in merged, and
                // keys whose merged title differs from theirs'; every other key theirs put in c
                // must be in merged's c.
                if ((was && std::find(was->keys.begin(), was->keys.end(), key) != was->keys.end()) ||
                    !merged.find(key) || theirs.find(key)->get("title") != merged.find(key)->get("title"))
                    continue;
                ASSERT_NE(now, nullptr) << c.name;
                EXPECT_NE(std::find(now->keys.begin(), now->keys.end(), key), now->keys.end())
                    << "round " << round << ": " << key << " in " << c.name;
            }
        }
        // The index still maps every key to its position after the merge.
        for (std::size_t i = 0; i < merged.entries.size(); ++i) ASSERT_EQ(merged.indexOf(merged.entries[i].key), i);
        // Every conflicting entry is expected to count as merged too, so conflicts never exceed
        // merged.
        EXPECT_LE(report.conflicts, report.merged);
    }
}

// Edits of one side as steps that can be made on any shelf: each names
// the entries it touches by key. The two sides touch different entries and
// different collections of base, so the merge must give what making both
// sides' steps on one shelf gives.
using Edit = std::function<void(Shelf&)>;

// Builds one side's steps as closures over keys and values fixed now, so each step replays the
// same edit on ours, theirs or both. Side 0 draws keys from base's even positions and side 1 from
// its odd ones, plus the keys the side adds itself.
std::vector<Edit> disjointEdits(const Shelf& base, std::mt19937& rng, int count, int side) {
    std::vector<std::string> keys;  // base entries of this side, and those it adds
    for (std::size_t i = std::size_t(side); i < base.entries.size(); i += 2) keys.push_back(base.entries[i].key);
    const std::string name = side ? "t" : "o";
    std::vector<Edit> edits;
    for (int i = 0; i < count; ++i) {
        const std::string key = keys[rng() % keys.size()];
        const std::string value = name + std::to_string(rng() % 3);
        // Collections are cN or a side-prefixed name, with N equal to side or side plus 2, so side
        // 0 touches only c0 and c2 and side 1 only c1 and c3, matching the parity base fills them
        // with.
        const std::string collection = (rng() % 2 ? "c" : name + "c") + std::to_string(side + 2 * (rng() % 2));
        switch (rng() % 8) {
        case 0: {
            // Added keys such as onew3 are unique per step index and side, and they join keys so
            // later steps may touch them.
            const std::string fresh = name + "new" + std::to_string(i);
            keys.push_back(fresh);
            edits.push_back([=](Shelf& s) {
                Entry e;
                e.key = fresh;
                e.set("title", value);
                e.added = "2024-02-02";
                s.add(e);
            });
            break;
        }
        case 1: edits.push_back([=](Shelf& s) { s.erase(key); }); break;
        case 2:
            edits.push_back([=](Shelf& s) {
                // Steps check find for null because an earlier step may have erased the key.
                if (Entry* e = s.find(key)) e->set(value.size() % 2 ? "title" : "year", value);
            });
            break;
        case 3:
            edits.push_back([=](Shelf& s) {
                // A tag is added only when absent, so replaying a step never duplicates it.
                if (Entry* e = s.find(key); e && std::find(e->tags.begin(), e->tags.end(), value) == e->tags.end())
                    e->tags.push_back(value);
            });
            break;
        case 4:
            edits.push_back([=](Shelf& s) {
                if (Entry* e = s.find(key)) e->tags.clear();
            });
            break;
        case 5:
            edits.push_back([=](Shelf& s) {
                if (Entry* e = s.find(key)) e->note += value + "\n";
            });
            break;
        case 6: edits.push_back([=](Shelf& s) { s.addToCollection(collection, key); }); break;
        case 7: edits.push_back([=](Shelf& s) { s.removeFromCollection(collection, key); }); break;
        }
    }
    return edits;
}

// base's collections are replaced by c0 to c3. Collection c holds entries of position parity c %
// 2, stepping 2, 4 or 6 at random, so each side's collections hold only its own entries.
TEST(MergeThreeWay, DisjointEditsGiveBothSidesEditsMadeInTurn) {
    std::mt19937 rng(34);
    for (int round = 0; round < 300; ++round) {
        Shelf base = randomBase(rng);
        base.collections.clear();
        for (int c = 0; c < 4; ++c)
            for (std::size_t i = std::size_t(c % 2); i < base.entries.size(); i += 2 * (1 + rng() % 3))
                base.addToCollection("c" + std::to_string(c), base.entries[i].key);
        const std::vector<Edit> mine = disjointEdits(base, rng, 1 + int(rng() % 12), 0);
        const std::vector<Edit> yours = disjointEdits(base, rng, 1 + int(rng() % 12), 1);
        // both makes ours' steps and then theirs' on one shelf; the merge must give exactly that
        // serialized shelf, with no conflicts and no report lines.
        Shelf ours = base, theirs = base, both = base;
        for (const Edit& edit : mine) edit(ours);
        for (const Edit& edit : yours) edit(theirs);
        for (const Edit& edit : mine) edit(both);
        for (const Edit& edit : yours) edit(both);
        const MergeReport report = mergeThreeWay(base, ours, theirs, MergeOptions{});
        ASSERT_EQ(ours.serialize(), both.serialize()) << "round " << round;
        EXPECT_EQ(report.conflicts, 0);
        EXPECT_TRUE(report.lines.empty());
    }
}

}  // namespace
