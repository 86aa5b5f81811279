// The window and other writers of its shelf file: the window holds a shelf
// with changes not yet saved while command-line jobs, a second window or a
// plain copy write the same file. Whatever each wrote must be in the file
// after the window saves, and the window's list must show it after the
// window notices the file changed. The window is an App driven in-process;
// the other writers are the real program and real tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "app/app.h"
#include "base/files.h"
#include "support/testutil.h"

extern char** environ;

namespace zemlo {
namespace {

namespace fs = std::filesystem;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

const std::string kPaperTwo(3000, 'x');

std::string pdfBytes(const std::string& tag) { return "%PDF-1.4\n% " + tag + "\n%%EOF\n"; }

void addEntry(Shelf& shelf, const std::string& key, const std::string& title) {
    Entry e;
    e.key = key;
    e.set("title", title);
    e.added = "2024-01-01";
    shelf.add(std::move(e));
}

// A shelf file with "one" and "two", "two" with a paper.
std::string writeShelf(const TempDir& dir, const std::string& name) {
    Shelf s;
    addEntry(s, "one", "First");
    addEntry(s, "two", "Second");
    s.attach("two", "two.pdf", kPaperTwo);
    s.title = "shared";
    const std::string path = dir / name;
    std::string err;
    EXPECT_TRUE(s.save(path, err)) << err;
    return path;
}

Shelf loadShelf(const std::string& path) {
    Shelf s;
    std::string err;
    EXPECT_TRUE(s.load(path, err)) << err;
    return s;
}

bool hasTag(const Shelf& shelf, const std::string& key, const std::string& tag) {
    const Entry* e = shelf.find(key);
    return e && std::find(e->tags.begin(), e->tags.end(), tag) != e->tags.end();
}

// One command-line job on the shelf, which must succeed.
void job(const std::vector<std::string>& args) {
    const testutil::RunResult r = runZemlo(args);
    ASSERT_EQ(r.code, 0) << r.err;
}

// The window's main loop looking at its file: twice, far enough apart for a
// change seen at the first look to be taken in at the second. Whether
// either look had something to show.
bool notice(App& app) {
    static uint64_t now = 100000;
    now += 5000;
    const bool first = app.checkShelfFile(now);
    now += 5000;
    return app.checkShelfFile(now) || first;
}

void tagCurrent(App& app, const std::string& key, const std::string& tag) {
    app.selectKey(key);
    ASSERT_EQ(app.currentKey(), key);
    app.addTag(tag);
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(ShelfWatch, SaveKeepsWhatJobsWroteWhileATagWasUnsaved) {
    TempDir dir;
    const std::string path = writeShelf(dir, "c.zeshelf");
    App app;
    app.doOpen(path);
    tagCurrent(app, "one", "urgent");
    ASSERT_TRUE(app.shelf.dirty);

    writeFile(dir / "p.bib", "@article{imported, title={Imported Paper}, year={2021}}\n");
    job({"--import", dir / "p.bib", path});
    writeFile(dir / "scan.pdf", pdfBytes("scan"));
    job({"--add", path, dir / "scan.pdf"});

    app.doSave(path);
    EXPECT_TRUE(startsWith(app.status, "saved c.zeshelf, ")) << app.status;
    EXPECT_NE(app.status.find(" -- merged 2 entries written by another program"), std::string::npos) << app.status;
    EXPECT_FALSE(app.shelf.dirty);
    // The file just written is what the next merge builds on, held under a
    // lease (a file of our own on a local disk can be leased).
    EXPECT_TRUE(app.shelfFile.base().leased());
    EXPECT_FALSE(app.shelfFile.base().broken());

    const Shelf file = loadShelf(path);
    EXPECT_EQ(file.entries.size(), 4u);
    EXPECT_TRUE(hasTag(file, "one", "urgent"));
    ASSERT_NE(file.find("imported"), nullptr);
    EXPECT_EQ(std::string(file.find("imported")->get("title")), "Imported Paper");
    ASSERT_NE(file.doc("scan.pdf"), nullptr);
    EXPECT_EQ(std::string(file.doc("scan.pdf")->data), pdfBytes("scan"));
    ASSERT_NE(file.doc("two.pdf"), nullptr);
    EXPECT_EQ(std::string(file.doc("two.pdf")->data), kPaperTwo);
    // The window shows what it wrote.
    EXPECT_NE(app.shelf.find("imported"), nullptr);
    EXPECT_NE(app.shelf.doc("scan.pdf"), nullptr);

    // Saving again with nothing new from outside merges nothing.
    tagCurrent(app, "two", "later");
    app.doSave(path);
    EXPECT_EQ(app.status, "saved c.zeshelf, " + humanBytes(app.shelf.docBytes()) + " of papers");
}

TEST(ShelfWatch, TwoWindowsOnOneShelfKeepBothSaves) {
    TempDir dir;
    const std::string path = writeShelf(dir, "c.zeshelf");
    App first, second;
    first.doOpen(path);
    second.doOpen(path);

    tagCurrent(first, "one", "from-first");
    first.doSave(path);
    ASSERT_TRUE(startsWith(first.status, "saved c.zeshelf")) << first.status;
    tagCurrent(second, "two", "from-second");
    second.doSave(path);
    EXPECT_NE(second.status.find(" -- merged 1 entry written by another program"), std::string::npos)
        << second.status;

    Shelf file = loadShelf(path);
    EXPECT_TRUE(hasTag(file, "one", "from-first"));
    EXPECT_TRUE(hasTag(file, "two", "from-second"));

    // Both change one field: the window saving last wins, the other value is
    // kept in the entry's note and the save says so.
    first.selectKey("one");
    first.exCommand("set title Title from first");
    second.selectKey("one");
    second.exCommand("set title Title from second");
    EXPECT_TRUE(notice(first));  // takes in the second window's tag
    EXPECT_TRUE(hasTag(first.shelf, "two", "from-second"));
    first.doSave(path);
    second.doSave(path);
    EXPECT_NE(second.status.find("merged 1 entry written by another program, 1 with a conflict"), std::string::npos)
        << second.status;
    file = loadShelf(path);
    EXPECT_EQ(std::string(file.find("one")->get("title")), "Title from second");
    EXPECT_NE(file.find("one")->note.find("Title from first"), std::string::npos) << file.find("one")->note;
    EXPECT_TRUE(hasTag(file, "one", "from-first"));
    EXPECT_TRUE(hasTag(file, "two", "from-second"));

    // The first window made the change the second saved: once it has taken
    // in the file it holds nothing the file lacks, so it is clean.
    ASSERT_TRUE(notice(first));
    tagCurrent(first, "two", "both");
    tagCurrent(second, "two", "both");
    second.doSave(path);
    ASSERT_TRUE(first.shelf.dirty);
    ASSERT_TRUE(notice(first));
    EXPECT_TRUE(hasTag(first.shelf, "two", "both"));
    EXPECT_FALSE(first.shelf.dirty);
}

TEST(ShelfWatch, CopyOverTheOpenShelfIsMergedNotOverwritten) {
    TempDir dir;
    const std::string path = writeShelf(dir, "open.zeshelf");
    // The newer shelf: "one" retitled, a new entry with a paper.
    Shelf newer = loadShelf(path);
    newer.find("one")->set("title", "First, revised");
    addEntry(newer, "newer", "Newer entry");
    newer.attach("newer", "newer.pdf", pdfBytes("newer"));
    std::string err;
    ASSERT_TRUE(newer.save(dir / "newer.zeshelf", err)) << err;

    App app;
    app.doOpen(path);
    tagCurrent(app, "two", "mine");
    // cp writes the open file in place.
    ASSERT_EQ(testutil::run({"cp", dir / "newer.zeshelf", path}).code, 0);

    app.doSave(path);
    EXPECT_NE(app.status.find(" -- merged 2 entries written by another program"), std::string::npos) << app.status;
    const Shelf file = loadShelf(path);
    EXPECT_EQ(std::string(file.find("one")->get("title")), "First, revised");
    EXPECT_TRUE(hasTag(file, "two", "mine"));
    ASSERT_NE(file.find("newer"), nullptr);
    ASSERT_NE(file.doc("newer.pdf"), nullptr);
    EXPECT_EQ(std::string(file.doc("newer.pdf")->data), pdfBytes("newer"));
    // The paper the window held from the file overwritten under it is whole.
    ASSERT_NE(file.doc("two.pdf"), nullptr);
    EXPECT_EQ(std::string(file.doc("two.pdf")->data), kPaperTwo);

    // A copy over the file the window wrote breaks its lease at once.
    Shelf newest = loadShelf(path);
    addEntry(newest, "newest", "Newest entry");
    ASSERT_TRUE(newest.save(dir / "newest.zeshelf", err)) << err;
    ASSERT_EQ(testutil::run({"cp", dir / "newest.zeshelf", path}).code, 0);
    EXPECT_TRUE(app.shelfFile.base().broken());
    ASSERT_TRUE(notice(app));
    EXPECT_EQ(app.status, "open.zeshelf changed on disk: merged 1 entry");
    EXPECT_NE(app.shelf.find("newest"), nullptr);
    EXPECT_FALSE(app.shelf.dirty);
}

TEST(ShelfWatch, TheListShowsAnotherWritersEntriesWithoutARestart) {
    TempDir dir;
    const std::string path = writeShelf(dir, "c.zeshelf");
    App app;
    app.doOpen(path);
    app.selectKey("one");
    EXPECT_FALSE(notice(app)) << "nothing changed: " << app.status;

    writeFile(dir / "p.bib", "@article{imported, title={Imported Paper}, year={2021}}\n");
    job({"--import", dir / "p.bib", path});
    ASSERT_TRUE(notice(app));
    EXPECT_EQ(app.status, "c.zeshelf changed on disk: merged 1 entry");
    ASSERT_NE(app.shelf.find("imported"), nullptr);
    EXPECT_EQ(app.currentKey(), "one");
    const std::size_t pos = app.shelf.indexOf("imported");
    EXPECT_NE(std::find(app.visible.begin(), app.visible.end(), pos), app.visible.end());
    EXPECT_FALSE(app.shelf.dirty) << "the window holds nothing the file lacks";

    // While a field is being edited the file waits.
    writeFile(dir / "e.bib", "@article{during, title={During an Edit}, year={2023}}\n");
    job({"--import", dir / "e.bib", path});
    app.beginEdit("title");
    ASSERT_TRUE(app.editing);
    EXPECT_FALSE(notice(app));
    EXPECT_EQ(app.shelf.find("during"), nullptr);
    app.editText = "First, edited";
    app.commitEdit();
    ASSERT_TRUE(notice(app));
    EXPECT_NE(app.shelf.find("during"), nullptr);
    EXPECT_EQ(std::string(app.shelf.find("one")->get("title")), "First, edited");
    app.doSave(path);

    // With a change of its own the shelf stays unsaved, and keeps the change.
    tagCurrent(app, "two", "mine");
    writeFile(dir / "q.bib", "@article{second, title={Second Import}, year={2022}}\n");
    job({"--import", dir / "q.bib", path});
    ASSERT_TRUE(notice(app));
    EXPECT_EQ(app.status, "c.zeshelf changed on disk: merged 1 entry");
    EXPECT_NE(app.shelf.find("second"), nullptr);
    EXPECT_TRUE(hasTag(app.shelf, "two", "mine"));
    EXPECT_TRUE(app.shelf.dirty);
    app.doSave(path);
    EXPECT_EQ(app.status, "saved c.zeshelf, " + humanBytes(app.shelf.docBytes()) + " of papers");
    const Shelf file = loadShelf(path);
    EXPECT_NE(file.find("second"), nullptr);
    EXPECT_TRUE(hasTag(file, "two", "mine"));

    // A file written in place with the same contents changes nothing.
    ASSERT_EQ(testutil::run({"cp", path, dir / "same.zeshelf"}).code, 0);
    ASSERT_EQ(testutil::run({"cp", dir / "same.zeshelf", path}).code, 0);
    ASSERT_TRUE(notice(app));
    EXPECT_EQ(app.status, "c.zeshelf changed on disk: merged 0 entries");
    EXPECT_FALSE(app.shelf.dirty);
}

TEST(ShelfWatch, AFileGoneOrDamagedIsSaidAndLeavesTheShelfAlone) {
    TempDir dir;
    const std::string path = writeShelf(dir, "c.zeshelf");
    ASSERT_EQ(testutil::run({"cp", path, dir / "copy.zeshelf"}).code, 0);
    App app;
    app.doOpen(path);
    ASSERT_EQ(app.shelf.entries.size(), 2u);

    fs::remove(path);
    ASSERT_TRUE(notice(app));
    EXPECT_EQ(app.status, "c.zeshelf is gone: the window keeps its shelf (save to write it again)");
    EXPECT_EQ(app.shelf.entries.size(), 2u);
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_FALSE(notice(app)) << "said once";

    writeFile(path, "not a shelf at all");
    ASSERT_TRUE(notice(app));
    EXPECT_TRUE(startsWith(app.status, "c.zeshelf changed on disk but cannot be read: ")) << app.status;
    EXPECT_EQ(app.shelf.entries.size(), 2u);
    EXPECT_FALSE(notice(app)) << "said once";
    // A save does not write over what it cannot read.
    app.doSave(path);
    EXPECT_TRUE(startsWith(app.status, "not saved: c.zeshelf changed on disk and cannot be read: ")) << app.status;
    EXPECT_EQ(testutil::readFile(path), "not a shelf at all");

    // Once the file is whole again it is taken in.
    ASSERT_EQ(testutil::run({"cp", dir / "copy.zeshelf", path}).code, 0);
    ASSERT_TRUE(notice(app));
    EXPECT_EQ(app.status, "c.zeshelf changed on disk: merged 0 entries");
    EXPECT_EQ(app.shelf.entries.size(), 2u);

    // A file removed and saved again is simply written.
    fs::remove(path);
    app.doSave(path);
    EXPECT_TRUE(startsWith(app.status, "saved c.zeshelf, ")) << app.status;
    EXPECT_EQ(loadShelf(path).entries.size(), 2u);
}

TEST(ShelfWatch, UndoTakesAMergeBackAsOneStep) {
    TempDir dir;
    const std::string path = writeShelf(dir, "c.zeshelf");
    App app;
    app.doOpen(path);
    tagCurrent(app, "one", "mine");

    writeFile(dir / "p.bib", "@article{imported, title={Imported Paper}, year={2021}}\n");
    job({"--import", dir / "p.bib", path});
    writeFile(dir / "scan.pdf", pdfBytes("scan"));
    job({"--add", path, dir / "scan.pdf"});
    ASSERT_TRUE(notice(app));
    ASSERT_NE(app.shelf.find("imported"), nullptr);
    ASSERT_NE(app.shelf.doc("scan.pdf"), nullptr);

    app.doUndo();
    EXPECT_EQ(app.status, "undid merge");
    EXPECT_EQ(app.shelf.find("imported"), nullptr);
    EXPECT_EQ(app.shelf.doc("scan.pdf"), nullptr);
    EXPECT_EQ(app.shelf.entries.size(), 2u);
    EXPECT_TRUE(hasTag(app.shelf, "one", "mine"));
    app.doUndo();
    EXPECT_EQ(app.status, "undid tag");
    EXPECT_FALSE(hasTag(app.shelf, "one", "mine"));
    app.doRedo();
    app.doRedo();
    EXPECT_EQ(app.status, "redid merge");
    EXPECT_TRUE(hasTag(app.shelf, "one", "mine"));
    ASSERT_NE(app.shelf.doc("scan.pdf"), nullptr);
    EXPECT_EQ(std::string(app.shelf.doc("scan.pdf")->data), pdfBytes("scan"));

    // A merge made by a save is one step too.
    writeFile(dir / "q.bib", "@article{second, title={Second Import}, year={2022}}\n");
    job({"--import", dir / "q.bib", path});
    tagCurrent(app, "two", "also");
    app.doSave(path);
    ASSERT_NE(app.shelf.find("second"), nullptr);
    app.doUndo();
    EXPECT_EQ(app.status, "undid merge");
    EXPECT_EQ(app.shelf.find("second"), nullptr);
    EXPECT_TRUE(hasTag(app.shelf, "two", "also"));
    EXPECT_TRUE(app.shelf.dirty);
}

// Starts the program's jobs as one shell loop in the background.
pid_t startWriters(const std::string& script) {
    std::vector<std::string> argv{"sh", "-c", script, ZEMLO_EXE};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

TEST(ShelfWatch, EveryChangeOfEveryWriterLands) {
    TempDir dir;
    const std::string path = writeShelf(dir, "c.zeshelf");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // Three command-line writers, each importing references and adding
    // papers of its own, one job after another.
    constexpr int kWriters = 3, kJobs = 6;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        std::string script;
        for (int j = 0; j < kJobs; ++j) {
            const std::string name = "w" + std::to_string(w) + "j" + std::to_string(j);
            writeFile(dir / (name + ".bib"), "@article{" + name + ", title={Job " + name + "}, year={2020}}\n");
            writeFile(dir / (name + ".pdf"), pdfBytes(name));
            script += "\"$0\" --import '" + dir / (name + ".bib") + "' '" + path + "' >/dev/null || exit 1; ";
            script += "\"$0\" --add '" + path + "' '" + dir / (name + ".pdf") + "' >/dev/null || exit 1; ";
            script += "sleep 0.0" + std::to_string(random() % 5) + "; ";
        }
        writers.push_back(startWriters(script));
        ASSERT_GT(writers.back(), 0);
    }

    // The window edits and saves meanwhile, and now and then looks at its
    // file as its main loop does.
    App app;
    app.doOpen(path);
    std::vector<std::string> windowKeys;
    int running = kWriters, mergingSaves = 0;
    uint64_t now = 1000;
    for (int round = 0; running > 0 || round < 4; ++round) {
        const std::string key = "win" + std::to_string(round);
        app.beginStep(false);
        addEntry(app.shelf, key, "Window " + key);
        app.endStep("new entry", false);
        windowKeys.push_back(key);
        tagCurrent(app, key, "t" + std::to_string(round));
        if (random() % 2) {
            now += 1000 + random() % 1000;
            app.checkShelfFile(now);
        }
        app.doSave(path);
        ASSERT_TRUE(startsWith(app.status, "saved c.zeshelf, ")) << app.status;
        if (app.status.find(" written by another program") != std::string::npos) ++mergingSaves;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        for (pid_t& pid : writers) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
                pid = 0;
                --running;
            }
        }
    }

    std::printf("%zu window saves, %d of them merging the jobs' writes\n", windowKeys.size(), mergingSaves);
    // The writers really wrote while the window held unsaved changes.
    EXPECT_GT(mergingSaves, 0);

    const Shelf file = loadShelf(path);
    for (int w = 0; w < kWriters; ++w)
        for (int j = 0; j < kJobs; ++j) {
            const std::string name = "w" + std::to_string(w) + "j" + std::to_string(j);
            EXPECT_NE(file.find(name), nullptr) << name;
            ASSERT_NE(file.doc(name + ".pdf"), nullptr) << name;
            EXPECT_EQ(std::string(file.doc(name + ".pdf")->data), pdfBytes(name));
        }
    for (std::size_t i = 0; i < windowKeys.size(); ++i)
        EXPECT_TRUE(hasTag(file, windowKeys[i], "t" + std::to_string(i))) << windowKeys[i];
    EXPECT_EQ(file.entries.size(), 2u + kWriters * kJobs * 2 + windowKeys.size());
    EXPECT_EQ(std::string(file.doc("two.pdf")->data), kPaperTwo);
}

}  // namespace
}  // namespace zemlo
