// The window's commands for reference files in other formats, driven
// through the App with real files in a temporary folder: importing another
// shelf (a sync tool's conflicted copy) with the values that differ kept in
// the notes, "cited" exporting what a document cites, and "keep" and
// "unkeep" with the kept exports rewritten after each save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

Entry entry(const std::string& key, const std::string& title, std::vector<std::string> tags = {}) {
    Entry e;
    e.key = key;
    e.set("author", "Lind, Mia");
    e.set("title", title);
    e.set("year", "2020");
    e.tags = std::move(tags);
    return e;
}

struct Row {
    std::string line;
    std::string status;
};

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ExchangeCommands : public ::testing::Test {
protected:
    TempDir dir;
    App app;

    void SetUp() override {
        Entry a = entry("alpha", "Deep shelves", {"ml"});
        a.set("doi", "10.1/Alpha");
        app.shelf.add(std::move(a));
        app.shelf.add(entry("beta", "Paper towers", {"ml"}));
        app.shelf.add(entry("gamma", "Quiet rooms"));
        app.shelf.attach("alpha", "alpha.pdf", "%PDF alpha");
        app.shelf.title = "Reading";
        app.shelf.dirty = false;
        app.prefDir = dir.path() + "/";
        app.refilter();
    }

    std::string run(const std::string& line) {
        app.status.clear();
        app.exCommand(line);
        return app.status;
    }
};

TEST_F(ExchangeCommands, ImportingAShelfKeepsWhatDiffersAndTwiceChangesNothing) {
    Shelf copy;
    Entry a = entry("alpha-2", "Deep shelves, revised");
    a.set("doi", " 10.1/ALPHA ");
    a.set("pages", "1--9");
    a.note = "read on the train";
    copy.add(std::move(a));
    copy.attach("alpha-2", "alpha.pdf", "%PDF alpha, annotated");
    copy.add(entry("delta", "New arrivals", {"sea"}));
    copy.attach("delta", "delta.pdf", "%PDF delta");
    copy.addToCollection("reading", "delta");
    const std::string path = dir / "shelf (conflicted copy).zeshelf";
    std::string err;
    ASSERT_TRUE(copy.save(path, err)) << err;

    const std::string before = app.shelf.serialize();
    EXPECT_EQ(run("import " + path), "1 added, 1 updated; conflicts kept in notes: alpha");
    EXPECT_EQ(app.undoStack.size(), 1u);
    EXPECT_TRUE(app.shelf.dirty);
    const Entry& merged = *app.shelf.find("alpha");
    EXPECT_EQ(merged.get("title"), "Deep shelves");
    EXPECT_EQ(merged.get("pages"), "1--9");
    EXPECT_EQ(merged.note,
              "read on the train\n"
              "from shelf (conflicted copy).zeshelf: @key = {alpha-2}\n"
              "from shelf (conflicted copy).zeshelf: title = {Deep shelves, revised}");
    EXPECT_EQ(merged.docs, (std::vector<std::string>{"alpha.pdf", "alpha (2).pdf"}));
    ASSERT_NE(app.shelf.find("delta"), nullptr);
    EXPECT_EQ(app.shelf.find("delta")->docs, std::vector<std::string>{"delta.pdf"});
    ASSERT_NE(app.shelf.collection("reading"), nullptr);
    EXPECT_EQ(app.shelf.docs.size(), 3u);
    EXPECT_EQ(app.visible.size(), 4u);
    const std::string after = app.shelf.serialize();

    // The same copy through the dialog again: everything is already here.
    app.dialogDone("import", path);
    EXPECT_EQ(app.status, "0 added, 2 already here");
    EXPECT_EQ(app.shelf.serialize(), after);
    EXPECT_EQ(app.shelf.docs.size(), 3u);

    // What was folded in survives saving and opening.
    const std::string saved = dir / "mine.zeshelf";
    run("w " + saved);
    Shelf back;
    ASSERT_TRUE(back.load(saved, err)) << err;
    EXPECT_EQ(back.find("alpha")->note, merged.note);
    EXPECT_EQ(back.docs.size(), 3u);

    // A shelf file that does not load adds nothing.
    writeFile(dir / "broken.zeshelf", "not a zip");
    const std::size_t steps = app.undoStack.size();
    EXPECT_NE(run("import " + dir / "broken.zeshelf"), "");
    EXPECT_EQ(app.shelf.serialize(), after);
    EXPECT_EQ(app.undoStack.size(), steps);
}

TEST_F(ExchangeCommands, CitedWritesWhatADocumentCitesAndNamesWhatIsMissing) {
    writeFile(dir / "paper.aux", "\\relax\n\\citation{beta,ghost}\n\\abx@aux@cite{0}{Alpha}\n");
    const std::string text = app.shelf.serialize();

    EXPECT_EQ(run("cited " + dir / "paper.aux" + " " + dir / "refs.bib"), "wrote 2 entries to refs.bib -- not on the shelf: ghost");
    const std::string bib = readFile(dir / "refs.bib");
    EXPECT_LT(bib.find("@article{beta,"), bib.find("@article{alpha,"));
    EXPECT_EQ(bib.find("gamma"), std::string::npos);

    // The format follows the file written; Markdown citations are read too.
    writeFile(dir / "notes.md", "As [@gamma; see @beta] show, mail me at x@beta.org.\n");
    EXPECT_EQ(run("cited " + dir / "notes.md" + " " + dir / "refs.json"), "wrote 2 entries to refs.json");
    const std::string json = readFile(dir / "refs.json");
    EXPECT_LT(json.find("\"id\": \"gamma\""), json.find("\"id\": \"beta\""));
    EXPECT_EQ(json.find("alpha"), std::string::npos);

    const Row rows[] = {
        {"cited", "cited needs a document and a file to write: cited paper.aux refs.bib"},
        {"cited " + dir / "paper.aux", "cited needs a document and a file to write: cited paper.aux refs.bib"},
        {"cited " + dir / "absent.aux" + " " + dir / "x.bib", "cannot read " + dir / "absent.aux"},
        {"cited " + dir / "ghost.txt" + " " + dir / "x.bib", "nothing to export -- not on the shelf: ghost, phantom"},
        {"cited " + dir / "paper.aux" + " " + dir / "no/such/x.bib", "cannot write " + dir / "no/such/x.bib"},
    };
    writeFile(dir / "ghost.txt", "ghost phantom\n");
    for (const Row& r : rows) EXPECT_EQ(run(r.line), r.status) << r.line;
    EXPECT_FALSE(testutil::fileExists(dir / "x.bib"));

    // Exporting never touches the shelf or its history.
    EXPECT_EQ(app.shelf.serialize(), text);
    EXPECT_FALSE(app.shelf.dirty);
    EXPECT_TRUE(app.undoStack.empty());
}

TEST_F(ExchangeCommands, KeptExportsFollowEverySaveAndStayOutOfTheHistory) {
    EXPECT_EQ(run("keep"), "no kept exports");
    EXPECT_EQ(run("keep refs.bib"), "keeping refs.bib  (whole shelf)");
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_TRUE(app.undoStack.empty());

    // Saving writes the kept export beside the shelf file.
    const std::string shelfFile = dir / "s.zeshelf";
    run("w " + shelfFile);
    EXPECT_EQ(app.status, "saved s.zeshelf, 10 bytes of papers");
    EXPECT_FALSE(app.shelf.dirty);
    const std::string bib = dir / "refs.bib";
    ASSERT_TRUE(testutil::fileExists(bib));
    for (const char* key : {"{alpha,", "{beta,", "{gamma,"}) EXPECT_NE(readFile(bib).find(key), std::string::npos);

    // With a shelf file, a new kept export is written at once.
    EXPECT_EQ(run("keep ml.json tag ml"), "keeping ml.json  (tag ml)");
    const std::string json = dir / "ml.json";
    ASSERT_TRUE(testutil::fileExists(json));
    EXPECT_EQ(readFile(json).find("gamma"), std::string::npos);
    EXPECT_EQ(run("keep"), "kept: refs.bib  (whole shelf); ml.json  (tag ml)");

    // An edit outside the tag rewrites the whole-shelf export only.
    const ino_t jsonWas = inodeOf(json);
    const ino_t bibWas = inodeOf(bib);
    app.selectKey("gamma");
    run("set title Loud rooms");
    run("w");
    EXPECT_NE(readFile(bib).find("Loud rooms"), std::string::npos);
    EXPECT_NE(inodeOf(bib), bibWas);
    EXPECT_EQ(inodeOf(json), jsonWas);

    // Undo takes back the edit, not the kept exports.
    app.doUndo();
    EXPECT_EQ(app.shelf.kept.size(), 2u);
    run("w");
    EXPECT_EQ(readFile(bib).find("Loud rooms"), std::string::npos);

    EXPECT_EQ(run("unkeep ml.json"), "no longer keeping ml.json");
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_EQ(run("unkeep ml.json"), "not a kept export: ml.json");
    EXPECT_EQ(run("keep copy.zeshelf"), "a kept export cannot be a shelf: copy.zeshelf");
    EXPECT_EQ(run("keep a.bib title x"), "keep <file> [collection <name> | tag <name>]");
    EXPECT_EQ(app.shelf.kept.size(), 1u);

    // A kept export that cannot be written is told and the save still happens.
    EXPECT_EQ(run("keep no/such/folder/x.ris"), "cannot write " + dir / "no/such/folder/x.ris");
    run("w");
    EXPECT_EQ(app.status, "saved s.zeshelf, 10 bytes of papers -- cannot write " + dir / "no/such/folder/x.ris");
    EXPECT_FALSE(app.shelf.dirty);
    Shelf back;
    std::string err;
    ASSERT_TRUE(back.load(shelfFile, err)) << err;
    EXPECT_EQ(back.kept.size(), 2u);
}

}  // namespace
}  // namespace zemlo
