// Kept exports and the files beside a shelf: the rule a kept export's path
// follows, a file a person edited since the shelf wrote it, and the kept
// exports a shelf from someone else names (paths leaving the folder, links,
// FIFOs, devices), which are refused and never opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sha256.h"
#include "library/exchange.h"
#include "library/kept.h"
#include "library/shelfmerge.h"
#include "support/testutil.h"

namespace {

using namespace zemlo;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;
using Lines = std::vector<std::string>;

Entry entry(const std::string& key, const std::string& title) {
    Entry e;
    e.key = key;
    e.set("title", title);
    e.set("year", "2021");
    return e;
}

std::string changed(const std::string& path) {
    return path + " changed since it was written: not overwritten (export again to take it over)";
}

std::string refused(const std::string& path) { return "keep " + path + ": not a file beside the shelf, ignored"; }

TEST(KeptPath, StaysInsideTheShelfsFolder) {
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {
        {"out.bib", true},
        {"papers/2024/ml.json", true},
        {"with space/refs list.ris", true},
        {"names/Łódź.bib", true},
        {std::string(255, 'n'), true},
        {"", false},
        {"/home/user/.bashrc", false},
        {"/", false},
        {"..", false},
        {"../out.bib", false},
        {"sub/../../out.bib", false},
        {"./out.bib", false},
        {"sub/./out.bib", false},
        {".bashrc", false},
        {"sub/.git/config", false},
        {"a//b.bib", false},
        {"sub/", false},
        {"a\\..\\b.bib", false},
        {std::string("a\0b.bib", 7), false},
        {"line\nbreak.bib", false},
        {"tab\t.bib", false},
        {"other.zeshelf", false},
        {"sub/Other.ZESHELF", false},
        {std::string(256, 'n'), false},
        {std::string(600, 'a') + "/" + std::string(600, 'b'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(keptPathAllowed(c.path), c.allowed) << c.path;
}

class KeptFiles : public ::testing::Test {
protected:
    TempDir dir;
    Shelf shelf;
    std::string shelfPath;
    std::string err;

    void SetUp() override {
        shelfPath = dir / "s.zeshelf";
        shelf.add(entry("alpha", "One"));
        shelf.add(entry("beta", "Two"));
        shelf.dirty = false;
    }

    // The text the shelf writes to a kept export of the whole shelf.
    std::string wholeText() const {
        std::vector<const Entry*> all;
        for (const Entry& e : shelf.entries) all.push_back(&e);
        return exportText(Format::bibtex, all, false, shelf);
    }
};

TEST_F(KeptFiles, AHandEditIsLeftAloneUntilTakenOver) {
    ASSERT_TRUE(addKept(shelf, {"out.bib", "", "", ""}, shelfPath, err)) << err;
    Lines problems;
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 1);
    EXPECT_EQ(problems, Lines{});
    const std::string out = dir / "out.bib";
    EXPECT_EQ(shelf.kept[0].sha256, sha256Hex(readFile(out)));

    // Someone edits the file; the shelf changes; the edit stays.
    const std::string edited = readFile(out) + "% checked by hand\n";
    writeFile(out, edited);
    shelf.find("alpha")->set("title", "One, revised");
    const std::string record = shelf.kept[0].sha256;
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 0);
    EXPECT_EQ(problems, Lines{changed("out.bib")});
    EXPECT_EQ(readFile(out), edited);
    EXPECT_EQ(shelf.kept[0].sha256, record);

    // A file that already holds the text is fine and gets that record.
    writeFile(out, wholeText());
    problems.clear();
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 0);
    EXPECT_EQ(problems, Lines{});
    EXPECT_EQ(shelf.kept[0].sha256, sha256Hex(wholeText()));

    // Edited again, then taken over: the next refresh writes it.
    writeFile(out, edited);
    takeOverKept(shelf, shelfPath, "out.bib");
    EXPECT_EQ(shelf.kept[0].sha256, sha256Hex(edited));
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 1);
    EXPECT_EQ(readFile(out), wholeText());

    // A file that is gone is written again.
    ASSERT_EQ(::unlink(out.c_str()), 0);
    shelf.find("beta")->set("title", "Two, revised");
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 1);
    EXPECT_EQ(readFile(out), wholeText());
    EXPECT_EQ(problems, Lines{});
}

TEST_F(KeptFiles, AnExportOverTheSameFileTakesItOver) {
    ASSERT_TRUE(::mkdir((dir / "tex").c_str(), 0755) == 0);
    ASSERT_TRUE(addKept(shelf, {"tex/refs.bib", "", "", ""}, shelfPath, err)) << err;
    Lines problems;
    refreshKept(shelf, shelfPath, problems);
    writeFile(dir / "tex/refs.bib", "% mine now\n");
    shelf.dirty = false;
    // Another file, or the same one by another name, decides.
    EXPECT_FALSE(takeOverExported(shelf, shelfPath, dir / "elsewhere.bib"));
    writeFile(dir / "elsewhere.bib", "x");
    EXPECT_FALSE(takeOverExported(shelf, shelfPath, dir / "elsewhere.bib"));
    EXPECT_FALSE(shelf.dirty);
    EXPECT_TRUE(takeOverExported(shelf, shelfPath, dir / "tex/../tex/refs.bib"));
    EXPECT_TRUE(shelf.dirty);
    EXPECT_EQ(shelf.kept[0].sha256, sha256Hex("% mine now\n"));
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 1);
    EXPECT_EQ(readFile(dir / "tex/refs.bib"), wholeText());
}

// A shelf written before records were kept: a file that holds what the
// shelf would write is taken as the shelf's own; one that differs could be
// anybody's and is left alone.
TEST_F(KeptFiles, FilesOfAShelfWithoutRecordsAreOnlyTakenWhenTheyMatch) {
    shelf.kept = {{"same.bib", "", "", ""}, {"other.bib", "", "", ""}, {"new.bib", "", "", ""}};
    writeFile(dir / "same.bib", wholeText());
    writeFile(dir / "other.bib", "% a file of the same name, not ours\n");
    Lines warnings;
    checkKept(shelf, shelfPath, warnings);
    EXPECT_EQ(warnings, Lines{});
    EXPECT_EQ(shelf.kept[0].sha256, sha256Hex(wholeText()));
    EXPECT_EQ(shelf.kept[1].sha256, "");
    EXPECT_FALSE(shelf.dirty);

    shelf.find("alpha")->set("title", "Changed");
    Lines problems;
    EXPECT_EQ(refreshKept(shelf, shelfPath, problems), 2);
    EXPECT_EQ(problems, Lines{changed("other.bib")});
    EXPECT_EQ(readFile(dir / "same.bib"), wholeText());
    EXPECT_EQ(readFile(dir / "new.bib"), wholeText());
    EXPECT_EQ(readFile(dir / "other.bib"), "% a file of the same name, not ours\n");
}

// The texts are planned before the shelf is saved and written after it:
// a file edited in between is not overwritten, and its record goes back.
TEST_F(KeptFiles, AFileEditedWhileTheShelfIsSavedIsLeftAlone) {
    ASSERT_TRUE(addKept(shelf, {"out.bib", "", "", ""}, shelfPath, err));
    ASSERT_TRUE(addKept(shelf, {"quiet.bib", "", "", ""}, shelfPath, err));
    Lines problems;
    ASSERT_EQ(refreshKept(shelf, shelfPath, problems), 2);
    const std::string before = shelf.kept[0].sha256;
    shelf.find("alpha")->set("title", "New");
    shelf.dirty = false;

    KeptPlan plan = planKept(shelf, shelfPath);
    ASSERT_EQ(plan.writes.size(), 2u);
    EXPECT_EQ(shelf.kept[0].sha256, sha256Hex(wholeText()));
    EXPECT_FALSE(shelf.dirty);  // the save that follows stores the records
    writeFile(dir / "out.bib", "% typed during the save\n");
    EXPECT_EQ(writeKept(shelf, shelfPath, plan), 1);
    EXPECT_EQ(plan.problems, Lines{changed("out.bib")});
    EXPECT_EQ(readFile(dir / "out.bib"), "% typed during the save\n");
    EXPECT_EQ(shelf.kept[0].sha256, before);
    EXPECT_EQ(readFile(dir / "quiet.bib"), wholeText());
    EXPECT_EQ(shelf.kept[1].sha256, sha256Hex(wholeText()));
    EXPECT_TRUE(shelf.dirty);
}

TEST_F(KeptFiles, WritingKeepsTheFilesModeAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(addKept(shelf, {"out.bib", "", "", ""}, shelfPath, err));
    writeFile(dir / "out.bib", "");
    ASSERT_EQ(::chmod((dir / "out.bib").c_str(), 0640), 0);
    takeOverKept(shelf, shelfPath, "out.bib");
    Lines problems;
    ASSERT_EQ(refreshKept(shelf, shelfPath, problems), 1);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.bib").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, Lines{"out.bib"});
}

// What a stranger's shelf may name beside a kept export of its own folder,
// each planted in the shelf's folder before the shelf is read. None is
// kept, opened or written; the good kept export next to it still is.
TEST_F(KeptFiles, KeepLinesThatLeaveTheFolderAreRefusedAndNeverOpened) {
    TempDir outside;
    const std::string target = outside / "target.bib";
    writeFile(target, "precious\n");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "link.bib").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "linkdir").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.bib").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "fifodir").c_str(), 0644), 0);
    const bool device = ::mknod((dir / "null.bib").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(target.c_str(), (dir / "sub/deep.bib").c_str()), 0);

    struct Row {
        std::string keep;
        const char* what;
    };
    std::vector<Row> rows = {
        {target, "absolute"},
        {"../" + baseName(outside.path()) + "/target.bib", "up and out"},
        {"link.bib", "a link to a file outside"},
        {"linkdir/target.bib", "a link to a folder outside"},
        {"sub/deep.bib", "a link one folder down"},
        {"fifo.bib", "a FIFO"},
        {"fifodir/x.bib", "a FIFO as a folder"},
        {".bashrc", "a hidden file"},
    };
    if (device) rows.push_back({"null.bib", "a device"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Shelf read;
        ASSERT_TRUE(read.parse("zemlo cite 1\n\nentry a\n  title = A\n\nkeep " + row.keep + "\n  @sha256 " +
                                   sha256Hex("precious\n") + "\n\nkeep good.bib\n",
                               err));
        Lines warnings;
        checkKept(read, shelfPath, warnings);
        EXPECT_EQ(warnings, Lines{refused(row.keep)});
        ASSERT_EQ(read.kept.size(), 1u);
        EXPECT_EQ(read.kept[0].path, "good.bib");
        EXPECT_FALSE(read.dirty);

        // Should one come in another way, the save refuses it just the same.
        read.kept.insert(read.kept.begin(), KeptExport{row.keep, "", "", sha256Hex("precious\n")});
        Lines problems;
        EXPECT_EQ(refreshKept(read, shelfPath, problems), 1);
        EXPECT_EQ(problems, Lines{refused(row.keep)});

        Shelf mine;
        EXPECT_FALSE(addKept(mine, {row.keep, "", "", ""}, shelfPath, err));
        EXPECT_EQ(err, "keep " + row.keep + ": not a file beside the shelf");
        ASSERT_EQ(::unlink((dir / "good.bib").c_str()), 0);
    }
    EXPECT_EQ(readFile(target), "precious\n");
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link.bib").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat((dir / "fifo.bib").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (device) {
        ASSERT_EQ(::lstat((dir / "null.bib").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(KeptImport, AShelfFoldedInBringsNoKeptExports) {
    Shelf mine;
    mine.add(entry("a", "Mine"));
    mine.kept = {{"mine.bib", "", "", ""}};
    mine.dirty = false;
    Shelf theirs;
    theirs.add(entry("a", "Mine"));
    theirs.kept = {{"mine.bib", "x", "", ""}, {"notes.tex", "", "", ""}, {"/home/user/.bashrc", "", "", ""}};
    const MergeCounts counts = mergeShelf(mine, theirs, "theirs.zeshelf");
    EXPECT_EQ(counts.alreadyHere, 1);
    ASSERT_EQ(mine.kept.size(), 1u);
    EXPECT_EQ(mine.kept[0], (KeptExport{"mine.bib", "", "", ""}));
    EXPECT_FALSE(mine.dirty);
}

}  // namespace
