// Kept exports as a user meets them: the built program on real files, a
// hand edit that survives later saves until the file is exported or kept
// again, and a shelf from someone else whose kept exports name files
// outside its folder, links, FIFOs or a device. The program runs under a
// time limit, so a job that blocked on a FIFO fails the test instead of
// hanging it. The window opens and saves such shelves too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

using testutil::readFile;
using testutil::RunResult;
using testutil::TempDir;
using testutil::writeFile;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string changed(const std::string& path) {
    return path + " changed since it was written: not overwritten (export again to take it over)";
}

std::string refused(const std::string& path) { return "keep " + path + ": not a file beside the shelf, ignored"; }

// The program with a time limit of 20 s: exit code 124 when it ran out.
RunResult runLimited(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"timeout", "20", ZEMLO_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(argv);
}

void writeBib(const std::string& path, const std::string& key, const std::string& title) {
    writeFile(path, "@article{" + key + ",\n  title = {" + title + "},\n  year = {2020}\n}\n");
}

// A shelf file whose text is exactly this, as someone else's program or a
// hand could have written it.
void writeShelfText(const std::string& path, const std::string& text) {
    Shelf s;
    std::string err;
    ASSERT_TRUE(s.parse(text, err)) << err;
    ASSERT_TRUE(s.save(path, err)) << err;
}

TEST(KeptJobs, AHandEditSurvivesSavesUntilTheFileIsExportedOrKeptAgain) {
    TempDir dir;
    for (const char* k : {"a", "b", "c"}) writeBib(dir / (std::string(k) + ".bib"), k, std::string("Title ") + k);
    const std::string shelf = dir / "s.zeshelf", out = dir / "out.bib";
    ASSERT_EQ(runLimited({"--import", dir / "a.bib", shelf}).code, 0);
    RunResult r = runLimited({"--keep", shelf, "out.bib"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "keeping out.bib  (whole shelf)\n");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(has(readFile(out), "@article{a,"));
    // The shelf records, in its text, the SHA-256 of the file it wrote.
    if (testutil::haveTool("unzip") && testutil::haveTool("sha256sum")) {
        const std::string sum = testutil::run({"sha256sum", out}).out.substr(0, 64);
        EXPECT_TRUE(has(testutil::run({"unzip", "-p", shelf, "shelf"}).out, "\nkeep out.bib\n  @sha256 " + sum + "\n"));
    }

    const std::string edited = readFile(out) + "% checked against the journal by hand\n";
    writeFile(out, edited);
    r = runLimited({"--import", dir / "b.bib", shelf});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1 added, 0 updated, 0 already here -> " + shelf + "\n");
    EXPECT_EQ(r.err, changed("out.bib") + "\n");
    EXPECT_EQ(readFile(out), edited);
    // Told again at every save, and still left alone.
    r = runLimited({"--import", dir / "c.bib", shelf});
    EXPECT_EQ(r.err, changed("out.bib") + "\n");
    EXPECT_EQ(readFile(out), edited);

    // An explicit export takes the file over: from the next save on it
    // follows the shelf again.
    r = runLimited({"--export", shelf, out});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "wrote 3 entries to " + out + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(has(readFile(out), "by hand"));
    writeBib(dir / "d.bib", "d", "Title d");
    r = runLimited({"--import", dir / "d.bib", shelf});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has(readFile(out), "@article{d,"));

    // So does --keep naming it again, at once.
    writeFile(out, "% replaced by hand\n");
    r = runLimited({"--keep", shelf, "out.bib"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has(readFile(out), "@article{d,"));
    EXPECT_FALSE(has(readFile(out), "by hand"));
}

// Each row plants something in the shelf's folder and gives the shelf a
// keep line naming it, beside a harmless kept export of its own.
TEST(KeptJobs, AStrangersKeepLinesAreRefusedAndNoJobBlocks) {
    struct Row {
        const char* what;
        std::function<std::string(const TempDir& dir, const std::string& target)> plant;  // gives the keep path
        mode_t kind;  // what the planted name must still be afterwards, 0 for nothing planted
    };
    const Row rows[] = {
        {"absolute", [](const TempDir&, const std::string& target) { return target; }, 0},
        {"up and out",
         [](const TempDir&, const std::string& target) {
             return "../" + baseName(target.substr(0, target.rfind('/'))) + "/target.bib";
         },
         0},
        {"a link to a file outside",
         [](const TempDir& dir, const std::string& target) {
             EXPECT_EQ(::symlink(target.c_str(), (dir / "link.bib").c_str()), 0);
             return std::string("link.bib");
         },
         S_IFLNK},
        {"a link to the folder outside",
         [](const TempDir& dir, const std::string& target) {
             EXPECT_EQ(::symlink(target.substr(0, target.rfind('/')).c_str(), (dir / "up").c_str()), 0);
             return std::string("up/target.bib");
         },
         S_IFLNK},
        {"a FIFO",
         [](const TempDir& dir, const std::string&) {
             EXPECT_EQ(::mkfifo((dir / "fifo.bib").c_str(), 0644), 0);
             return std::string("fifo.bib");
         },
         S_IFIFO},
        {"a device",
         [](const TempDir& dir, const std::string&) {
             // Making a device node needs the right to; without it the row
             // shows a missing name refused for its path alone.
             if (::mknod((dir / "tty.bib").c_str(), S_IFCHR | 0666, makedev(5, 0)) != 0) return std::string(".tty");
             return std::string("tty.bib");
         },
         S_IFCHR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir outside, dir;
        const std::string target = outside / "target.bib";
        writeFile(target, "precious\n");
        const std::string keep = row.plant(dir, target);
        const std::string shelf = dir / "s.zeshelf";
        writeShelfText(shelf, "zemlo cite 1\n\nentry x\n  @type article\n  title = Hostile\n\nkeep " + keep +
                                  "\n\nkeep good.bib\n");
        writeBib(dir / "extra.bib", "extra", "Extra");

        RunResult r = runLimited({"--extract", shelf, dir / "papers"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, refused(keep) + "\n");

        r = runLimited({"--import", dir / "extra.bib", shelf});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "1 added, 0 updated, 0 already here -> " + shelf + "\n");
        EXPECT_EQ(r.err, refused(keep) + "\n");
        EXPECT_TRUE(has(readFile(dir / "good.bib"), "@article{extra,"));

        // The refused line is gone from the saved shelf; naming it again is
        // refused as well.
        r = runLimited({"--keep", shelf});
        EXPECT_EQ(r.out, "good.bib  (whole shelf)\n");
        EXPECT_EQ(r.err, "");
        r = runLimited({"--keep", shelf, keep});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "keep " + keep + ": not a file beside the shelf\n");

        EXPECT_EQ(readFile(target), "precious\n");
        struct stat st {};
        if (row.kind && keep[0] != '.') {
            ASSERT_EQ(::lstat((dir / keep.substr(0, keep.find('/'))).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, row.kind);
        }
    }
}

TEST(KeptJobs, ImportingAShelfTakesNoneOfItsKeptExports) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "downloads").c_str(), 0755), 0);
    const std::string theirs = dir / "downloads/theirs.zeshelf";
    writeShelfText(theirs, "zemlo cite 1\n\nentry t\n  title = Theirs\n\nkeep refs.bib\n\nkeep " + (dir / "abs.bib") +
                               "\n");
    writeBib(dir / "a.bib", "a", "Mine");
    const std::string mine = dir / "mine.zeshelf";
    ASSERT_EQ(runLimited({"--import", dir / "a.bib", mine}).code, 0);
    RunResult r = runLimited({"--import", theirs, mine});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1 added, 0 updated, 0 already here -> " + mine + "\n");
    EXPECT_EQ(r.err, "");
    r = runLimited({"--keep", mine});
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(testutil::fileExists(dir / "refs.bib"));
    EXPECT_FALSE(testutil::fileExists(dir / "downloads/refs.bib"));
    EXPECT_FALSE(testutil::fileExists(dir / "abs.bib"));
}

TEST(KeptWindow, OpeningAStrangersShelfTellsWhatItIgnores) {
    TempDir outside, dir;
    writeFile(outside / "target.bib", "precious\n");
    ASSERT_EQ(::symlink((outside / "target.bib").c_str(), (dir / "link.bib").c_str()), 0);
    const std::string shelf = dir / "s.zeshelf";
    writeShelfText(shelf, "zemlo cite 1\n\nentry x\n  title = Hostile\n\nkeep link.bib\n\nkeep " +
                              (outside / "target.bib") + "\n\nkeep good.bib\n");
    App app;
    app.prefDir = dir.path() + "/";
    app.doOpen(shelf);
    EXPECT_EQ(app.status, "opened s.zeshelf -- 1 reference -- " + refused("link.bib") + " -- " +
                              refused(outside / "target.bib"));
    ASSERT_EQ(app.shelf.kept.size(), 1u);
    EXPECT_FALSE(app.shelf.dirty);
    app.exCommand("w");
    EXPECT_EQ(app.status, "saved s.zeshelf, 0 KB of papers");
    EXPECT_EQ(readFile(outside / "target.bib"), "precious\n");
    EXPECT_TRUE(has(readFile(dir / "good.bib"), "Hostile"));
}

TEST(KeptWindow, AHandEditSurvivesTheSaveUntilKeptAgain) {
    TempDir dir;
    App app;
    app.prefDir = dir.path() + "/";
    Entry e;
    e.key = "alpha";
    e.set("title", "Quiet rooms");
    app.shelf.add(std::move(e));
    app.refilter();
    const std::string shelf = dir / "s.zeshelf", out = dir / "out.bib";
    app.exCommand("w " + shelf);
    app.exCommand("keep out.bib");
    EXPECT_EQ(app.status, "keeping out.bib  (whole shelf)");
    app.exCommand("w");
    const std::string edited = readFile(out) + "% by hand\n";
    writeFile(out, edited);

    app.selectKey("alpha");
    app.exCommand("set title Loud rooms");
    app.exCommand("w");
    EXPECT_EQ(app.status, "saved s.zeshelf, 0 KB of papers -- " + changed("out.bib"));
    EXPECT_EQ(readFile(out), edited);
    EXPECT_FALSE(app.shelf.dirty);

    app.exCommand("keep out.bib");
    EXPECT_EQ(app.status, "keeping out.bib  (whole shelf)");
    EXPECT_TRUE(has(readFile(out), "Loud rooms"));
    EXPECT_FALSE(has(readFile(out), "by hand"));
    app.exCommand("w");
    EXPECT_EQ(app.status, "saved s.zeshelf, 0 KB of papers");
    // The record saved is the file's: a job's save leaves it as it is.
    writeBib(dir / "b.bib", "beta", "Beta");
    const RunResult r = runLimited({"--import", dir / "b.bib", shelf});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has(readFile(out), "@article{beta,"));
}

}  // namespace
}  // namespace zemlo
