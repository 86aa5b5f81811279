// Edit steps and undo: each step restores the shelf text and the papers
// before and after it byte for byte over a long random run of every kind of
// edit the window makes, keeps memory in proportion to what it changed, and
// brings back the clean state when undo returns to what was saved; the
// field editor's step, the limits of the history, and a step the shelf does
// not match leaving the shelf alone. The App is driven directly, without a
// window.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/steps.h"
#include "bib/bibtex.h"
#include "support/testutil.h"

namespace zemlo {

// Failed comparisons show the bytes, not the buffer's pointer.
void PrintTo(const Bytes& bytes, std::ostream* os) { *os << ::testing::PrintToString(std::string(bytes)); }

namespace {

const std::string kPaperA = std::string("%PDF-1.4\0\x01\xff a", 13);
const std::string kPaperC = std::string("%PDF-1.7\0\x02\xfe c", 13);

// A prefix and a number (appended: GCC 12 warns wrongly about the
// prepending operator+).
std::string named(const char* prefix, long n) {
    std::string out = prefix;
    out += std::to_string(n);
    return out;
}

class StepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {"alpha", "beta", "gamma"}) {
            Entry e;
            e.key = key;
            e.set("title", std::string("Title of ") + key);
            e.added = "2020-01-01";
            app.shelf.add(std::move(e));
        }
        app.shelf.entries[1].set("author", "O'Neil, Anna");
        app.shelf.attach("alpha", "a.pdf", kPaperA);
        app.shelf.attach("gamma", "c.pdf", kPaperC);
        app.shelf.dirty = false;
        app.refilter();
        app.selectKey("beta");
    }

    // One recorded step: the read mark of the current entry flipped.
    void flipRead() {
        app.beginStep(false);
        Entry* e = app.shelf.find(app.currentKey());
        e->read = !e->read;
        app.endStep("read", false);
    }

    App app;
};

TEST_F(StepsTest, UndoAndRedoRestoreTheShelfTextAndTheSavedStateIsClean) {
    const std::string before = app.shelf.serialize();
    app.beginStep(false);
    app.shelf.find("beta")->set("year", "1999");
    app.endStep("set year", false);
    const std::string after = app.shelf.serialize();

    ASSERT_EQ(app.undoStack.size(), 1u);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_TRUE(app.shelf.dirty);
    // The step holds the one entry it changed, before and after.
    ASSERT_EQ(app.undoStack[0].change.before.size(), 1u);
    EXPECT_EQ(app.undoStack[0].change.before[0].pos, 1u);
    EXPECT_EQ(app.undoStack[0].change.after[0].entry.get("year"), "1999");

    app.doUndo();
    EXPECT_EQ(app.status, "undid set year");
    EXPECT_EQ(app.shelf.serialize(), before);
    // Back where the shelf was last clean: no unsaved changes.
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_EQ(app.redoStack.size(), 1u);
    EXPECT_TRUE(app.undoStack.empty());
    // Papers are not part of the step; a step without papers leaves them be.
    EXPECT_EQ(app.shelf.doc("a.pdf")->data, kPaperA);

    app.doRedo();
    EXPECT_EQ(app.status, "redid set year");
    EXPECT_EQ(app.shelf.serialize(), after);
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_EQ(app.undoStack.size(), 1u);

    app.doRedo();
    EXPECT_EQ(app.status, "nothing to redo");
    app.doUndo();
    app.doUndo();
    EXPECT_EQ(app.status, "nothing to undo");
    EXPECT_EQ(app.shelf.serialize(), before);
}

// Saving marks the state it saved; undo and redo away from it show the
// shelf changed, coming back shows it clean. A saved state the history can
// no longer reach (dropped by a new step after undo) never shows clean, nor
// does the saved state once the title changed outside the history.
TEST_F(StepsTest, OnlyTheSavedStateShowsNoUnsavedChanges) {
    testutil::TempDir dir;
    flipRead();
    flipRead();
    app.doSave(dir / "s.zeshelf");
    EXPECT_FALSE(app.shelf.dirty);
    flipRead();
    EXPECT_TRUE(app.shelf.dirty);
    app.doUndo();
    EXPECT_FALSE(app.shelf.dirty);
    app.doUndo();
    EXPECT_TRUE(app.shelf.dirty);
    app.doRedo();
    EXPECT_FALSE(app.shelf.dirty);
    app.doRedo();
    EXPECT_TRUE(app.shelf.dirty);
    app.doUndo();
    EXPECT_FALSE(app.shelf.dirty);

    // The title is no part of the history: renamed, undo cannot clean it.
    app.shelf.title = "Renamed";
    app.shelf.dirty = true;
    flipRead();
    app.doUndo();
    EXPECT_TRUE(app.shelf.dirty);
    app.shelf.title = "s";
    app.doSave(dir / "s.zeshelf");

    // Undo past the saved state, then a new step: the saved state is gone.
    app.doUndo();
    flipRead();
    app.doUndo();
    EXPECT_TRUE(app.shelf.dirty);
    for (int i = 0; i < 5; ++i) app.doUndo();
    EXPECT_TRUE(app.shelf.dirty);

    // Opening a shelf is a saved state of its own.
    app.doOpen(dir / "s.zeshelf");
    EXPECT_FALSE(app.shelf.dirty);
    flipRead();
    app.doUndo();
    EXPECT_FALSE(app.shelf.dirty);
}

TEST_F(StepsTest, UnchangedTextRecordsNothingAndLeavesTheShelfClean) {
    app.beginStep(false);
    app.shelf.find("beta")->set("title", "Title of beta");
    app.endStep("title", false);
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_FALSE(app.shelf.recording());
    // Ending without an open step does nothing at all.
    app.endStep("stray", false);
    EXPECT_TRUE(app.undoStack.empty());
}

TEST_F(StepsTest, UndoOfDeletingEntriesWithPapersBringsThePapersBackByteForByte) {
    app.marks = {"alpha", "gamma"};
    app.deleteTargets();
    ASSERT_EQ(app.shelf.entries.size(), 1u);
    EXPECT_TRUE(app.shelf.docs.empty());

    app.doUndo();
    EXPECT_EQ(app.status, "undid 2 entries deleted");
    ASSERT_EQ(app.shelf.entries.size(), 3u);
    ASSERT_EQ(app.shelf.docs.size(), 2u);
    EXPECT_EQ(app.shelf.docs[0].name, "a.pdf");
    EXPECT_EQ(app.shelf.docs[0].data, kPaperA);
    EXPECT_EQ(app.shelf.docs[1].data, kPaperC);
    EXPECT_EQ(app.shelf.find("alpha")->docs, std::vector<std::string>{"a.pdf"});

    app.doRedo();
    EXPECT_EQ(app.shelf.entries.size(), 1u);
    EXPECT_TRUE(app.shelf.docs.empty());
}

TEST_F(StepsTest, AStepBegunWithoutPapersTakesThemWhenADeletionJoinsIt) {
    // The field editor holds a step open without papers; deleting an entry
    // with a paper meanwhile joins it and must still be undoable in full.
    app.selectKey("alpha");
    app.beginEdit("title");
    ASSERT_TRUE(app.stepOpen);
    app.deleteTargets();
    EXPECT_EQ(app.shelf.doc("a.pdf"), nullptr);
    app.editing = false;

    app.doUndo();
    ASSERT_NE(app.shelf.doc("a.pdf"), nullptr);
    EXPECT_EQ(app.shelf.doc("a.pdf")->data, kPaperA);
    EXPECT_NE(app.shelf.find("alpha"), nullptr);
}

TEST_F(StepsTest, UndoKeepsTheTitleAndDropsMarksOfEntriesThatGo) {
    app.beginStep(false);
    Entry e;
    e.key = "delta";
    app.shelf.add(std::move(e));
    app.endStep("new entry", false);

    app.shelf.title = "Renamed later";
    app.marks = {"gamma", "delta", "alpha"};
    app.doUndo();
    EXPECT_EQ(app.shelf.title, "Renamed later");
    EXPECT_EQ(app.marks, (std::vector<std::string>{"gamma", "alpha"}));
    EXPECT_EQ(app.shelf.find("delta"), nullptr);
    EXPECT_EQ(app.visible.size(), 3u);  // the list was rebuilt
}

TEST_F(StepsTest, AStepTheShelfDoesNotMatchLeavesTheShelfAsItWas) {
    flipRead();
    // An entry added behind the history's back: the step no longer fits.
    Entry e;
    e.key = "stray";
    app.shelf.add(std::move(e));
    const std::string now = app.shelf.serialize();

    app.doUndo();
    EXPECT_EQ(app.status, "undo failed: the shelf does not match the step");
    EXPECT_EQ(app.shelf.serialize(), now);
    EXPECT_EQ(app.shelf.docs.size(), 2u);
    EXPECT_EQ(app.redoStack.size(), 1u);  // the step still moves over
    EXPECT_TRUE(app.undoStack.empty());
}

TEST_F(StepsTest, HistoryHoldsThreeHundredStepsAndANewStepEmptiesRedo) {
    for (int i = 0; i < 301; ++i) flipRead();
    EXPECT_EQ(app.undoStack.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        app.doUndo();
        ASSERT_EQ(app.status, "undid read") << i;
    }
    app.doUndo();
    EXPECT_EQ(app.status, "nothing to undo");
    // 301 flips from unread, 300 taken back: the first flip remains.
    EXPECT_TRUE(app.shelf.find("beta")->read);

    app.doRedo();
    app.doRedo();
    EXPECT_EQ(app.redoStack.size(), 298u);
    flipRead();
    EXPECT_TRUE(app.redoStack.empty());
    app.doRedo();
    EXPECT_EQ(app.status, "nothing to redo");
}

// A shelf state the slow way: its whole text and every paper's name and
// bytes.
struct Snapshot {
    std::string text;
    std::vector<std::pair<std::string, std::string>> papers;

    explicit Snapshot(const Shelf& shelf) : text(shelf.serialize()) {
        for (const Doc& d : shelf.docs) papers.emplace_back(d.name, std::string(d.data));
    }
    bool operator==(const Snapshot&) const = default;
};

// Every kind of edit the window makes, chosen at random, with undo and redo
// mixed in, on a shelf with papers and collections. After every action the
// shelf must be exactly the whole-text snapshot of the state the history
// says it is in: the one taken when that state was first reached. An action
// that recorded no step must have changed nothing.
TEST(StepsReplay, EveryStateOfARandomRunOfEditsUndosAndRedosIsRestoredByteForByte) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "paper.pdf", "%PDF-1.4\n% not much of a paper\n%%EOF\n");
    testutil::writeFile(dir / "more.bib",
                        "@article{k3, title={Updated three}, doi={10.1/three}}\n"
                        "@book{imported, title={Imported book}, year={2001}}\n"
                        "@article{, title={No key at all}, author={Nobody, A.}}\n");
    App app;
    for (int i = 0; i < 12; ++i) {
        Entry e;
        e.key = named("k", i);
        e.set("title", named("Title ", i));
        e.set("author", named("Author", i % 4) + ", A.");
        e.set("year", std::to_string(1990 + i));
        if (i == 3) e.set("doi", "10.1/three");
        e.added = "2020-01-01";
        app.shelf.add(std::move(e));
    }
    app.shelf.attach("k1", "one.pdf", std::string("%PDF one\0\xff", 10));
    app.shelf.addToCollection("c1", "k2");
    app.shelf.dirty = false;
    app.refilter();

    unsigned long long seed = 0x2545f4914f6cdd1dull;
    auto next = [&seed](unsigned n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return unsigned(seed >> 33) % n;
    };
    auto pickKey = [&]() {
        return app.shelf.entries.empty() ? std::string()
                                         : app.shelf.entries[next(unsigned(app.shelf.entries.size()))].key;
    };
    std::vector<Snapshot> undone{Snapshot(app.shelf)};  // the state of every undo level
    std::vector<Snapshot> redone;                       // those undone, newest last
    const char* fields[] = {"title", "year", "journal", "note"};

    // A step recorded since the history was at `depth` in `state`: its
    // state is taken the slow way.
    std::size_t depth = 0;
    uint64_t state = 0;
    auto tookStep = [&]() {
        if (app.stateId() == state) return;
        EXPECT_EQ(app.undoStack.size(), std::min<std::size_t>(depth + 1, history::kMaxSteps));
        redone.clear();
        undone.push_back(Snapshot(app.shelf));
        if (undone.size() > app.undoStack.size() + 1) undone.erase(undone.begin());
        depth = app.undoStack.size();
        state = app.stateId();
    };
    for (int i = 0; i < 700; ++i) {
        SCOPED_TRACE("action " + std::to_string(i));
        depth = app.undoStack.size();
        state = app.stateId();
        app.marks.clear();
        if (const std::string key = pickKey(); !key.empty()) app.selectKey(key);
        if (next(4) == 0)
            for (unsigned m = next(4); m-- > 0;)
                if (const std::string key = pickKey(); !key.empty()) app.marks.push_back(key);
        const unsigned op = next(20);
        bool history = false;
        switch (op) {
            case 0:
            case 1:
                app.beginEdit(fields[next(4)]);
                app.editText = next(5) == 0 ? "" : named("typed {x} ", next(30));
                app.commitEdit();
                break;
            case 2: app.exCommand("set pages " + std::to_string(next(99))); break;
            case 3:
                app.beginEdit("@notes");
                app.editText = named("line one\n\nline ", next(9));
                app.commitEdit();
                break;
            case 4: app.exCommand(next(2) ? "type book" : "type misc"); break;
            case 5: app.addTag(named("t", next(3))); break;
            case 6: app.exCommand(named("untag t", next(3))); break;
            case 7: app.toggleRead(); break;
            case 8: app.exCommand(named(next(2) ? "collect c" : "uncollect c", next(3))); break;
            case 9:
                app.exCommand("entry misc");
                tookStep();
                app.editText = named("New ", i);
                app.commitEdit();
                break;
            case 10: app.deleteTargets(); break;
            case 11: app.exCommand("attach " + (dir / "paper.pdf")); break;
            case 12: app.exCommand("detach"); break;
            case 13:
                if (next(6) == 0) app.exCommand("keys");
                else app.exCommand(named("rekey r", i));
                break;
            case 14: app.importBib(dir / "more.bib"); break;
            case 15: app.fileDropped(dir / "paper.pdf"); break;
            case 16:
            case 17:
                app.doUndo();
                history = true;
                if (undone.size() > 1) {
                    redone.push_back(std::move(undone.back()));
                    undone.pop_back();
                }
                break;
            default:
                app.doRedo();
                history = true;
                if (!redone.empty()) {
                    undone.push_back(std::move(redone.back()));
                    redone.pop_back();
                }
                break;
        }
        app.editing = false;
        if (!history) tookStep();
        // The list on screen is what a shelf that never selected before
        // selects, searched and ordered in different ways along the run.
        if (next(5) == 0) {
            const char* searches[] = {"", "title", "t1", "new", "1 a", "typed"};
            app.search = searches[next(6)];
            app.sort = Sort(next(5));
            app.reverse = next(2) == 0;
            app.refilter();
        }
        Shelf fresh;
        fresh.entries = app.shelf.entries;
        fresh.collections = app.shelf.collections;
        fresh.reindex();
        Shelf::TagCounts tags;
        ASSERT_EQ(app.visible, fresh.select(app.query, app.sort, app.reverse, &tags)) << "op " << op;
        std::vector<std::pair<std::string, int32_t>> shown;
        for (const SideRow& row : app.sideRows)
            if (row.kind == SideRow::TagRow) shown.emplace_back(row.label, row.count);
        ASSERT_EQ(shown, tags) << "op " << op;
        ASSERT_EQ(undone.size(), app.undoStack.size() + 1);
        ASSERT_EQ(redone.size(), app.redoStack.size());
        ASSERT_EQ(app.shelf.serialize(), undone.back().text) << "op " << op;
        ASSERT_EQ(Snapshot(app.shelf).papers, undone.back().papers) << "op " << op;
        for (std::size_t p = 0; p < app.shelf.entries.size(); ++p)
            ASSERT_EQ(app.shelf.indexOf(app.shelf.entries[p].key), p);
        ASSERT_EQ(app.shelf.index.size(), app.shelf.entries.size());
    }
    // Everything undone and redone again, end to end.
    for (std::size_t n = app.undoStack.size(); n-- > 0;) {
        app.doUndo();
        ASSERT_EQ(app.shelf.serialize(), undone[n].text) << n << " " << app.status;
    }
    EXPECT_EQ(Snapshot(app.shelf), undone.front());
    while (!app.redoStack.empty()) app.doRedo();
    EXPECT_EQ(Snapshot(app.shelf), redone.empty() ? undone.back() : redone.front());
}

// A step keeps what it changed, not the shelf: a read mark on a shelf of
// 20,000 references holds a few hundred bytes, and 300 of them stay far
// below a megabyte. Deleting 5,000 marked entries is one step that holds
// those entries and is undone exactly.
TEST(StepsMemory, AStepHoldsWhatItChangedWhateverTheShelfHolds) {
    App app;
    for (int i = 0; i < 20000; ++i) {
        Entry e;
        e.key = named("k", i);
        e.set("title", named("A title long enough to weigh something, number ", i));
        e.set("author", "Someone, Anybody and Else, Somebody");
        e.added = "2020-01-01";
        app.shelf.add(std::move(e));
    }
    app.shelf.addToCollection("c", "k5");
    app.refilter();
    app.selectKey("k10000");
    for (int i = 0; i < 300; ++i) app.toggleRead();
    ASSERT_EQ(app.undoStack.size(), 300u);
    std::size_t total = 0;
    for (const App::Step& s : app.undoStack) {
        EXPECT_LT(history::stepBytes(s), 2048u);
        total += history::stepBytes(s);
    }
    EXPECT_LT(total, 600000u);

    const Snapshot before(app.shelf);
    for (int i = 0; i < 20000; i += 4) app.marks.push_back(named("k", i));
    app.deleteTargets();
    ASSERT_EQ(app.shelf.entries.size(), 15000u);
    EXPECT_EQ(app.undoStack.back().change.before.size(), 5000u);
    EXPECT_TRUE(app.undoStack.back().change.after.empty());
    const Snapshot after(app.shelf);
    app.doUndo();
    EXPECT_EQ(Snapshot(app.shelf), before);
    app.doRedo();
    EXPECT_EQ(Snapshot(app.shelf), after);
}

// A step whose change holds one entry with a note of about `bytes` bytes.
App::Step bigStep(std::size_t bytes, const char* label) {
    App::Step s;
    Entry e;
    e.key = label;
    e.note = std::string(bytes, 'n');
    s.change.before.push_back({0, e});
    s.change.after.push_back({0, std::move(e)});
    s.label = label;
    return s;
}

TEST(HistoryTrim, DropsOldestStepsBeyondTheByteBudgetButKeepsTheNewest) {
    std::vector<App::Step> undo;
    for (const char* label : {"1", "2", "3", "4"}) undo.push_back(bigStep(50000, label));
    for (std::size_t i = 0; i < undo.size(); ++i) undo[i].state = i + 1;
    const std::size_t one = history::stepBytes(undo[0]);
    EXPECT_GT(one, 100000u);
    EXPECT_LT(one, 101000u);
    std::vector<App::Step> redo;

    EXPECT_EQ(history::trim(undo, redo, 300, 2 * one + 10), 2u);
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0].label, "3");
    EXPECT_EQ(undo[1].label, "4");

    redo.push_back(bigStep(50000, "r"));
    EXPECT_EQ(history::trim(undo, redo, 300, 2 * one + 10), 3u);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].label, "4");

    undo.push_back(bigStep(500000, "huge"));
    history::trim(undo, {}, 300, 2 * one);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].label, "huge");

    std::vector<App::Step> many(5, bigStep(1, "s"));
    for (std::size_t i = 0; i < many.size(); ++i) many[i].state = 10 + i;
    EXPECT_EQ(history::trim(many, {}, 3, 1000000), 11u);
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many.front().state, 12u);
    EXPECT_EQ(history::trim(many, {}, 3, 1000000), 0u);
}

// Papers' bytes are shared: a paper the shelf still holds costs the history
// nothing, one it has let go of counts once for all its copies.
TEST(HistoryTrim, CountsSharedPapersOnceAndPapersOnTheShelfNotAtAll) {
    const std::vector<Doc> live = {Doc{"p.pdf", std::string(100000, 'p')}};
    App::Step a = bigStep(10, "a");
    App::Step b = bigStep(10, "b");
    b.withDocs = true;
    b.docsBefore = live;
    b.docsAfter = live;
    const std::size_t small = history::stepBytes(a);
    EXPECT_EQ(history::stepBytes(b), small + 2 * 5 + 100000);

    std::vector<App::Step> steps = {a, b};
    history::trim(steps, {}, 300, 3 * small, live);
    EXPECT_EQ(steps.size(), 2u);
    history::trim(steps, {}, 300, 3 * small + 50000);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].label, "b");
}

// Steps with papers hold the shelf's own paper buffers, not copies, and
// undo and redo put back exactly the papers of each state.
TEST_F(StepsTest, StepsSharePapersWithTheShelfAndStillRestoreThemExactly) {
    const Snapshot start(app.shelf);
    app.beginStep(true);
    app.shelf.attach("beta", "b.pdf", std::string("%PDF b", 6));
    app.endStep("attach", true);
    const App::Step& attach = app.undoStack.back();
    ASSERT_EQ(attach.docsBefore.size(), 2u);
    ASSERT_EQ(attach.docsAfter.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(attach.docsAfter[i].data.shares(app.shelf.docs[i].data)) << i;
    EXPECT_TRUE(attach.docsBefore[0].data.shares(app.shelf.docs[0].data));
    const Snapshot attached(app.shelf);

    app.beginStep(true);
    app.shelf.detach("alpha", "a.pdf");
    app.endStep("detach", true);
    const Snapshot detached(app.shelf);

    app.doUndo();
    EXPECT_EQ(Snapshot(app.shelf), attached);
    EXPECT_EQ(app.shelf.doc("a.pdf")->data, kPaperA);
    app.doUndo();
    EXPECT_EQ(Snapshot(app.shelf), start);
    app.doRedo();
    app.doRedo();
    EXPECT_EQ(app.status, "redid detach");
    EXPECT_EQ(Snapshot(app.shelf), detached);
}

TEST_F(StepsTest, FieldEditorShowsReadableTextAndCommitsEscapedSource) {
    app.beginEdit("Author");  // field names are stored in lower case
    ASSERT_TRUE(app.editing);
    EXPECT_TRUE(app.stepOpen);
    EXPECT_EQ(app.editKey, "beta");
    EXPECT_EQ(app.editField, "author");
    EXPECT_EQ(app.editText, "O'Neil, Anna");
    EXPECT_EQ(app.editCaret, app.editText.size());

    app.editText = "O'Neil & Sons";
    app.commitEdit();
    EXPECT_FALSE(app.editing);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_EQ(app.status, "set author");
    EXPECT_EQ(app.shelf.find("beta")->get("author"), "O'Neil \\& Sons");
    app.doUndo();
    EXPECT_EQ(app.status, "undid author");
    EXPECT_EQ(app.shelf.find("beta")->get("author"), "O'Neil, Anna");
}

TEST_F(StepsTest, FieldEditorCommits) {
    struct Case {
        const char* field;
        std::string typed;
        const char* stored;  // nullptr: the field is removed
    };
    const Case cases[] = {
        {"title", "", nullptr},
        {"@type", "", "misc"},
        {"@type", "book\nchapter", "book chapter"},
        {"@notes", "first\n\nthird", "first\n\nthird"},
        {"pages", "1--2", "1--2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        const std::string before = app.shelf.serialize();
        app.beginEdit(c.field);
        app.editText = c.typed;
        app.commitEdit();
        const Entry* e = app.shelf.find("beta");
        const std::string field = c.field;
        if (field == "@type") EXPECT_EQ(e->type, c.stored);
        else if (field == "@notes") EXPECT_EQ(e->note, c.stored);
        else if (!c.stored) EXPECT_FALSE(e->has(field));
        else EXPECT_EQ(e->get(field), c.stored);
        // The step goes through the shelf text and back unchanged.
        const std::string after = app.shelf.serialize();
        app.doUndo();
        EXPECT_EQ(app.shelf.serialize(), before);
        app.doRedo();
        EXPECT_EQ(app.shelf.serialize(), after);
    }
    app.doUndo();
    app.doUndo();
    app.doUndo();
    app.doUndo();
    app.doUndo();
    EXPECT_EQ(app.shelf.find("beta")->get("title"), "Title of beta");
}

TEST_F(StepsTest, FieldEditorRecordsNothingWhenNothingChangesOrIsCancelled) {
    app.beginEdit("title");
    app.commitEdit();  // the same value again
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);

    // Cancelling, as the editor's Escape does it.
    app.beginEdit("title");
    app.editText = "changed";
    app.editing = false;
    app.dropStep();
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_EQ(app.shelf.find("beta")->get("title"), "Title of beta");

    app.commitEdit();  // not editing: nothing
    EXPECT_TRUE(app.undoStack.empty());
}

TEST_F(StepsTest, FieldEditorNeverLosesMarkupItCannotShow) {
    // Values whose readable text, typed back, would not give the stored
    // source: the editor holds the source, and Enter without a change
    // changes nothing.
    const std::vector<std::string> awkward = {
        "Observations on {\\TeX}",
        "The {DNA} of $5\\times7$ grids",
        "100\\% {\\em sure} \\& {\\tt PK} files",
        "A~tie, a \\# and ``quotes''",
        "Fran\\c{c}ois \\AA{}ngstr\\\"{o}m",  // accents not in the braced form typing gives
        "\\emph{unbalanced {brace",
    };
    for (const std::string& value : awkward) {
        SCOPED_TRACE(value);
        app.shelf.find("beta")->set("title", value);
        app.shelf.dirty = false;
        app.undoStack.clear();
        app.beginEdit("title");
        EXPECT_EQ(app.editText, value);
        app.commitEdit();
        EXPECT_EQ(app.shelf.find("beta")->get("title"), value);
        EXPECT_TRUE(app.undoStack.empty());
        EXPECT_FALSE(app.shelf.dirty);
    }

    // An edit of the source is stored as typed.
    app.beginEdit("title");
    app.editText = "Notes on {\\TeX} and {\\LaTeX}";
    app.commitEdit();
    EXPECT_EQ(app.shelf.find("beta")->get("title"), "Notes on {\\TeX} and {\\LaTeX}");
    EXPECT_EQ(app.undoStack.size(), 1u);

    // A plain value is edited as readable text and typed text is escaped.
    app.shelf.find("beta")->set("title", "Plain words");
    app.beginEdit("title");
    EXPECT_EQ(app.editText, "Plain words");
    app.editText = "50% of R&D";
    app.commitEdit();
    EXPECT_EQ(app.shelf.find("beta")->get("title"), "50\\% of R\\&D");
}

TEST(FieldEditorOnRealFiles, EnterWithoutAChangeChangesNothing) {
    // Every field of bibliographies nobody here wrote, opened in the editor
    // and committed as it is shown.
    const std::string root = "/usr/share/texlive/texmf-dist/bibtex/bib/";
    const std::string files[] = {root + "biblatex/biblatex/biblatex-examples.bib", root + "base/xampl.bib"};
    for (const std::string& file : files) {
        if (!testutil::fileExists(file)) GTEST_SKIP() << "texlive-bibtex-extra is not installed";
        SCOPED_TRACE(file);
        App app;
        std::vector<Entry> entries;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(bib::parse(testutil::readFile(file), entries, warnings, error));
        app.shelf.merge(std::move(entries), false);
        app.shelf.dirty = false;
        app.refilter();
        const std::string before = app.shelf.serialize();
        std::size_t fields = 0;
        for (const Entry& e : app.shelf.entries) {
            app.selectKey(e.key);
            std::vector<std::string> names;
            for (const Field& f : e.fields()) names.emplace_back(f.name);
            for (const std::string& name : names) {
                app.beginEdit(name);
                app.commitEdit();
                ++fields;
            }
        }
        EXPECT_GT(fields, 100u);
        EXPECT_TRUE(app.undoStack.empty());
        EXPECT_FALSE(app.shelf.dirty);
        EXPECT_EQ(app.shelf.serialize(), before);
    }
}

TEST_F(StepsTest, FieldEditorRefusesNamesTheShelfCannotHoldAndNeedsAnEntry) {
    for (const char* name : {"a = b", "@type2", "", "two words", "x{y}", "#c"}) {
        app.beginEdit(name);
        EXPECT_FALSE(app.editing) << name;
        EXPECT_EQ(app.status, std::string("not a field name: ") + name);
    }
    EXPECT_FALSE(app.stepOpen);

    app.cursor = app.visible.size();
    app.beginEdit("title");
    EXPECT_FALSE(app.editing);
    EXPECT_EQ(app.status, "nothing selected");
}

TEST_F(StepsTest, EditOfAnEntryThatWentWritesNothingAndAnEditAfterItsStepEndedIsItsOwnStep) {
    app.beginEdit("title");
    app.editText = "Lost";
    app.shelf.rekey("beta", "renamed");  // the entry is gone under its old key
    app.commitEdit();
    EXPECT_EQ(app.shelf.find("renamed")->get("title"), "Title of beta");
    ASSERT_EQ(app.undoStack.size(), 1u);  // the rename, under the editor's label
    EXPECT_EQ(app.undoStack[0].label, "title");

    // A tag added while the editor is open ends the editor's step; the
    // edit committed afterwards is still recorded and undoable.
    app.selectKey("gamma");
    app.beginEdit("title");
    app.editText = "New gamma";
    app.addTag("x");
    EXPECT_FALSE(app.stepOpen);
    app.commitEdit();
    ASSERT_EQ(app.undoStack.size(), 3u);
    EXPECT_EQ(app.undoStack.back().label, "title");
    app.doUndo();
    EXPECT_EQ(app.shelf.find("gamma")->get("title"), "Title of gamma");
    EXPECT_EQ(app.shelf.find("gamma")->tags, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace zemlo
