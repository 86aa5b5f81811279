// Opening and saving shelves in the window's state: real shelf files in a
// temporary folder, the status messages word for word, what an open resets
// and what a failed open or save leaves alone, and the question before
// unsaved changes are thrown away when no one can be asked.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

using testutil::TempDir;

std::string addEntry(Shelf& shelf, const char* key, const char* title) {
    Entry e;
    e.key = key;
    e.set("title", title);
    return shelf.add(std::move(e));
}

// Writes a shelf file with three entries (one with a paper) and no title.
std::string writeShelfFile(const TempDir& dir, const std::string& name) {
    Shelf s;
    addEntry(s, "one", "First");
    addEntry(s, "two", "Second");
    addEntry(s, "three", "Third");
    s.attach("two", "two.pdf", std::string(3000, 'x'));
    const std::string path = dir / name;
    std::string error;
    EXPECT_TRUE(s.save(path, error)) << error;
    return path;
}

// A step of the history holding nothing but its label.
App::Step stepLabelled(const char* label) {
    App::Step s;
    s.label = label;
    return s;
}

TEST(ShelfOpen, ReplacesTheShelfAndResetsWhatDependsOnIt) {
    TempDir dir;
    const std::string path = writeShelfFile(dir, "papers.v2.zeshelf");

    App app;
    addEntry(app.shelf, "old", "Old entry");
    app.marks = {"old"};
    app.undoStack.push_back(stepLabelled("tag"));
    app.redoStack.push_back(stepLabelled("tag"));
    app.search = "old";
    app.searchCaret = 3;
    app.query.unreadOnly = true;
    app.query.tags = {"x"};
    app.sort = Sort::Year;
    app.reverse = false;
    app.scroll = 5;
    app.refilter();

    app.doOpen(path);
    EXPECT_EQ(app.status, "opened papers.v2.zeshelf -- 3 references");
    EXPECT_EQ(app.shelfPath, path);
    EXPECT_EQ(app.shelf.entries.size(), 3u);
    EXPECT_EQ(app.shelf.find("old"), nullptr);
    ASSERT_NE(app.shelf.find("two"), nullptr);
    ASSERT_NE(app.shelf.doc("two.pdf"), nullptr);
    EXPECT_EQ(app.shelf.doc("two.pdf")->data.size(), 3000u);
    // An untitled shelf is named after its file and still counts as clean.
    EXPECT_EQ(app.shelf.title, "papers.v2");
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_TRUE(app.marks.empty());
    EXPECT_TRUE(app.undoStack.empty());
    EXPECT_TRUE(app.redoStack.empty());
    EXPECT_EQ(app.search, "");
    EXPECT_EQ(app.searchCaret, 0u);
    EXPECT_EQ(app.query.text, "");
    EXPECT_FALSE(app.query.unreadOnly);
    EXPECT_TRUE(app.query.tags.empty());
    EXPECT_EQ(app.sort, Sort::Year);
    EXPECT_FALSE(app.reverse);
    EXPECT_FLOAT_EQ(app.scroll, 0.0f);
    EXPECT_EQ(app.visible.size(), 3u);
    EXPECT_EQ(app.sideRows.at(0).count, 3);
    EXPECT_EQ(app.sideRows.at(2).count, 2);  // no paper
}

TEST(ShelfOpen, KeepsAStoredTitle) {
    TempDir dir;
    Shelf s;
    s.title = "Reading for the thesis";
    addEntry(s, "one", "First");
    std::string error;
    ASSERT_TRUE(s.save(dir / "t.zeshelf", error)) << error;

    App app;
    app.doOpen(dir / "t.zeshelf");
    EXPECT_EQ(app.shelf.title, "Reading for the thesis");
    EXPECT_EQ(app.status, "opened t.zeshelf -- 1 reference");
}

TEST(ShelfOpen, DropsAStepOrEditLeftOpenOnTheOldShelf) {
    TempDir dir;
    const std::string path = writeShelfFile(dir, "s.zeshelf");
    App app;
    app.beginStep(false);
    app.pendingDocs = {Doc{"a.pdf", "x"}};
    app.editing = true;
    app.doOpen(path);
    EXPECT_FALSE(app.stepOpen);
    EXPECT_FALSE(app.shelf.recording());
    EXPECT_TRUE(app.pendingDocs.empty());
    EXPECT_FALSE(app.editing);
}

TEST(ShelfOpen, AFileThatIsNoShelfChangesNothingButTheStatus) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
    };
    testutil::writeFile(dir / "notes.txt", "just some text, not a zip archive\n");
    const std::vector<Case> cases = {
        {"not a zip", dir / "notes.txt"},
        {"missing", dir / "absent.zeshelf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app;
        addEntry(app.shelf, "kept", "Kept");
        app.shelfPath = "/somewhere/kept.zeshelf";
        app.undoStack.push_back(stepLabelled("add"));
        app.marks = {"kept"};
        app.search = "kep";
        app.refilter();

        app.doOpen(c.path);
        Shelf probe;
        std::string expected;
        ASSERT_FALSE(probe.load(c.path, expected));
        EXPECT_EQ(app.status, expected);
        EXPECT_FALSE(app.status.empty());
        EXPECT_EQ(app.shelfPath, "/somewhere/kept.zeshelf");
        EXPECT_NE(app.shelf.find("kept"), nullptr);
        EXPECT_TRUE(app.shelf.dirty);
        EXPECT_EQ(app.undoStack.size(), 1u);
        EXPECT_EQ(app.marks, std::vector<std::string>{"kept"});
        EXPECT_EQ(app.search, "kep");
    }
}

// A long open shows how far it is on the status line and keeps drawing
// the shelf that is open until the new one has loaded; a quick one shows
// nothing but its result.
TEST(ShelfOpen, ALongOpenShowsHowFarItIs) {
    TempDir dir;
    Shelf big;
    for (int i = 0; i < 5000; ++i) addEntry(big, ("k" + std::to_string(i)).c_str(), "A title");
    const std::string path = dir / "big.zeshelf";
    std::string error;
    ASSERT_TRUE(big.save(path, error)) << error;

    for (const bool slow : {true, false}) {
        SCOPED_TRACE(slow ? "slow" : "quick");
        App app;
        addEntry(app.shelf, "old", "Old entry");
        sdl::Surface surface(SDL_CreateRGBSurfaceWithFormat(0, 300, 200, 32, SDL_PIXELFORMAT_RGBA32));
        ASSERT_TRUE(surface);
        app.renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        ASSERT_TRUE(app.renderer);
        std::vector<std::string> drawn;
        app.redraw = [&](App& a) {
            EXPECT_EQ(a.shelf.entries.size(), 1u);
            drawn.push_back(a.status);
        };
        app.progressAfterMs = slow ? 0 : 1000000;
        app.doOpen(path);
        EXPECT_EQ(app.status, "opened big.zeshelf -- 5000 references");
        if (!slow) {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        ASSERT_FALSE(drawn.empty());
        int last = -1;
        for (const std::string& status : drawn) {
            ASSERT_TRUE(status.starts_with("opening big.zeshelf ") && status.ends_with("%")) << status;
            const int percent = std::stoi(status.substr(20));
            EXPECT_GE(percent, last);
            EXPECT_LE(percent, 100);
            last = percent;
        }
    }
}

TEST(ShelfSave, UntitledShelfTakesTheFileNameAndReportsThePapers) {
    TempDir dir;
    App app;
    addEntry(app.shelf, "one", "First");
    const std::string path = dir / "reading-list.zeshelf";
    app.doSave(path);
    EXPECT_EQ(app.status, "saved reading-list.zeshelf, 0 KB of papers");
    EXPECT_EQ(app.shelf.title, "reading-list");
    EXPECT_EQ(app.shelfPath, path);
    EXPECT_FALSE(app.shelf.dirty);

    // What was written opens again with the same contents.
    App again;
    again.doOpen(path);
    EXPECT_EQ(again.status, "opened reading-list.zeshelf -- 1 reference");
    EXPECT_EQ(again.shelf.title, "reading-list");
    ASSERT_NE(again.shelf.find("one"), nullptr);
    EXPECT_EQ(again.shelf.find("one")->title(), "First");

    if (testutil::haveTool("unzip")) {
        const auto listing = testutil::run({"unzip", "-t", path});
        EXPECT_EQ(listing.code, 0) << listing.out << listing.err;
    }
}

TEST(ShelfSave, ReportsThePaperBytesAndAddsNoExtension) {
    TempDir dir;
    App app;
    app.shelf.title = "Mine";
    addEntry(app.shelf, "one", "First");
    app.shelf.attach("one", "a.pdf", std::string(3 * 1024 * 1024 / 2, 'p'));
    const std::string path = dir / "backup";
    app.doSave(path);
    EXPECT_EQ(app.status, "saved backup, 1.5 MB of papers");
    EXPECT_EQ(app.shelf.title, "Mine");
    EXPECT_TRUE(testutil::fileExists(path));
    EXPECT_FALSE(testutil::fileExists(path + ".zeshelf"));
    // The papers are still in memory after the write.
    EXPECT_EQ(app.shelf.doc("a.pdf")->data.size(), 3u * 1024 * 1024 / 2);
}

TEST(ShelfSave, AFailedSaveKeepsTheOldFileThePathAndTheChanges) {
    TempDir dir;
    // The name is allowed, but the temporary file written beside it is too
    // long a name, so the write fails after the old file exists.
    const std::string path = dir / (std::string(240, 'n') + ".zeshelf");
    testutil::writeFile(path, "old contents");

    App app;
    app.shelfPath = dir / "before.zeshelf";
    addEntry(app.shelf, "one", "First");
    ASSERT_TRUE(app.shelf.dirty);
    app.doSave(path);

    Shelf probe;
    std::string expected;
    ASSERT_FALSE(probe.save(path, expected));
    EXPECT_EQ(app.status, expected);
    EXPECT_FALSE(app.status.empty());
    EXPECT_EQ(testutil::readFile(path), "old contents");
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_EQ(app.shelfPath, dir / "before.zeshelf");
    // The file-name title is given even though the save failed.
    EXPECT_EQ(app.shelf.title, std::string(240, 'n'));
}

TEST(ConfirmDiscard, CleanShelfNeedsNoQuestion) {
    App app;
    EXPECT_TRUE(app.confirmDiscard());
    addEntry(app.shelf, "one", "First");
    app.shelf.dirty = false;
    EXPECT_TRUE(app.confirmDiscard());
}

TEST(ConfirmDiscard, UnsavedChangesAreKeptWhenNobodyCanBeAsked) {
    App app;
    addEntry(app.shelf, "one", "First");
    ASSERT_TRUE(app.shelf.dirty);
    EXPECT_FALSE(app.confirmDiscard());  // no video at all

    // A headless video driver cannot show the box either.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_FALSE(app.confirmDiscard());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_NE(app.shelf.find("one"), nullptr);
}

}  // namespace
}  // namespace zemlo
