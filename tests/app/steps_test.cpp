// Edit steps and undo: snapshots before and after each change, papers
// restored byte for byte, the field editor's step, the limits of the
// history, and undo that cannot parse its text leaving the shelf alone. The
// App is driven directly, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/steps.h"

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
        app.shelf.entries[1].set("author", "M{\\\"u}ller, Anna");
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

TEST_F(StepsTest, StepRecordsTextBeforeAndAfterAndUndoRedoSwapThem) {
    const std::string before = app.shelf.serialize();
    app.beginStep(false);
    app.shelf.find("beta")->set("year", "1999");
    app.endStep("set year", false);
    const std::string after = app.shelf.serialize();

    ASSERT_EQ(app.undoStack.size(), 1u);
    EXPECT_EQ(app.undoStack[0].before, before);
    EXPECT_EQ(app.undoStack[0].after, after);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_TRUE(app.shelf.dirty);

    app.shelf.dirty = false;
    app.doUndo();
    EXPECT_EQ(app.status, "undid set year");
    EXPECT_EQ(app.shelf.serialize(), before);
    EXPECT_TRUE(app.shelf.dirty);  // every applied snapshot marks the shelf changed
    EXPECT_EQ(app.redoStack.size(), 1u);
    EXPECT_TRUE(app.undoStack.empty());
    // Papers are not part of the text; a step without papers leaves them be.
    EXPECT_EQ(app.shelf.doc("a.pdf")->data, kPaperA);

    app.doRedo();
    EXPECT_EQ(app.status, "redid set year");
    EXPECT_EQ(app.shelf.serialize(), after);
    EXPECT_EQ(app.undoStack.size(), 1u);

    app.doRedo();
    EXPECT_EQ(app.status, "nothing to redo");
    app.doUndo();
    app.doUndo();
    EXPECT_EQ(app.status, "nothing to undo");
    EXPECT_EQ(app.shelf.serialize(), before);
}

TEST_F(StepsTest, UnchangedTextRecordsNothingAndLeavesTheShelfClean) {
    app.beginStep(false);
    app.shelf.find("beta")->set("title", "Title of beta");
    app.endStep("title", false);
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_TRUE(app.pendingText.empty());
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

TEST_F(StepsTest, AStoredTextThatDoesNotParseLeavesTheShelfAsItWas) {
    const std::string now = app.shelf.serialize();
    App::Step bad;
    bad.before = "not a shelf at all";
    bad.after = now;
    bad.label = "broken";
    app.undoStack.push_back(bad);

    app.doUndo();
    EXPECT_EQ(app.status, "undo failed: not a zemlo shelf");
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

// Undo and redo put only the entry blocks that differ in place; a long run
// of mixed steps, taken back and done again, must give exactly the shelf of
// every recorded state, with a consistent key index.
TEST(StepsReplay, UndoAndRedoRestoreEveryStateOfAMixedRun) {
    App app;
    unsigned long long seed = 0x2545f4914f6cdd1dull;
    auto next = [&seed](unsigned n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return unsigned(seed >> 33) % n;
    };
    for (int i = 0; i < 400; ++i) {
        const unsigned op = next(9);
        const std::string key =
            app.shelf.entries.empty() ? "" : app.shelf.entries[next(unsigned(app.shelf.entries.size()))].key;
        Entry* e = app.shelf.find(key);
        // Steps that add or remove papers carry them, as the actions do.
        const bool docs = op == 6 || op == 7 || (op == 3 && e && !e->docs.empty());
        app.beginStep(docs);
        if (op <= 1 || !e) {
            Entry fresh;
            fresh.key = named("k", i);
            fresh.set("title", named("Title ", i));
            fresh.added = "2024-01-01";
            app.shelf.add(std::move(fresh));
        } else if (op == 2) {
            e->set(next(2) ? "year" : "note", std::to_string(i));
        } else if (op == 3) {
            app.shelf.erase(key);
        } else if (op == 4) {
            app.shelf.rekey(key, named("r", i));
        } else if (op == 5) {
            e->tags.push_back(named("t", next(4)));
            e->read = !e->read;
        } else if (op == 6) {
            app.shelf.attach(key, "p.pdf", std::string(1 + next(50), char(i)));
        } else if (op == 7) {
            if (!e->docs.empty()) app.shelf.detach(key, std::string(e->docs.front()));
        } else {
            app.shelf.addToCollection(next(2) ? "c1" : "c2", key);
        }
        app.endStep("op", docs);
        // Changes made outside any step: the title stays through undo, an
        // entry changed behind the history's back gets the stored text.
        if (i % 97 == 0) app.shelf.title = named("title ", i);
        if (i > 300 && i % 7 == 0 && !app.shelf.entries.empty())
            app.shelf.entries[next(unsigned(app.shelf.entries.size()))].note = "stray";
    }
    ASSERT_EQ(app.undoStack.size(), 300u);
    const std::vector<App::Step> steps = app.undoStack;

    // The shelf must be what a whole parse of the stored text gives, under
    // the title it has now, with a consistent index and its papers in place.
    auto check = [&](const Bytes& text, const App::Step& step, bool undone) {
        Shelf expected;
        std::string error;
        ASSERT_TRUE(expected.parse(text, error));
        expected.title = app.shelf.title;
        ASSERT_EQ(app.shelf.serialize(), expected.serialize());
        for (std::size_t i = 0; i < app.shelf.entries.size(); ++i)
            ASSERT_EQ(app.shelf.indexOf(app.shelf.entries[i].key), i);
        if (step.withDocs) {
            const std::vector<Doc>& docs = undone ? step.docsBefore : step.docsAfter;
            ASSERT_EQ(app.shelf.docs.size(), docs.size());
            for (std::size_t i = 0; i < docs.size(); ++i) ASSERT_EQ(app.shelf.docs[i].data, docs[i].data);
        }
        for (const Entry& en : app.shelf.entries)
            for (const std::string& d : en.docs) ASSERT_NE(app.shelf.doc(d), nullptr);
    };
    for (std::size_t n = 300; n-- > 0;) {
        app.doUndo();
        ASSERT_EQ(app.status, "undid op");
        SCOPED_TRACE("undo " + std::to_string(n));
        check(steps[n].before, steps[n], true);
        if (HasFatalFailure()) return;
    }
    for (std::size_t n = 0; n < 300; ++n) {
        app.doRedo();
        SCOPED_TRACE("redo " + std::to_string(n));
        check(steps[n].after, steps[n], false);
        if (HasFatalFailure()) return;
    }
}

TEST(HistoryTrim, DropsOldestStepsBeyondTheByteBudgetButKeepsTheNewest) {
    auto step = [](std::size_t bytes, const char* label) {
        App::Step s;
        s.before = std::string(bytes / 2, 'b');
        s.after = std::string(bytes - bytes / 2, 'a');
        s.label = label;
        return s;
    };
    std::vector<App::Step> undo;
    for (const char* label : {"1", "2", "3", "4"}) undo.push_back(step(100, label));
    std::vector<App::Step> redo;

    history::trim(undo, redo, 300, 250);  // labels add a byte each: 101 per step
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0].label, "3");
    EXPECT_EQ(undo[1].label, "4");

    redo.push_back(step(100, "r"));
    history::trim(undo, redo, 300, 250);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].label, "4");

    undo.push_back(step(1000, "huge"));
    history::trim(undo, {}, 300, 250);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].label, "huge");

    App::Step withDocs = step(10, "d");
    withDocs.docsBefore.push_back({"x.pdf", std::string(200, 'x')});
    EXPECT_EQ(history::stepBytes(withDocs), 10u + 1u + 5u + 200u);

    std::vector<App::Step> many(5, step(1, "s"));
    history::trim(many, {}, 3, 1000);
    EXPECT_EQ(many.size(), 3u);
}

// The history holds shared buffers: a trimmed history is counted by what
// it really holds, each buffer once, and papers the shelf itself still
// holds cost it nothing.
TEST(HistoryTrim, CountsSharedBuffersOnceAndPapersOnTheShelfNotAtAll) {
    // Four chained steps over five texts of 100 bytes: 504 bytes held,
    // though the steps name 800 bytes of text between them.
    std::vector<Bytes> texts;
    for (char c : std::string("vwxyz")) texts.push_back(std::string(100, c));
    std::vector<App::Step> undo;
    for (std::size_t i = 0; i < 4; ++i) undo.push_back(App::Step{texts[i], texts[i + 1], false, {}, {}, "s"});

    history::trim(undo, {}, 300, 504);
    EXPECT_EQ(undo.size(), 4u);
    // Dropping the oldest step frees only the text no other step holds.
    history::trim(undo, {}, 300, 503);
    ASSERT_EQ(undo.size(), 3u);
    EXPECT_TRUE(undo[0].before.shares(texts[1]));
    // A step whose texts are one buffer counts it once.
    EXPECT_EQ(history::stepBytes(App::Step{texts[0], texts[0], true, {}, {}, "s"}), 101u);

    // A step with papers: a 1000-byte paper the shelf still holds is free,
    // one the shelf has let go of counts once for both of its copies.
    const std::vector<Doc> live = {Doc{"p.pdf", std::string(1000, 'p')}};
    std::vector<App::Step> withDocs = {App::Step{texts[0], texts[1], false, {}, {}, "a"},
                                       App::Step{texts[1], texts[2], true, live, live, "b"}};
    history::trim(withDocs, {}, 300, 1000, live);
    EXPECT_EQ(withDocs.size(), 2u);  // 3 texts, 2 labels, 2 names: 312 bytes
    history::trim(withDocs, {}, 300, 1000);
    ASSERT_EQ(withDocs.size(), 1u);  // 1312 without the shelf: the oldest goes
    EXPECT_EQ(withDocs[0].label, "b");
}

// Neighbouring steps share their texts and steps share papers with the
// shelf; undo and redo must still give back exactly what each step stored,
// also when the shelf was changed between steps behind the history's back.
TEST_F(StepsTest, StepsShareTextsAndPapersAndStillRestoreExactly) {
    const std::string start = app.shelf.serialize();
    flipRead();
    flipRead();
    ASSERT_EQ(app.undoStack.size(), 2u);
    EXPECT_TRUE(app.undoStack[1].before.shares(app.undoStack[0].after));

    // A change made outside any step: the next step's before-text is the
    // changed shelf, not the previous step's after-text.
    app.shelf.find("gamma")->note = "changed outside";
    const std::string outside = app.shelf.serialize();
    app.beginStep(true);
    app.shelf.attach("beta", "b.pdf", std::string("%PDF b", 6));
    app.endStep("attach", true);
    const App::Step& attach = app.undoStack.back();
    EXPECT_FALSE(attach.before.shares(app.undoStack[1].after));
    EXPECT_EQ(attach.before, outside);
    // The papers are the shelf's own buffers, not copies.
    ASSERT_EQ(attach.docsBefore.size(), 2u);
    ASSERT_EQ(attach.docsAfter.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(attach.docsAfter[i].data.shares(app.shelf.docs[i].data)) << i;
    EXPECT_TRUE(attach.docsBefore[0].data.shares(app.shelf.docs[0].data));
    const std::string attached = app.shelf.serialize();

    // Detaching shares the step's text with the attach step again.
    app.beginStep(true);
    app.shelf.detach("alpha", "a.pdf");
    app.endStep("detach", true);
    EXPECT_TRUE(app.undoStack.back().before.shares(app.undoStack[2].after));

    app.doUndo();
    EXPECT_EQ(app.shelf.serialize(), attached);
    ASSERT_EQ(app.shelf.docs.size(), 3u);
    EXPECT_EQ(app.shelf.doc("a.pdf")->data, kPaperA);
    app.doUndo();
    EXPECT_EQ(app.shelf.serialize(), outside);
    EXPECT_EQ(app.shelf.doc("b.pdf"), nullptr);
    app.doUndo();
    app.doUndo();
    EXPECT_EQ(app.shelf.serialize(), start);
    for (int i = 0; i < 4; ++i) app.doRedo();
    EXPECT_EQ(app.status, "redid detach");
    EXPECT_EQ(app.shelf.doc("a.pdf"), nullptr);
    EXPECT_EQ(app.shelf.doc("b.pdf")->data, std::string("%PDF b"));
    EXPECT_EQ(app.shelf.doc("c.pdf")->data, kPaperC);

    // A step begun right after the redo shares the redone step's text.
    flipRead();
    EXPECT_TRUE(app.undoStack.back().before.shares(app.undoStack[app.undoStack.size() - 2].after));
}

TEST_F(StepsTest, FieldEditorShowsReadableTextAndCommitsEscapedSource) {
    app.beginEdit("Author");  // field names are stored in lower case
    ASSERT_TRUE(app.editing);
    EXPECT_TRUE(app.stepOpen);
    EXPECT_EQ(app.editKey, "beta");
    EXPECT_EQ(app.editField, "author");
    EXPECT_EQ(app.editText, "Müller, Anna");
    EXPECT_EQ(app.editCaret, app.editText.size());

    app.editText = "Müller & Sons";
    app.commitEdit();
    EXPECT_FALSE(app.editing);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_EQ(app.status, "set author");
    EXPECT_EQ(app.shelf.find("beta")->get("author"), "M{\\\"u}ller \\& Sons");
    app.doUndo();
    EXPECT_EQ(app.status, "undid author");
    EXPECT_EQ(app.shelf.find("beta")->get("author"), "M{\\\"u}ller, Anna");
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
    app.stepOpen = false;
    app.pendingText.clear();
    app.pendingDocs.clear();
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_EQ(app.shelf.find("beta")->get("title"), "Title of beta");

    app.commitEdit();  // not editing: nothing
    EXPECT_TRUE(app.undoStack.empty());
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
