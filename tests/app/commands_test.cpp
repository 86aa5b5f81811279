// The ":" command language: parsing of the line, the status message of
// every command, the changes commands make as undoable steps, and bad input
// (unknown words, missing or hostile arguments, paths that cannot be read or
// written) that reports and changes nothing else. The App is driven
// directly; the clipboard needs SDL's video, which runs on the dummy driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

// Each test gets its own App holding three entries with the same author and year, one paper on
// alpha, the title "Reading" and beta as the current entry, so any command without marks acts on
// beta.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        add("alpha", "Deep graphs", "2020-01-01", {"ml"});
        add("beta", "Shallow waters", "2020-01-02", {"ml", "sea"});
        add("gamma", "Quiet rooms", "2020-01-03", {});
        app.shelf.attach("alpha", "a.pdf", "%PDF alpha");
        app.shelf.title = "Reading";
        // The adds, the attach and the title are the starting point, not user changes: tests that
        // expect a command to leave the shelf clean rely on dirty starting false.
        app.shelf.dirty = false;
        // refilter builds the visible list from the three entries before selectKey makes beta
        // current; tests check currentKey() against "beta" after commands that must not move it.
        app.refilter();
        app.selectKey("beta");
    }

    // Only the key, the title, the added date and the tags vary between entries, so sorting by
    // title or added gives a distinct order while author and year tie.
    void add(const char* key, const char* title, const char* added, std::vector<std::string> tags) {
        Entry e;
        e.key = key;
        e.set("title", title);
        e.set("author", "Smith, Anna");
        e.set("year", "2001");
        e.added = added;
        e.tags = std::move(tags);
        app.shelf.add(std::move(e));
    }

    // The status is cleared first so that a command which sets no message returns "" instead of
    // the previous command's text; several tests expect exactly "".
    std::string run(const std::string& line) {
        app.status.clear();
        app.exCommand(line);
        return app.status;
    }

    App app;
};

// One command line and the exact status it must leave.
struct Row {
    const char* line;
    const char* status;
};

// Commands that report and leave the shelf text and history untouched.
TEST_F(CommandsTest, ReportsWithoutChangingTheShelf) {
    // Command words are matched as written ("Q" and "Quit" are unknown) after leading spaces are
    // skipped. Arguments that would inject a line into the shelf text, invalid keys and non-field
    // names are refused. "rekey beta" renames beta to itself, and "tag ml" reports a tagging
    // although beta already has ml; neither adds a step.
    const Row rows[] = {
        {"Q", "no such command: Q (:help)"},
        {"  Quit now", "no such command: Quit (:help)"},
        {"undo", "no such command: undo (:help)"},
        {"title", "shelf title: Reading"},
        {"sort year", "sorted by year"},
        {"sort whatever", "sorted by whatever"},
        {"set bands", "set bands"},
        {"set bands!", "set bands"},
        {"set colour", "no such setting: colour"},
        {"set colour!", "no such setting: colour"},
        {"set", "no such setting: "},
        {"rekey alpha", "that key is taken"},
        {"rekey beta", "renamed to beta"},
        {"rekey smith 2020", "not a valid key: smith 2020"},
        {"rekey a,b", "not a valid key: a,b"},
        {"tag ml", "tagged 1 with ml"},
        {"set a=b x", "not a field name: a=b"},
        {"set @type book", "not a field name: @type"},
        {"set {x} y", "not a field name: {x}"},
        {"edit a = b", "not a field name: a = b"},
        {"tag a\nentry evil", "no line breaks in a tag"},
        {"collect x\ncollection y", "no line breaks in a collection name"},
        {"type book\r\nentry evil", "no line breaks in a type"},
        {"entry book\nentry evil", "no line breaks in a type"},
        {"rekey k\nentry evil", "no line breaks in a key"},
        {"title T\nentry evil", "no line breaks in a title"},
    };
    // The text is taken once, so each row is compared with the shelf as SetUp left it.
    const std::string text = app.shelf.serialize();
    for (const Row& r : rows) {
        EXPECT_EQ(run(r.line), r.status) << r.line;
        // After every row: same text, no undo step, still clean, no editor open and beta still
        // current.
        EXPECT_EQ(app.shelf.serialize(), text) << r.line;
        EXPECT_TRUE(app.undoStack.empty()) << r.line;
        EXPECT_FALSE(app.shelf.dirty) << r.line;
        EXPECT_FALSE(app.editing) << r.line;
        EXPECT_EQ(app.currentKey(), "beta") << r.line;
    }
}

// Commands that change the shelf: their message, what changed, and the one
// step that undo takes back under its label.
TEST_F(CommandsTest, ChangesAreOneUndoableStepEach) {
    // check runs against the shelf right after the command, before undo.
    struct Change {
        const char* line;
        const char* status;
        const char* label;
        std::function<bool(const Shelf&)> check;
    };
    // The rows run in order on one shelf and each builds on the last: untag ml leaves beta with
    // "sea" and the "two words" added above, the second read toggles back to unread, and uncollect
    // empties the collection the row before created. "&" is stored escaped, the field name "Year"
    // is lowercased with an empty value kept, and rekey trims the spaces around its argument.
    const Change changes[] = {
        {"tag two words", "tagged 1 with two words", "tag",
         [](const Shelf& s) { return s.find("beta")->tags.back() == "two words"; }},
        {"untag ml", "untagged", "untag",
         [](const Shelf& s) { return s.find("beta")->tags == std::vector<std::string>{"sea", "two words"}; }},
        {"read", "marked read", "read", [](const Shelf& s) { return s.find("beta")->read; }},
        {"read", "marked unread", "read", [](const Shelf& s) { return !s.find("beta")->read; }},
        {"type book", "type book", "type", [](const Shelf& s) { return s.find("beta")->type == "book"; }},
        {"collect to read", "added to to read", "collect",
         [](const Shelf& s) { return s.collection("to read")->keys == std::vector<std::string>{"beta"}; }},
        {"uncollect to read", "", "uncollect",
         [](const Shelf& s) { return s.collection("to read")->keys.empty(); }},
        {"set note two & words", "set note", "set note",
         [](const Shelf& s) { return s.find("beta")->get("note") == "two \\& words"; }},
        {"set Year ", "set year", "set year",
         [](const Shelf& s) { return s.find("beta")->has("year") && s.find("beta")->get("year").empty(); }},
        {"rekey  Beta2001 ", "renamed to Beta2001", "rekey",
         [](const Shelf& s) { return s.find("Beta2001") && !s.find("beta"); }},
    };
    // Every change must add exactly one step with its label; undo must restore the text before and
    // redo the text after, so the next row starts from the changed shelf.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.line);
        const std::string before = app.shelf.serialize();
        const std::size_t steps = app.undoStack.size();
        EXPECT_EQ(run(c.line), c.status);
        EXPECT_TRUE(c.check(app.shelf));
        ASSERT_EQ(app.undoStack.size(), steps + 1);
        EXPECT_EQ(app.undoStack.back().label, c.label);
        EXPECT_TRUE(app.shelf.dirty);
        const std::string after = app.shelf.serialize();
        app.doUndo();
        EXPECT_EQ(app.shelf.serialize(), before);
        app.doRedo();
        EXPECT_EQ(app.shelf.serialize(), after);
        EXPECT_EQ(app.status, std::string("redid ") + c.label);
    }
    // After the rekey row's undo and redo the current entry follows the new key.
    EXPECT_EQ(app.currentKey(), "Beta2001");  // the renamed entry stays current
}

// One space ends the command word and the rest is kept as typed: "   tag  padded " tags beta with
// " padded ".
TEST_F(CommandsTest, ParsingKeepsTheArgumentAsTyped) {
    EXPECT_EQ(run("   tag  padded "), "tagged 1 with  padded ");
    EXPECT_EQ(app.shelf.find("beta")->tags.back(), " padded ");

    // A command needing an argument but given none opens the command line filled in, caret at its
    // end (4 is the length of "tag "), with focus taken from the search box.
    run("tag ");
    EXPECT_TRUE(app.cmdOpen);
    EXPECT_EQ(app.cmdText, "tag ");
    EXPECT_EQ(app.cmdCaret, 4u);
    EXPECT_FALSE(app.searchFocus);

    // untag is filled with the current entry's last tag, which gamma lacks; rekey is filled with
    // the current key.
    run("untag");
    EXPECT_EQ(app.cmdText, "untag  padded ");
    app.selectKey("gamma");
    run("untag");
    EXPECT_EQ(app.cmdText, "untag ");
    run("rekey");
    EXPECT_EQ(app.cmdText, "rekey gamma");
    run("edit");
    EXPECT_EQ(app.cmdText, "edit ");
    run("collect");
    EXPECT_EQ(app.cmdText, "collect ");

    app.shelf.dirty = false;
    run("   q");  // a clean shelf quits without asking
    EXPECT_FALSE(app.running);
}

// With unsaved changes quit and new wait for an answer; quit! leaves at once.
TEST_F(CommandsTest, QuitAndNewAskFirstWhenThereAreUnsavedChanges) {
    run("tag x");
    ASSERT_TRUE(app.shelf.dirty);
    // No one can answer on the dummy video driver: the changes are kept.
    run("quit");
    EXPECT_TRUE(app.running);
    run("new");
    EXPECT_EQ(app.shelf.entries.size(), 3u);
    run("quit!");
    EXPECT_FALSE(app.running);

    // The state set here must all be reset by new: path, marks, search, filters and the open
    // editor belong to the old shelf.
    app.shelf.dirty = false;
    app.shelfPath = "/tmp/x.zeshelf";
    app.marks = {"alpha"};
    app.search = "deep";
    app.query.unreadOnly = true;
    app.beginEdit("title");  // an editor left open belongs to the old shelf
    EXPECT_EQ(run("new"), "new shelf");
    EXPECT_TRUE(app.shelf.entries.empty());
    EXPECT_TRUE(app.shelf.docs.empty());
    EXPECT_TRUE(app.shelfPath.empty());
    EXPECT_TRUE(app.marks.empty());
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_TRUE(app.search.empty());
    EXPECT_FALSE(app.query.unreadOnly);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_FALSE(app.editing);
    // The side list ends with three rows after new.
    EXPECT_EQ(app.sideRows.size(), 3u);
}

// "set name" switches a setting on, so a second call keeps it on; "set name!" toggles it.
TEST_F(CommandsTest, SettingsSwitchOnOrToggle) {
    app.config.bandedRows = false;
    run("set bands");
    run("set bands");
    EXPECT_TRUE(app.config.bandedRows);
    run("set bands!");
    run("set bands!");
    EXPECT_TRUE(app.config.bandedRows);
    run("set bands!");
    EXPECT_FALSE(app.config.bandedRows);

    // A pointer to a bool member lets one loop toggle each of these five settings and check the
    // flip.
    struct Switch {
        const char* name;
        bool Config::*member;
    };
    for (Switch s : {Switch{"sidebar", &Config::showSidebar}, Switch{"detail", &Config::showDetail},
                     Switch{"zen", &Config::zen}, Switch{"biblatex", &Config::biblatex},
                     Switch{"pdfmeta", &Config::readPdfMeta}}) {
        const bool was = app.config.*s.member;
        EXPECT_EQ(run(std::string("set ") + s.name + "!"), std::string("set ") + s.name);
        EXPECT_EQ(app.config.*s.member, !was) << s.name;
    }

    // The style follows another rule: from numeric, a second "set numeric" gives authoryear, and
    // "set numeric!" then gives numeric again.
    EXPECT_EQ(run("set numeric"), "set numeric");
    EXPECT_EQ(app.config.style, "numeric");
    run("set numeric");
    EXPECT_EQ(app.config.style, "authoryear");
    run("set numeric!");
    EXPECT_EQ(app.config.style, "numeric");

    // A cursor one past the last visible row means nothing is selected, so a field change reports
    // that and adds no step.
    app.cursor = app.visible.size();
    EXPECT_EQ(run("set note x"), "nothing selected");
    EXPECT_TRUE(app.undoStack.empty());
}

TEST_F(CommandsTest, ViewCommandsFilterSortAndFind) {
    // With alpha read, unread leaves beta and gamma; haspaper then shows nothing because the only
    // paper is on alpha.
    app.shelf.find("alpha")->read = true;
    run("filter unread");
    EXPECT_TRUE(app.query.unreadOnly);
    EXPECT_EQ(app.visible.size(), 2u);
    run("filter haspaper");
    EXPECT_TRUE(app.query.withPaper);
    EXPECT_TRUE(app.visible.empty());  // the one paper is on a read entry
    // nopaper clears withPaper, so the two paper filters never hold together.
    run("filter nopaper");
    EXPECT_TRUE(app.query.withoutPaper);
    EXPECT_FALSE(app.query.withPaper);
    run("filter unread");
    EXPECT_EQ(app.visible.size(), 2u);
    app.query.tags = {"ml"};
    // filter none clears the paper filters and the tags set directly on the query, showing all
    // three.
    run("filter none");
    EXPECT_FALSE(app.query.withoutPaper);
    EXPECT_TRUE(app.query.tags.empty());
    EXPECT_EQ(app.visible.size(), 3u);

    // find moves focus to the search box, puts the caret after its 7 letters and narrows the list
    // to beta; find with no argument clears the search.
    app.searchFocus = false;
    run("find shallow");
    EXPECT_TRUE(app.searchFocus);
    EXPECT_EQ(app.search, "shallow");
    EXPECT_EQ(app.searchCaret, 7u);
    EXPECT_EQ(app.visible.size(), 1u);
    run("find");
    EXPECT_EQ(app.visible.size(), 3u);

    // Names start A to Z and years newest first, whatever the order was.
    const std::pair<const char*, bool> directions[] = {
        {"sort year", true}, {"sort author", false}, {"sort added", true},
        {"sort venue", false}, {"sort title", false},
    };
    // reverse is set the wrong way first, so each sort must choose its own direction whatever came
    // before.
    for (const auto& [command, reverse] : directions) {
        app.reverse = !reverse;
        run(command);
        EXPECT_EQ(app.reverse, reverse) << command;
    }
    EXPECT_EQ(app.sort, Sort::Title);
    // sort with no field picks Sort::Added and names no field in its message.
    run("sort");
    EXPECT_EQ(app.sort, Sort::Added);
    EXPECT_EQ(app.status, "sorted by ");
    const std::size_t first = app.visible.front();
    // reverse flips the flag and the visible order, so the first row becomes the last.
    run("reverse");
    EXPECT_FALSE(app.reverse);
    EXPECT_EQ(app.visible.back(), first);

    run("help");
    EXPECT_TRUE(app.showHelp);
    run("help");
    EXPECT_FALSE(app.showHelp);
}

// The title keeps the argument's spaces and marks the shelf changed without an undo step.
TEST_F(CommandsTest, TitleIsSetWithoutAStep) {
    EXPECT_EQ(run("title  My papers "), "titled");
    EXPECT_EQ(app.shelf.title, " My papers ");
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_TRUE(app.undoStack.empty());
}

// Without marks the current entry beta is deleted, under the singular label "1 entry deleted".
TEST_F(CommandsTest, DeleteWithMarksAndUndo) {
    EXPECT_EQ(run("delete"), "1 deleted -- ctrl Z puts it back");
    EXPECT_EQ(app.shelf.entries.size(), 2u);
    EXPECT_EQ(app.undoStack.back().label, "1 entry deleted");
    app.doUndo();

    // Deleting all three also drops alpha's paper and clears the marks; one undo brings back the
    // entries, the paper bytes and alpha's place in collection "c".
    app.shelf.addToCollection("c", "alpha");
    app.marks = {"gamma", "alpha", "beta"};
    EXPECT_EQ(run("delete"), "3 deleted -- ctrl Z puts it back");
    EXPECT_TRUE(app.shelf.entries.empty());
    EXPECT_TRUE(app.shelf.docs.empty());
    EXPECT_TRUE(app.marks.empty());
    app.doUndo();
    EXPECT_EQ(app.status, "undid 3 entries deleted");
    EXPECT_EQ(app.shelf.entries.size(), 3u);
    ASSERT_NE(app.shelf.doc("a.pdf"), nullptr);
    EXPECT_EQ(app.shelf.doc("a.pdf")->data, "%PDF alpha");
    EXPECT_EQ(app.shelf.collection("c")->keys, std::vector<std::string>{"alpha"});

    app.marks.clear();
    app.cursor = app.visible.size();
    EXPECT_EQ(run("delete"), "nothing selected");
    EXPECT_EQ(app.shelf.entries.size(), 3u);
}

// The marks, not the current entry beta, are the targets; gamma counts although the search hides
// it, and "gone" names no entry.
TEST_F(CommandsTest, ActionsOnMarksIncludeHiddenAndSkipMissingEntries) {
    app.marks = {"gone", "gamma"};
    app.search = "shallow";
    app.refilter();  // gamma is hidden, still a target
    EXPECT_EQ(run("tag t"), "tagged 2 with t");
    EXPECT_EQ(app.shelf.find("gamma")->tags, std::vector<std::string>{"t"});
    // The first target does not exist: the others are marked read.
    EXPECT_EQ(run("read"), "marked read");
    EXPECT_TRUE(app.shelf.find("gamma")->read);
    EXPECT_FALSE(app.shelf.find("beta")->read);

    app.marks.clear();
    app.search.clear();
    app.refilter();
    // With no marks and no selection, read and tag stay silent while the copy commands say why;
    // none adds a step.
    app.cursor = app.visible.size();
    const std::size_t steps = app.undoStack.size();
    EXPECT_EQ(run("read"), "");
    EXPECT_EQ(run("tag x"), "");
    EXPECT_EQ(run("copykey"), "nothing selected");
    EXPECT_EQ(run("copyref"), "nothing selected");
    EXPECT_EQ(run("copybib"), "nothing selected");
    EXPECT_EQ(app.undoStack.size(), steps);
}

// A new entry is one step and opens a title editor on it; committing the title adds a second step.
TEST_F(CommandsTest, NewEntryIsAStepAndItsTitleAnother) {
    run("entry inproceedings");
    ASSERT_TRUE(app.editing);
    EXPECT_EQ(app.editField, "title");
    const Entry* e = app.shelf.find(app.editKey);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, "inproceedings");
    EXPECT_TRUE(e->has("title"));
    EXPECT_EQ(app.currentKey(), app.editKey);
    EXPECT_EQ(app.undoStack.back().label, "new entry");
    app.editText = "A fresh start";
    app.commitEdit();
    EXPECT_EQ(app.undoStack.back().label, "title");
    EXPECT_EQ(app.undoStack.size(), 2u);

    // Without a type the new entry is an article.
    run("entry");
    EXPECT_EQ(app.shelf.find(app.editKey)->type, "article");
}

// Entries added without keys get generated keys, read back here. The first "keys" gives each entry
// a key different from the generated one, and running it again gives the generated keys back, each
// as a "rekey all" step.
TEST_F(CommandsTest, KeysRebuildsEveryKeyAndBack) {
    App fresh;
    for (const char* title : {"Graph theory", "Rivers of data", "Quiet rooms"}) {
        Entry e;
        e.set("author", "Okafor, Chidi");
        e.set("year", "2019");
        e.set("title", title);
        fresh.shelf.add(std::move(e));
    }
    fresh.refilter();
    std::vector<std::string> generated;
    for (const Entry& e : fresh.shelf.entries) generated.push_back(e.key);

    fresh.exCommand("keys");
    EXPECT_EQ(fresh.status, "3 keys rebuilt");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(fresh.shelf.entries[i].key, generated[i]);
    EXPECT_EQ(fresh.undoStack.back().label, "rekey all");
    fresh.exCommand("keys");
    EXPECT_EQ(fresh.status, "3 keys rebuilt");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(fresh.shelf.entries[i].key, generated[i]);
}

// Video is started once for the whole suite on the dummy driver; setenv with 0 keeps a driver
// already named in the environment.
class ClipboardTest : public CommandsTest {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    // SDL returns a copy that must be freed with SDL_free; a null result is read as empty.
    std::string clipboard() {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
    }
};

TEST_F(ClipboardTest, CopiesKeysCitesReferencesAndBibtex) {
    EXPECT_EQ(run("copykey"), "copied beta");
    EXPECT_EQ(clipboard(), "beta");
    // copycite keeps the marks' order, gamma before alpha.
    app.marks = {"gamma", "alpha"};
    EXPECT_EQ(run("copycite"), "copied \\cite{gamma,alpha}");
    EXPECT_EQ(clipboard(), "\\cite{gamma,alpha}");

    // A mark naming no entry is skipped: only alpha's reference is copied, one line ending in a
    // newline.
    app.marks = {"missing", "alpha"};
    EXPECT_EQ(run("copyref"), "copied 2 references");
    const std::string refs = clipboard();
    EXPECT_NE(refs.find("Deep graphs"), std::string::npos);
    EXPECT_EQ(refs.back(), '\n');
    EXPECT_EQ(std::count(refs.begin(), refs.end(), '\n'), 1);

    // Of three marks two exist, copied in mark order without the missing key.
    app.marks = {"gamma", "missing", "alpha"};
    EXPECT_EQ(run("copybib"), "copied 2 as bibtex");
    const std::string bib = clipboard();
    EXPECT_LT(bib.find("{gamma,"), bib.find("{alpha,"));
    EXPECT_EQ(bib.find("missing"), std::string::npos);
}

TEST_F(CommandsTest, FileCommandsReportFailuresAndKeepTheShelf) {
    testutil::TempDir dir;
    const std::string text = app.shelf.serialize();
    const std::string missing = dir / "nowhere/x.zeshelf";

    // A save into a folder that does not exist names the file, creates nothing and keeps the shelf
    // unnamed.
    run("w " + missing);
    EXPECT_NE(app.status.find("x.zeshelf"), std::string::npos) << app.status;
    EXPECT_TRUE(app.shelfPath.empty());
    EXPECT_FALSE(testutil::fileExists(missing));

    run("e " + dir / "absent.zeshelf");
    EXPECT_NE(app.status.find("absent.zeshelf"), std::string::npos) << app.status;
    EXPECT_EQ(app.shelf.serialize(), text);

    // Failed import and export give exact messages and leave the shelf unchanged, clean and
    // without steps.
    EXPECT_EQ(run("import " + dir / "absent.bib"), "cannot read absent.bib");
    EXPECT_EQ(run("export " + missing), "cannot write " + missing + ": no such file or directory");
    EXPECT_EQ(app.shelf.serialize(), text);
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);

    // Only a save that succeeds gives the shelf its path.
    const std::string saved = dir / "kept.zeshelf";
    run("w " + saved);
    EXPECT_EQ(app.shelfPath, saved);
    EXPECT_TRUE(testutil::fileExists(saved));
}

TEST_F(CommandsTest, LinksOnlyOpenOverHttp) {
    // The url is refused unless it starts with lowercase "http"; a long url is cut in the message,
    // as the first case shows.
    EXPECT_EQ(run("doi"), "no doi or url on this entry");
    app.shelf.find("beta")->set("url", "file:///etc/passwd-and-a-long-tail-of-more-bytes");
    EXPECT_EQ(run("doi"), "refusing to open file:///etc/passwd-and-a-long-tail-of-mo -- only http links");
    app.shelf.find("beta")->set("url", "ftp://example.org/x");
    EXPECT_EQ(run("doi"), "refusing to open ftp://example.org/x -- only http links");
    app.shelf.find("beta")->set("url", "HTTP://example.org/x");  // the scheme is matched as written
    EXPECT_EQ(run("doi"), "refusing to open HTTP://example.org/x -- only http links");

    // With nothing selected doi stays silent while detach and attach each give their own message.
    app.cursor = app.visible.size();
    EXPECT_EQ(run("doi"), "");
    EXPECT_EQ(run("detach"), "no paper on this entry");
    EXPECT_EQ(run("attach"), "select an entry first");
}

// detach takes the last paper attached to the entry, removes its bytes from the shelf, and undo
// brings both back.
TEST_F(CommandsTest, DetachRemovesTheLastPaperAsAStepWithPapers) {
    app.shelf.attach("beta", "one.pdf", "1");
    app.shelf.attach("beta", "two.pdf", "2");
    app.shelf.dirty = false;
    EXPECT_EQ(run("detach"), "detached two.pdf");
    EXPECT_EQ(app.shelf.find("beta")->docs, std::vector<std::string>{"one.pdf"});
    EXPECT_EQ(app.shelf.doc("two.pdf"), nullptr);
    app.doUndo();
    EXPECT_EQ(app.status, "undid detach");
    ASSERT_NE(app.shelf.doc("two.pdf"), nullptr);
    EXPECT_EQ(app.shelf.doc("two.pdf")->data, "2");
}

}  // namespace
}  // namespace zemlo
