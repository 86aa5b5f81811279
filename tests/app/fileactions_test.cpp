// The window's file actions on a small shelf, driven through the App with
// real files in temporary folders: export of the list and of the selection,
// import, print, attach, detach, extract, the dialog answers (and cancels),
// the command-line stand-in for the dialogs with its completion, and opening
// papers and links through a fake xdg-open that records what it was given.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "app/app.h"
#include "app/dialogs.h"
#include "app/fontfind.h"
#include "app/progress.h"
#include "bib/bibtex.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

using testutil::TempDir;

// Puts a "#!/bin/sh" line ahead of the body and marks the file 0755 so it can be run by its path;
// the chmod result is not checked.
void writeScript(const std::string& path, const std::string& body) {
    testutil::writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// The working folder with a trailing slash, which is what askForFile puts after the command word
// on the command line.
std::string cwdFolder() { return std::filesystem::current_path().string() + "/"; }

// Parses BibTeX text and returns the keys in file order, so callers compare both membership and
// order; a parse failure is only a non-fatal expectation carrying the parser's error, and warnings
// are ignored.
std::vector<std::string> keysIn(const std::string& bibText) {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(bib::parse(bibText, entries, warnings, error)) << error;
    std::vector<std::string> keys;
    for (const Entry& e : entries) keys.push_back(e.key);
    return keys;
}

// Each test gets a fresh temporary folder and App holding three entries, with one paper attached
// to jones2019.
class FileActions : public ::testing::Test {
protected:
    TempDir dir;
    App app;

    // dirty is cleared after the setup attach so tests can check whether an action marks the shelf
    // changed. The preference folder holds a space, which a later test expects percent-encoded in
    // the cache link. The trailing slash matters because cache paths are formed as prefDir +
    // "open/...". refilter fills app.visible, which most actions read.
    void SetUp() override {
        add("smith2020", "Deep shelves", "Smith, Ann");
        add("jones2019", "Paper towers", "Jones, Bo");
        add("lee2021", "Stacks of papers", "Lee, Cy");
        app.shelf.attach("jones2019", "towers.pdf", "%PDF-1.4 towers");
        app.shelf.dirty = false;
        app.prefDir = dir.path() + "/prefs dir/";
        ASSERT_EQ(::mkdir(app.prefDir.c_str(), 0755), 0);
        app.refilter();
    }

    // Every entry gets the same year, so only title or key tells them apart when sorting.
    void add(const char* key, const char* title, const char* author) {
        Entry e;
        e.key = key;
        e.set("title", title);
        e.set("author", author);
        e.set("year", "2020");
        app.shelf.add(std::move(e));
    }

    // app.visible holds positions into shelf.entries in display order; this maps them to keys.
    std::vector<std::string> visibleKeys() const {
        std::vector<std::string> keys;
        for (std::size_t pos : app.visible) keys.push_back(app.shelf.entries[pos].key);
        return keys;
    }
};

// "towers" matches only the title "Paper towers". The status names the file without its folder.
TEST_F(FileActions, ExportWritesTheVisibleListInItsOrder) {
    app.search = "towers";
    app.refilter();
    app.exportBib(dir / "shown.bib", false);
    EXPECT_EQ(app.status, "wrote 1 to shown.bib");
    EXPECT_EQ(keysIn(testutil::readFile(dir / "shown.bib")), std::vector<std::string>{"jones2019"});

    // By title the order is Deep shelves, Paper towers, Stacks of papers, so the file must follow
    // the visible order and not the order of adding.
    app.search.clear();
    app.sort = Sort::Title;
    app.reverse = false;
    app.refilter();
    app.exportBib(dir / "all.bib", false);
    EXPECT_EQ(app.status, "wrote 3 to all.bib");
    EXPECT_EQ(keysIn(testutil::readFile(dir / "all.bib")), visibleKeys());
    EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"smith2020", "jones2019", "lee2021"}));
}

TEST_F(FileActions, ExportSelectionWritesTheTargets) {
    // A cursor one past the last visible row means no current entry; with no marks there is
    // nothing to export and no file may appear.
    app.cursor = app.visible.size();  // no current entry
    app.exportBib(dir / "sel.bib", true);
    EXPECT_EQ(app.status, "nothing to export");
    EXPECT_FALSE(testutil::fileExists(dir / "sel.bib"));

    // "gone" is not on the shelf and is not counted, so 2 are written; the marked entries count
    // even though the search hides them.
    app.marks = {"lee2021", "gone", "smith2020"};
    app.search = "towers";  // marked entries hidden by the search are still targets
    app.refilter();
    app.exportBib(dir / "sel.bib", true);
    EXPECT_EQ(app.status, "wrote 2 to sel.bib");
    EXPECT_EQ(keysIn(testutil::readFile(dir / "sel.bib")), (std::vector<std::string>{"lee2021", "smith2020"}));
}

TEST_F(FileActions, ExportThatCannotWriteEverythingSaysSo) {
    // Three ways to fail: a missing parent folder, a path that is a folder, and /dev/full, where
    // opening succeeds and each write fails. The status repeats the path exactly as given.
    std::vector<std::string> paths{dir / "no/such/folder/out.bib", dir.path()};
    if (testutil::fileExists("/dev/full")) paths.push_back("/dev/full");  // opens, then every write fails
    for (const std::string& path : paths) {
        app.status.clear();
        app.exportBib(path, false);
        EXPECT_EQ(app.status, "cannot write " + path);
    }
}

// The 1000-byte paper and the three-entry export both exceed the 16-byte limit set below, so each
// write fails partway.
TEST_F(FileActions, FailedWritesKeepThePreviousFileAndLeaveNoHalfFiles) {
    testutil::writeFile(dir / "out.bib", "% my own notes\n");
    app.shelf.docs[0].data = std::string(1000, 'p');
    ASSERT_EQ(::mkdir((dir / "ex").c_str(), 0755), 0);

    // Files may grow to 16 bytes only: every write past that fails.
    rlimit old{};
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the test process by default; the
    // handler is set to ignore before the limit is lowered, so writes fail with an error instead.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 16;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    app.exportBib(dir / "out.bib", false);
    const std::string exportStatus = app.status;
    app.dialogDone("extract", dir / "ex");
    // The old limit and handler come back right after the two actions so nothing later in the test
    // is cut short.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // The earlier out.bib keeps its bytes, so a failed export does not write over the existing
    // file in place.
    EXPECT_EQ(exportStatus, "cannot write " + (dir / "out.bib"));
    EXPECT_EQ(testutil::readFile(dir / "out.bib"), "% my own notes\n");
    // Nothing was written and the one paper is counted as failed.
    EXPECT_EQ(app.status, "0 papers written to " + (dir / "ex") + " -- 1 could not be written");
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path()))
        left.push_back(std::filesystem::relative(f.path(), dir.path()).string());
    std::sort(left.begin(), left.end());
    // Only these three names remain anywhere under the folder: no partial or temporary file is
    // left and ex stays empty.
    EXPECT_EQ(left, (std::vector<std::string>{"ex", "out.bib", "prefs dir"}));
}

// smith2020 matches what is here ("already here"), jones2019 adds a volume ("updated"), new2022 is
// new ("added"), and the bare "@misc" is skipped. The whole import is one undo step labelled with
// the file name.
TEST_F(FileActions, ImportMergesAsOneStepAndCountsEachOutcome) {
    testutil::writeFile(dir / "in.bib",
                        "@article{smith2020, title={Deep shelves}}\n"
                        "@article{jones2019, title={Paper towers}, volume={3}}\n"
                        "@book{new2022, title={Fresh}, author={Neu, Ed}}\n"
                        "@misc\n");
    app.importBib(dir / "in.bib");
    EXPECT_EQ(app.status, "1 added, 1 updated, 1 already here, 1 skipped");
    ASSERT_EQ(app.undoStack.size(), 1u);
    EXPECT_EQ(app.undoStack.back().label, "import in.bib");
    EXPECT_TRUE(app.shelf.dirty);
    ASSERT_TRUE(app.shelf.find("new2022"));
    EXPECT_EQ(app.shelf.find("jones2019")->get("volume"), "3");
    EXPECT_EQ(app.visible.size(), 4u);

    // In the second status the zero counts of updated and skipped are left out while "0 added"
    // still shows.
    testutil::writeFile(dir / "again.bib", "@book{new2022, title={Fresh}}\n");
    app.importBib(dir / "again.bib");
    EXPECT_EQ(app.status, "0 added, 1 already here");
}

// Preambles are appended in file order; the same file imported again adds no preamble and no undo
// step.
TEST_F(FileActions, ImportKeepsPreamblesOnceAndUndoTakesThemBack) {
    testutil::writeFile(dir / "pre.bib",
                        "@preamble{\"\\input tugboat.def\"}\n@preamble{\"\\def\\PS{PostScript}\"}\n"
                        "@article{ps1, title={On \\PS}}\n");
    const std::vector<std::string> before = app.shelf.preambles;
    app.importBib(dir / "pre.bib");
    std::vector<std::string> after = before;
    after.insert(after.end(), {"\\input tugboat.def", "\\def\\PS{PostScript}"});
    EXPECT_EQ(app.shelf.preambles, after);
    // Nothing new the second time: no step, no repeated preamble.
    const std::size_t steps = app.undoStack.size();
    app.importBib(dir / "pre.bib");
    EXPECT_EQ(app.shelf.preambles, after);
    EXPECT_EQ(app.undoStack.size(), steps);
    // A file that brings only a new preamble is a step of its own.
    testutil::writeFile(dir / "only.bib", "@preamble{\"\\def\\Thanh{Th\\`anh}\"}\n@article{ps1, title={On \\PS}}\n");
    app.importBib(dir / "only.bib");
    ASSERT_EQ(app.undoStack.size(), steps + 1);
    EXPECT_EQ(app.shelf.preambles.back(), "\\def\\Thanh{Th\\`anh}");
    // The first undo drops only the new preamble; the second takes back the first import with its
    // preambles and ps1; redo puts that import back.
    app.doUndo();
    EXPECT_EQ(app.shelf.preambles, after);
    app.doUndo();
    EXPECT_EQ(app.shelf.preambles, before);
    EXPECT_FALSE(app.shelf.find("ps1"));
    app.doRedo();
    EXPECT_EQ(app.shelf.preambles, after);
}

TEST_F(FileActions, ImportNamesAKeyMergedByDoiAndAKeyGivenTwice) {
    testutil::writeFile(dir / "dd.bib",
                        "@article{dd1, title={One}, doi={10.1000/AbC}}\n"
                        "@article{dd2, title={One}, doi={10.1000/abc}}\n"
                        "@article{dd1, title={One}, year={2020}}\n");
    app.importBib(dir / "dd.bib");
    EXPECT_EQ(app.status,
              "1 added, 2 updated; dd2 merged into dd1 (same DOI); dd.bib: key dd1 appears twice (lines 1 and 3)");
    ASSERT_TRUE(app.shelf.find("dd1"));
    EXPECT_EQ(app.shelf.find("dd1")->get("ids"), "dd2");
    EXPECT_EQ(app.shelf.find("dd1")->get("year"), "2020");
}

// Each of the four failures must leave the shelf bytes, the undo stack and the dirty flag as they
// were.
TEST_F(FileActions, ImportProblemsChangeNothing) {
    testutil::writeFile(dir / "empty.bib", "@comment{nothing here}\n");
    testutil::writeFile(dir / "prose.bib", "just some words, no entries at all\n");
    std::vector<Entry> unused;
    std::vector<std::string> warnings;
    std::string parseError;
    // The prose message is whatever bib::parse reports, so the test takes it from the parser
    // instead of fixing its wording.
    ASSERT_FALSE(bib::parse("just some words, no entries at all\n", unused, warnings, parseError));

    const std::string before = app.shelf.serialize();
    // The length argument keeps the embedded NUL: the literal is 8 bytes, the NUL, then 11 more,
    // 20 in all.
    testutil::writeFile(dir / "binary.bib", std::string("@misc{a,\0 title={x}}", 20));
    // Only the binary case reports the full path; the others name just the file.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "empty.bib", "no entries in empty.bib"},
        {dir / "missing.bib", "cannot read missing.bib"},
        {dir / "prose.bib", parseError},
        {dir / "binary.bib", dir / "binary.bib: not a BibTeX file"},
    };
    for (const auto& [path, message] : cases) {
        app.importBib(path);
        EXPECT_EQ(app.status, message);
    }
    EXPECT_EQ(app.shelf.serialize(), before);
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_FALSE(app.shelf.dirty);
}

// A second shelf is saved to disk and imported; it adds a DOI, a note, a paper and a collection to
// smith2020 and brings ross2022.
TEST_F(FileActions, ImportOfAShelfIsOneStepThatUndoTakesBackWhole) {
    // The other shelf completes an entry here (a field, a note, a paper)
    // and brings one of its own.
    Shelf other;
    Entry known;
    known.key = "smith2020";
    known.set("title", "Deep shelves");
    known.set("doi", "10.1000/deep");
    known.note = "read on the train";
    other.add(known);
    other.attach("smith2020", "deep.pdf", "%PDF-1.4 deep");
    Entry fresh;
    fresh.key = "ross2022";
    fresh.set("title", "New racks");
    other.add(fresh);
    other.addToCollection("reading", "smith2020");
    std::string error;
    ASSERT_TRUE(other.save(dir / "other.zeshelf", error)) << error;

    const std::string before = app.shelf.serialize();
    const std::size_t docsBefore = app.shelf.docs.size();
    app.importBib(dir / "other.zeshelf");
    const std::string after = app.shelf.serialize();
    ASSERT_NE(after, before);
    EXPECT_EQ(app.shelf.find("smith2020")->get("doi"), "10.1000/deep");
    EXPECT_EQ(app.shelf.find("smith2020")->docs, std::vector<std::string>{"deep.pdf"});
    ASSERT_TRUE(app.shelf.find("ross2022"));

    // Undo restores the exact serialized shelf, the stored paper count, and a clean flag, since
    // the shelf was clean before; redo brings back the paper's bytes too.
    app.doUndo();
    EXPECT_EQ(app.shelf.serialize(), before);
    EXPECT_EQ(app.shelf.docs.size(), docsBefore);
    EXPECT_FALSE(app.shelf.dirty);
    app.doRedo();
    EXPECT_EQ(app.shelf.serialize(), after);
    ASSERT_TRUE(app.shelf.doc("deep.pdf"));
    EXPECT_EQ(app.shelf.doc("deep.pdf")->data, "%PDF-1.4 deep");
}

// The bytes begin with "%PDF-", so the file becomes a new entry whose title is the file's stem and
// whose paper keeps the file's name; the @misc inside is not read, leaving four entries.
TEST_F(FileActions, ImportOfAPaperAddsItAsADropWould) {
    // Whatever its name, a PDF given to import is a paper, not a .bib.
    testutil::writeFile(dir / "scan.bib", "%PDF-1.4\n@misc{junk, title = {x}}\n%%EOF\n");
    app.importBib(dir / "scan.bib");
    const Entry* added = app.shelf.find("anonscan");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->get("title"), "scan");
    EXPECT_EQ(added->docs, std::vector<std::string>{"scan.bib"});
    EXPECT_FALSE(app.shelf.find("junk"));
    EXPECT_EQ(app.shelf.entries.size(), 4u);
}

// The dialog answer attaches to the selected entry, storing the paper under its base name, space
// included.
TEST_F(FileActions, AttachStoresThePaperAsAnUndoableStep) {
    testutil::writeFile(dir / "Some Paper.pdf", "%PDF-1.7 body");
    app.selectKey("smith2020");
    app.dialogDone("attach", dir / "Some Paper.pdf");
    EXPECT_EQ(app.status, "attached Some Paper.pdf");
    EXPECT_EQ(app.shelf.find("smith2020")->docs, std::vector<std::string>{"Some Paper.pdf"});
    ASSERT_TRUE(app.shelf.doc("Some Paper.pdf"));
    EXPECT_EQ(app.shelf.doc("Some Paper.pdf")->data, "%PDF-1.7 body");

    // Undo removes both the entry's link to the paper and the stored bytes.
    app.doUndo();
    EXPECT_EQ(app.status, "undid attach");
    EXPECT_TRUE(app.shelf.find("smith2020")->docs.empty());
    EXPECT_FALSE(app.shelf.doc("Some Paper.pdf"));

    // A missing file is reported with its full path; with no current entry the attach is refused
    // and only towers.pdf stays stored.
    app.dialogDone("attach", dir / "absent.pdf");
    EXPECT_EQ(app.status, "cannot read " + (dir / "absent.pdf"));
    app.cursor = app.visible.size();
    app.dialogDone("attach", dir / "Some Paper.pdf");
    EXPECT_EQ(app.status, "select an entry first");
    EXPECT_EQ(app.shelf.docs.size(), 1u);
}

// Detach takes the most recently attached paper, b.pdf, and its stored bytes; undo restores both.
TEST_F(FileActions, DetachRemovesTheLastPaper) {
    app.shelf.attach("lee2021", "a.pdf", "A");
    app.shelf.attach("lee2021", "b.pdf", "B");
    app.selectKey("lee2021");
    app.detachPaper();
    EXPECT_EQ(app.status, "detached b.pdf");
    EXPECT_EQ(app.shelf.find("lee2021")->docs, std::vector<std::string>{"a.pdf"});
    EXPECT_FALSE(app.shelf.doc("b.pdf"));
    app.doUndo();
    ASSERT_TRUE(app.shelf.doc("b.pdf"));
    EXPECT_EQ(app.shelf.doc("b.pdf")->data, "B");

    // An entry without papers and no entry at all give the same message.
    app.selectKey("smith2020");
    app.detachPaper();
    EXPECT_EQ(app.status, "no paper on this entry");
    app.cursor = app.visible.size();
    app.detachPaper();
    EXPECT_EQ(app.status, "no paper on this entry");
}

// The "../" part of the stored name is dropped: the paper lands as escape.pdf inside the new
// papers folder and nothing appears beside it.
TEST_F(FileActions, ExtractWritesPlainNamesInsideTheFolder) {
    // A shelf file from elsewhere may carry member names with folders in them.
    app.shelf.docs.push_back({"../escape.pdf", "out"});
    app.shelf.find("lee2021")->docs.push_back("../escape.pdf");

    app.dialogDone("extract", dir / "papers");
    EXPECT_EQ(app.status, "2 papers written to " + (dir / "papers"));
    EXPECT_EQ(testutil::readFile(dir / "papers/towers.pdf"), "%PDF-1.4 towers");
    EXPECT_EQ(testutil::readFile(dir / "papers/escape.pdf"), "out");
    EXPECT_FALSE(testutil::fileExists(dir / "escape.pdf"));

    // A folder holding a paper's name is left alone; the paper takes the
    // next free name.
    ASSERT_EQ(::mkdir((dir / "busy").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "busy/towers.pdf").c_str(), 0755), 0);
    app.dialogDone("extract", dir / "busy");
    EXPECT_EQ(app.status, "2 papers written to " + (dir / "busy") + " -- 1 under another name");
    EXPECT_EQ(testutil::readFile(dir / "busy/towers (2).pdf"), "%PDF-1.4 towers");

    // A regular file where the folder should be makes both papers fail.
    testutil::writeFile(dir / "plain", "not a folder");
    app.dialogDone("extract", dir / "plain");
    EXPECT_EQ(app.status, "0 papers written to " + (dir / "plain") + " -- 2 could not be written");

    App empty;
    empty.dialogDone("extract", dir / "none");
    EXPECT_EQ(empty.status, "no papers on this shelf");
}

// An empty answer cancels every kind of dialog: no status, no change to the shelf or undo stack,
// and no shelf path is set.
TEST_F(FileActions, CancelledDialogsChangeNothing) {
    const std::string before = app.shelf.serialize();
    for (const char* kind : {"open", "save", "import", "export", "exportsel", "pdf", "attach", "extract"}) {
        app.dialogDone(kind, "");
        EXPECT_EQ(app.status, "") << kind;
    }
    EXPECT_EQ(app.shelf.serialize(), before);
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_TRUE(app.shelfPath.empty());
}

// Each dialog kind maps to its command word; "exportsel" becomes "export selection". The command
// line opens with the working folder filled in, the caret at the end, and the search losing focus.
TEST_F(FileActions, WithoutADialogTheCommandLineAsksForThePath) {
    const std::pair<const char*, std::string> cases[] = {
        {"open", "open "},     {"save", "save "}, {"import", "import "}, {"export", "export "},
        {"exportsel", "export selection "}, {"pdf", "pdf "}, {"attach", "attach "}, {"extract", "extract "},
    };
    for (const auto& [kind, command] : cases) {
        app.cmdOpen = false;
        app.searchFocus = true;
        app.askForFile(kind);
        EXPECT_TRUE(app.cmdOpen) << kind;
        EXPECT_FALSE(app.searchFocus);
        EXPECT_EQ(app.cmdText, command + cwdFolder());
        EXPECT_EQ(app.cmdCaret, app.cmdText.size());
    }
    EXPECT_EQ(app.status, "");

    // What the user completes there runs as the dialog's answer would.
    app.marks = {"smith2020"};
    // fileCommand takes the command word and the rest; a leading "selection " picks the selection
    // export. An unknown word such as "tag" returns false.
    EXPECT_TRUE(app.fileCommand("export", "selection " + (dir / "picked.bib")));
    EXPECT_EQ(keysIn(testutil::readFile(dir / "picked.bib")), std::vector<std::string>{"smith2020"});
    app.marks.clear();
    testutil::writeFile(dir / "new.pdf", "N");
    app.selectKey("lee2021");
    EXPECT_TRUE(app.fileCommand("attach", dir / "new.pdf"));
    EXPECT_EQ(app.status, "attached new.pdf");
    EXPECT_TRUE(app.fileCommand("extract", dir / "out"));
    EXPECT_EQ(app.status, "2 papers written to " + (dir / "out"));
    EXPECT_FALSE(app.fileCommand("tag", "x"));
}

// One match completes the whole name with the caret at the end.
TEST_F(FileActions, TabCompletesTheCommandsPath) {
    testutil::writeFile(dir / "input.bib", "");
    testutil::writeFile(dir / "inbox.bib", "");
    app.cmdText = "import " + dir.path() + "/inp";
    app.completePath();
    EXPECT_EQ(app.cmdText, "import " + (dir / "input.bib"));
    EXPECT_EQ(app.cmdCaret, app.cmdText.size());

    app.cmdText = "export selection " + dir.path() + "/inb";
    app.completePath();
    EXPECT_EQ(app.cmdText, "export selection " + (dir / "inbox.bib"));

    // "in" matches two files, so the text stays as it is and the candidates are listed, sorted and
    // two spaces apart, in the status.
    app.cmdText = "import " + dir.path() + "/in";
    app.completePath();
    EXPECT_EQ(app.cmdText, "import " + dir.path() + "/in");
    EXPECT_EQ(app.status, "inbox.bib  input.bib");

    // A command that takes no path is not completed.
    app.cmdText = "tag " + dir.path() + "/inp";
    app.completePath();
    EXPECT_EQ(app.cmdText, "tag " + dir.path() + "/inp");
}

// The dialog's answer comes back as an SDL event, so the event subsystem must be up before each
// test and shut down after it.
class DialogAnswers : public FileActions {
protected:
    void SetUp() override {
        FileActions::SetUp();
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    // Runs a fake dialog program and hands its answer to the App.
    void answerWith(const std::string& scriptBody, const std::string& kind) {
        // Polls in 100 ms slices for up to 10 s and returns once onDialogEvent accepts an event;
        // any other event is dropped.
        writeScript(dir / "dialog", scriptBody);
        ASSERT_TRUE(dialogs::start({dir / "dialog"}, kind));
        SDL_Event event;
        const Uint64 until = SDL_GetTicks64() + 10000;
        while (SDL_GetTicks64() < until) {
            if (SDL_WaitEventTimeout(&event, 100) && app.onDialogEvent(event)) return;
        }
        FAIL() << "no dialog answer";
    }
};

// A printed path makes the export run with that answer from the event loop.
TEST_F(DialogAnswers, TheAnswerRunsOnTheMainThread) {
    answerWith("echo '" + (dir / "via dialog.bib") + "'\n", "export");
    EXPECT_EQ(app.status, "wrote 3 to via dialog.bib");
    EXPECT_TRUE(testutil::fileExists(dir / "via dialog.bib"));

    app.status.clear();
    // Exit status 1 is a cancel: no status and no command line.
    answerWith("exit 1\n", "import");
    EXPECT_EQ(app.status, "");
    EXPECT_FALSE(app.cmdOpen);

    // Exit status 3 falls back to the command line, filled as askForFile does.
    answerWith("exit 3\n", "pdf");  // the program could not show a dialog
    EXPECT_TRUE(app.cmdOpen);
    EXPECT_EQ(app.cmdText, "pdf " + cwdFolder());

    SDL_Event other{};
    other.type = SDL_KEYDOWN;
    EXPECT_FALSE(app.onDialogEvent(other));
}

// Puts a fake xdg-open first on PATH; SDL_OpenURL runs it without waiting.
class OpenInViewer : public FileActions {
protected:
    std::string oldPath;

    void SetUp() override {
        FileActions::SetUp();
        ASSERT_EQ(::mkdir((dir / "bin").c_str(), 0755), 0);
        writeScript(dir / "bin/xdg-open", "printf '%s\\n' \"$1\" >> '" + (dir / "opened") + "'\n");
        // With no PATH set the prefix becomes "bin:" followed by nothing.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir / "bin:" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    // The links opened so far, waiting a little for the last to arrive.
    std::vector<std::string> opened(std::size_t expected) {
        std::vector<std::string> lines;
        const Uint64 until = SDL_GetTicks64() + 5000;
        do {
            lines.clear();
            std::string text = testutil::readFile(dir / "opened");
            for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
                lines.push_back(text.substr(at, nl - at));
            if (lines.size() >= expected) break;
            SDL_Delay(20);
        } while (SDL_GetTicks64() < until);
        return lines;
    }
};

// The paper is copied to prefDir + "open/" + its name, and the viewer gets a file link in which
// the space of "prefs dir" is percent-encoded.
TEST_F(OpenInViewer, PaperIsWrittenToTheCacheAndOpenedByLink) {
    app.openDoc("jones2019");
    EXPECT_EQ(app.status, "opened towers.pdf");
    const std::string cached = app.prefDir + "open/towers.pdf";
    EXPECT_EQ(testutil::readFile(cached), "%PDF-1.4 towers");
    EXPECT_EQ(opened(1), std::vector<std::string>{dialogs::fileUrl(cached)});
    EXPECT_NE(dialogs::fileUrl(cached).find("/prefs%20dir/open/towers.pdf"), std::string::npos);

    // Opening again rewrites the copy under the same name.
    app.shelf.docs[0].data = "%PDF-1.4 changed";
    app.openDoc("jones2019");
    EXPECT_EQ(testutil::readFile(cached), "%PDF-1.4 changed");
    EXPECT_EQ(opened(2).size(), 2u);
}

// ghost.pdf is listed on the entry but not stored, which reads as missing from the file; an
// unknown or empty key reads as no paper.
TEST_F(OpenInViewer, PaperProblemsAreReported) {
    app.shelf.find("lee2021")->docs.push_back("ghost.pdf");
    const std::pair<const char*, const char*> cases[] = {
        {"smith2020", "no paper attached -- ctrl D to attach one"},
        {"nobody", "no paper attached -- ctrl D to attach one"},
        {"", "no paper attached -- ctrl D to attach one"},
        {"lee2021", "that paper is missing from the file"},
    };
    for (const auto& [key, message] : cases) {
        app.openDoc(key);
        EXPECT_EQ(app.status, message) << key;
    }

    // prefDir now points inside a regular file, so the cache folder cannot be made and no viewer
    // is called.
    testutil::writeFile(dir / "blocker", "a file where the folder should be");
    app.prefDir = dir / "blocker/";
    app.openDoc("jones2019");
    EXPECT_EQ(app.status, "cannot write to the cache");
    EXPECT_TRUE(opened(0).empty());
}

TEST_F(OpenInViewer, NothingToOpenWithIsReportedWithThePapersPlace) {
    // xdg-open exits 3 when no program takes the link; without xdg-open at
    // all nothing can start.
    const std::string cached = app.prefDir + "open/towers.pdf";
    const std::string link = "https://doi.org/10.1000/xyz";
    app.shelf.find("jones2019")->set("doi", "10.1000/xyz");
    app.selectKey("jones2019");
    writeScript(dir / "bin/xdg-open", "exit 3\n");
    // dir/bin holds an xdg-open that exits 3; dir/empty does not exist, so no xdg-open can be
    // found. Both must give the same messages, and the cached copy is still written.
    for (const std::string& path : {dir / "bin", dir / "empty"}) {
        SCOPED_TRACE(path);
        setenv("PATH", path.c_str(), 1);
        app.openDoc("jones2019");
        EXPECT_EQ(app.status, "no program opened towers.pdf: it is at " + cached);
        EXPECT_EQ(testutil::readFile(cached), "%PDF-1.4 towers");
        app.openLink();
        EXPECT_EQ(app.status, "no program opened " + link);
    }
}

TEST_F(OpenInViewer, OnlyHttpLinksAreOpened) {
    const std::string ftp = "ftp://files.example.org/pub/papers/very/long/path/paper.pdf";
    struct Case {
        std::string doi, url, status;
    };
    const Case cases[] = {
        {"10.1000/a#b <c>", "", "opened https://doi.org/10.1000/a%23b%20%3Cc%3E"},
        {"10.1000/xyz", ftp, "opened https://doi.org/10.1000/xyz"},
        // A DOI stored as a link, or with its "doi:" label, is linked once.
        {"http://dx.doi.org/10.1000/xyz", "", "opened https://doi.org/10.1000/xyz"},
        {"doi:10.1000/xyz", "", "opened https://doi.org/10.1000/xyz"},
        {"", "https://example.org/paper?id=1", "opened https://example.org/paper?id=1"},
        {"", ftp, "refusing to open " + ftp.substr(0, 40) + " -- only http links"},
        {"", "file:///etc/passwd", "refusing to open file:///etc/passwd -- only http links"},
        {"", "HTTP://example.org", "refusing to open HTTP://example.org -- only http links"},
        {"", "", "no doi or url on this entry"},
    };
    app.selectKey("smith2020");
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        Entry* e = app.shelf.find("smith2020");
        e->set("doi", c.doi);
        e->set("url", c.url);
        app.openLink();
        EXPECT_EQ(app.status, c.status);
        // rfind at position 0 is a starts-with test; substr(7) drops "opened ".
        if (c.status.rfind("opened ", 0) == 0) {
            expected.push_back(c.status.substr(7));
            // Waiting for each line before the next open keeps the recorded order fixed.
            opened(expected.size());  // each viewer runs on its own; keep them in order
        }
    }
    EXPECT_EQ(opened(expected.size()), expected);

    app.status.clear();
    // With no current entry, openLink sets no status.
    app.cursor = app.visible.size();
    app.openLink();
    EXPECT_EQ(app.status, "");
}

// The "ml" tag leaves smith2020 and lee2021 visible; the printout must hold only those, with the
// filter named in the count line.
TEST_F(FileActions, PrintsTheVisibleListWithItsFilters) {
    if (findSystemFont(false).empty()) GTEST_SKIP() << "no system font to print with";
    app.shelf.find("smith2020")->tags = {"ml"};
    app.shelf.find("lee2021")->tags = {"ml"};
    app.query.tags = {"ml"};
    app.refilter();
    app.exportPdf(dir / "list.pdf");
    EXPECT_EQ(app.status, "printed 2 to list.pdf");
    EXPECT_EQ(testutil::readFile(dir / "list.pdf").substr(0, 5), "%PDF-");
    if (testutil::haveTool("pdftotext")) {
        const auto text = testutil::run({"pdftotext", dir / "list.pdf", "-"}).out;
        EXPECT_NE(text.find("Bibliography"), std::string::npos) << text;
        EXPECT_NE(text.find("2 references, ml"), std::string::npos) << text;
        EXPECT_NE(text.find("Stacks of papers"), std::string::npos) << text;
        EXPECT_EQ(text.find("Paper towers"), std::string::npos) << text;
    }

    // A missing folder gives some failure status; its wording is not fixed here.
    app.exportPdf(dir / "no/such/folder/list.pdf");
    EXPECT_NE(app.status.rfind("printed", 0), 0u);
    EXPECT_FALSE(app.status.empty());
}

// Long printing shows how far it is, takes the window's events while it
// works, and stops on Escape without leaving a file; a quit asked for
// meanwhile is handed back to the main loop.
TEST_F(FileActions, LongPrintingShowsProgressAndStopsOnEscape) {
    // 2003 entries (three plus 2000) keep printing busy long enough, and progressAfterMs 0 shows
    // progress from the start.
    if (findSystemFont(false).empty()) GTEST_SKIP() << "no system font to print with";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    for (int i = 0; i < 2000; ++i)
        add(("k" + std::to_string(i)).c_str(), "A title long enough to wrap now and then", "Doe, Jo");
    app.refilter();
    app.progressAfterMs = 0;  // show it at once

    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    // The Escape is queued before the call, so printing finds it among the events it reads while
    // it works; neither the PDF nor any file with "stopped" in its name may remain.
    ASSERT_EQ(SDL_PushEvent(&escape), 1);
    app.exportPdf(dir / "stopped.pdf");
    EXPECT_EQ(app.status, "printing stopped, nothing written");
    EXPECT_FALSE(std::filesystem::exists(dir / "stopped.pdf"));
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(f.path().string().find("stopped"), std::string::npos) << f.path();

    // A queued quit does not stop printing: the whole list is printed and the quit is put back, so
    // the next poll returns it.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    app.exportPdf(dir / "whole.pdf");
    EXPECT_EQ(app.status, "printed 2003 to whole.pdf");
    EXPECT_EQ(testutil::readFile(dir / "whole.pdf").substr(0, 5), "%PDF-");
    SDL_Event back{};
    EXPECT_EQ(SDL_PollEvent(&back), 1);
    EXPECT_EQ(back.type, SDL_QUIT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Escape stops a long export in every format before anything is written:
// a file already at the path keeps its bytes. Without Escape the same
// export replaces it.
TEST_F(FileActions, LongExportStopsOnEscapeAndKeepsTheOldFile) {
    // 5003 entries per export; the format follows the suffix, and each run first leaves a file at
    // the path.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    for (int i = 0; i < 5000; ++i) add(("k" + std::to_string(i)).c_str(), "A title", "Doe, Jo");
    app.refilter();
    app.progressAfterMs = 0;
    for (const char* name : {"out.bib", "out.json", "out.ris", "out.zeshelf"}) {
        SCOPED_TRACE(name);
        const auto path = dir / name;
        testutil::writeFile(path, "old bytes");
        SDL_Event escape{};
        escape.type = SDL_KEYDOWN;
        escape.key.keysym.sym = SDLK_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&escape), 1);
        app.exportBib(path, false);
        EXPECT_EQ(app.status, "export stopped, nothing written");
        EXPECT_EQ(testutil::readFile(path), "old bytes");

        // Without Escape the same export replaces the old bytes; more than 100000 bytes means all
        // 5000 added entries were written.
        app.exportBib(path, false);
        EXPECT_EQ(app.status, "wrote 5003 to " + std::string(name));
        EXPECT_GT(testutil::readFile(path).size(), 5000u * 20);
    }
    // No ".tmp" file may be left by a stopped or a finished export.
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << f.path();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Escape stops a long import while it reads, in every format (a shelf is
// read to its end first): nothing is added and no step is recorded; the
// same import without Escape adds everything.
TEST_F(FileActions, LongImportStopsOnEscapeAndAddsNothing) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Each format holds 5000 records with keys prefixed by the format, so every full import adds
    // 5000 new entries; the RIS lines end in CRLF.
    std::string bib, json = "[", ris;
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        bib += "@article{bib" + n + ", title = {Imported " + n + "}}\n";
        json += std::string(i ? "," : "") + "{\"id\": \"json" + n + "\", \"type\": \"article-journal\", " +
                "\"title\": \"Imported " + n + "\"}\n";
        ris += "TY  - JOUR\r\nID  - ris" + n + "\r\nTI  - Imported " + n + "\r\nER  - \r\n";
    }
    json += "]";
    Shelf many;
    for (int i = 0; i < 5000; ++i) {
        Entry e;
        e.key = "shelf" + std::to_string(i);
        e.set("title", "Imported " + std::to_string(i));
        many.add(std::move(e));
    }
    std::string err;
    ASSERT_TRUE(many.save(dir / "many.zeshelf", err)) << err;
    const std::string shelfBytes = testutil::readFile(dir / "many.zeshelf");
    const std::pair<const char*, const std::string*> files[] = {
        {"many.bib", &bib}, {"many.json", &json}, {"many.ris", &ris}, {"many.zeshelf", &shelfBytes}};
    app.progressAfterMs = 0;
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        const auto path = dir / name;
        testutil::writeFile(path, *text);
        // The count is taken and the undo stack cleared for each format, since every full import
        // grows the shelf.
        const std::size_t before = app.shelf.entries.size();
        app.undoStack.clear();

        SDL_Event escape{};
        escape.type = SDL_KEYDOWN;
        escape.key.keysym.sym = SDLK_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&escape), 1);
        app.importBib(path);
        EXPECT_EQ(app.status, "import stopped, nothing added");
        EXPECT_EQ(app.shelf.entries.size(), before);
        EXPECT_TRUE(app.undoStack.empty());

        app.importBib(path);
        EXPECT_EQ(app.status, "5000 added");
        EXPECT_EQ(app.shelf.entries.size(), before + 5000);
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// The percentage is done over total with the fraction dropped (1 of 3 gives 33%); a total of zero
// reads as 100%, and the flag adds the Escape hint.
TEST(ProgressText, NamesTheWorkAndHowFarItIs) {
    EXPECT_EQ(Progress::text("printing", 1, 3, true), "printing 33% -- esc to stop");
    EXPECT_EQ(Progress::text("saving", 3, 3, false), "saving 100%");
    EXPECT_EQ(Progress::text("saving", 0, 0, false), "saving 100%");
}

}  // namespace
}  // namespace zemlo
