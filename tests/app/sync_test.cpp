// One shelf on many machines: git carrying a shelf between two clones with
// this program as its merge driver and diff text, random edits of two
// copies merged by --merge against the same edits made on one shelf, and
// the window folding in the conflicted copies a file-sync tool left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/foldin.h"
#include "base/files.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

namespace fs = std::filesystem;
using testutil::run;
using testutil::runZemlo;
using testutil::TempDir;

// Every entry gets the same fixed added stamp, so two shelves built by the same calls serialize to
// identical text, which the merge comparisons below rely on.
void addEntry(Shelf& s, const std::string& key, const std::string& title, const std::string& year = "2000") {
    Entry e;
    e.key = key;
    e.set("title", title);
    e.set("year", year);
    e.added = "2024-01-01";
    s.add(std::move(e));
}

// Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's fatal assertions may only appear in
// functions returning void; a failed load is reported and the test carries on with whatever the
// Shelf holds.
Shelf load(const std::string& path) {
    Shelf s;
    std::string err;
    EXPECT_TRUE(s.load(path, err)) << err;
    return s;
}

// A fatal failure here returns only from this helper, not from the calling test, so the caller
// keeps running after a failed save.
void save(Shelf& s, const std::string& path) {
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;
}

// A null entry counts as untagged, so results of find() can be passed straight in.
bool hasTag(const Entry* e, const std::string& tag) {
    return e && std::find(e->tags.begin(), e->tags.end(), tag) != e->tags.end();
}

// A collection that does not exist holds no keys.
bool inCollection(const Shelf& s, const std::string& name, const std::string& key) {
    const Collection* c = s.collection(name);
    return c && std::find(c->keys.begin(), c->keys.end(), key) != c->keys.end();
}

// The search resumes one past each hit, so overlapping matches count: "aa" in "aaa" gives 2.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// git in `dir`, which must succeed; its output.
std::string git(const std::string& dir, const std::vector<std::string>& args, int want = 0) {
    // -C makes git act on `dir` as if started there; stdout and stderr are returned joined because
    // git and the merge driver print their messages to either stream.
    std::vector<std::string> argv{"git", "-C", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    const testutil::RunResult r = run(argv);
    EXPECT_EQ(r.code, want) << "git " << args.front() << ": " << r.out << r.err;
    return r.out + r.err;
}

// This program run in `dir`.
testutil::RunResult zemloIn(const std::string& dir, const std::string& args) {
    // The directory and executable are passed as $1 and $2 and quoted in the script, so paths with
    // spaces survive, while `args` is spliced in unquoted and split by the shell. Running from
    // inside `dir` matters because --git-setup acts on the repository of the working directory.
    return run({"sh", "-c", "cd \"$1\" && \"$2\" " + args, "sh", dir, ZEMLO_EXE});
}

// Commits need an author identity, and pointing the global config at /dev/null and disabling the
// system one keeps the user's own git settings out, so only what --git-setup writes into each
// clone applies. setenv changes the environment of the whole test process, not only this fixture.
class GitShelf : public testing::Test {
protected:
    void SetUp() override {
        if (!testutil::haveTool("git")) GTEST_SKIP() << "git is missing";
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) setenv(name, "Tester", 1);
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) setenv(name, "t@example.org", 1);
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    }
    TempDir dir;
};

// Two clones edit one shelf apart: new entries (one key on both sides),
// the same field and different fields of one entry, tags, collections,
// papers on both sides (the same bytes under one name, other bytes under
// one name), and an entry erased on one side and edited on the other. The
// pull merges with the driver --git-setup configured.
TEST_F(GitShelf, PullMergesEveryEditAndReportsEachConflictOnce) {
    // A bare origin on branch main and two clones of it stand for two machines sharing one shelf.
    const std::string origin = dir / "origin.git", a = dir / "a", b = dir / "b";
    git(dir.path(), {"init", "-q", "--bare", "-b", "main", origin});
    git(dir.path(), {"clone", "-q", origin, a});
    // A line of the user's own stays, and the setup is idempotent.
    testutil::writeFile(a + "/.gitattributes", "*.pdf binary");
    // Running the setup twice must leave each attribute line once, after the user's own line, as
    // the next check shows.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(zemloIn(a, "--git-setup").code, 0);
    EXPECT_EQ(testutil::readFile(a + "/.gitattributes"),
              "*.pdf binary\n*.zeshelf merge=zeshelf\n*.zeshelf diff=zeshelf\n");
    // git substitutes base, ours and theirs for %O %A %B and takes the merged result from the %A
    // file, so the driver must write into its second argument.
    EXPECT_NE(git(a, {"config", "merge.zeshelf.driver"}).find(" --merge %O %A %B"), std::string::npos);
    EXPECT_NE(git(a, {"config", "diff.zeshelf.textconv"}).find(" --show"), std::string::npos);

    Shelf base;
    for (const char* key : {"one", "two", "three", "four", "five"}) addEntry(base, key, std::string("Title ") + key);
    base.attach("two", "two.pdf", "%PDF two");
    base.addToCollection("reading", "one");
    base.title = "group";
    save(base, a + "/refs.zeshelf");
    git(a, {"add", "."});
    git(a, {"commit", "-q", "-m", "start"});
    git(a, {"push", "-q", "origin", "main"});
    // B is cloned only after the push, so both sides start from the same commit holding the base
    // shelf.
    git(dir.path(), {"clone", "-q", origin, b});
    ASSERT_EQ(zemloIn(b, "--git-setup").code, 0);

    Shelf sa = load(a + "/refs.zeshelf");
    addEntry(sa, "newa", "Only in A");
    sa.attach("newa", "a.pdf", "%PDF a");
    addEntry(sa, "dup", "Dup from A");
    sa.find("one")->set("title", "Title A");
    sa.find("two")->set("year", "2001");
    sa.find("three")->tags.push_back("froma");
    sa.addToCollection("reading", "four");
    // A erases five while B edits its note, so the merge must keep it with B's note.
    sa.erase("five");
    // Same paper name with different bytes on each side forces one to be renamed; same.pdf below
    // has equal bytes on both sides and must be stored once.
    sa.attach("three", "scan.pdf", "%PDF scan from A");
    sa.attach("four", "same.pdf", "%PDF same");
    save(sa, a + "/refs.zeshelf");
    git(a, {"commit", "-q", "-am", "edits in a"});
    git(a, {"push", "-q", "origin", "main"});

    Shelf sb = load(b + "/refs.zeshelf");
    addEntry(sb, "newb", "Only in B");
    addEntry(sb, "dup", "Dup from B");
    sb.find("one")->set("title", "Title B");
    sb.find("two")->set("journal", "Journal B");
    sb.find("four")->tags.push_back("fromb");
    sb.addToCollection("other", "two");
    sb.find("five")->note = "edited in B";
    sb.attach("three", "scan.pdf", "%PDF scan from B");
    sb.attach("four", "same.pdf", "%PDF same");
    save(sb, b + "/refs.zeshelf");
    git(b, {"commit", "-q", "-am", "edits in b"});
    // git pull exits 1 here because the driver reported a conflict, leaving the merge uncommitted
    // until the commit below.
    const std::string pulled = git(b, {"pull", "--no-rebase", "--no-edit", "origin", "main"}, 1);

    // Each thing a person must hear of is said once.
    EXPECT_EQ(count(pulled, "conflict in one: title"), 1u) << pulled;
    // Prefixing a newline lets a report at the very start of the output count too; exactly one
    // line begins with "conflict in ", so the conflict is not repeated.
    EXPECT_EQ(count("\n" + pulled, "\nconflict in "), 1u) << pulled;
    EXPECT_EQ(count(pulled, "dup was added here and in theirs: the one from theirs is now dupb"), 1u) << pulled;
    EXPECT_EQ(count(pulled, "five kept: erased in theirs but changed here"), 1u) << pulled;
    EXPECT_EQ(count(pulled, "paper scan.pdf differs here and in theirs: the one from theirs is now scan (2).pdf"), 1u)
        << pulled;

    const Shelf m = load(b + "/refs.zeshelf");
    for (const char* key : {"one", "two", "three", "four", "five", "newa", "newb", "dup", "dupb"})
        EXPECT_NE(m.find(key), nullptr) << key;
    ASSERT_NE(m.find("one"), nullptr);
    // B is the side pulling, so its title stays in the field and A's value goes into the note with
    // a conflict tag.
    EXPECT_EQ(std::string(m.find("one")->get("title")), "Title B");
    EXPECT_EQ(m.find("one")->note, "from theirs: title = {Title A}");
    EXPECT_TRUE(hasTag(m.find("one"), "conflict"));
    // The conflict tag appears once in the serialized text, not once per conflicting field or per
    // pass.
    EXPECT_EQ(count(m.serialize(), "@tag conflict"), 1u);
    EXPECT_EQ(std::string(m.find("two")->get("year")), "2001");
    EXPECT_EQ(std::string(m.find("two")->get("journal")), "Journal B");
    EXPECT_EQ(std::string(m.find("dup")->get("title")), "Dup from B");
    EXPECT_EQ(std::string(m.find("dupb")->get("title")), "Dup from A");
    EXPECT_TRUE(hasTag(m.find("three"), "froma"));
    EXPECT_TRUE(hasTag(m.find("four"), "fromb"));
    EXPECT_TRUE(inCollection(m, "reading", "one"));
    EXPECT_TRUE(inCollection(m, "reading", "four"));
    EXPECT_TRUE(inCollection(m, "other", "two"));
    EXPECT_EQ(m.find("five")->note, "edited in B");
    ASSERT_NE(m.doc("a.pdf"), nullptr);
    EXPECT_EQ(std::string(m.doc("a.pdf")->data), "%PDF a");
    // The copy already on this side keeps the name and theirs takes the next free name, and entry
    // three lists both.
    EXPECT_EQ(std::string(m.doc("scan.pdf")->data), "%PDF scan from B");
    ASSERT_NE(m.doc("scan (2).pdf"), nullptr);
    EXPECT_EQ(std::string(m.doc("scan (2).pdf")->data), "%PDF scan from A");
    EXPECT_EQ(m.find("three")->docs, (std::vector<std::string>{"scan.pdf", "scan (2).pdf"}));
    EXPECT_EQ(std::count_if(m.docs.begin(), m.docs.end(), [](const Doc& d) { return d.name.starts_with("same"); }),
              1);
    EXPECT_EQ(m.find("four")->docs, std::vector<std::string>{"same.pdf"});
    EXPECT_EQ(std::string(m.doc("two.pdf")->data), "%PDF two");

    // The conflict is the user's to settle; then the merge commits, and
    // git diff shows the shelf as text.
    git(b, {"add", "refs.zeshelf"});
    // --no-edit concludes the pending merge with git's prepared message.
    git(b, {"commit", "-q", "--no-edit"});
    // The diff goes through the textconv configured by --git-setup, so a text line for the new
    // paper must appear and git's binary notice must not.
    const std::string diff = git(b, {"diff", "HEAD~1", "HEAD", "--", "refs.zeshelf"});
    EXPECT_NE(diff.find("+  @tag conflict"), std::string::npos) << diff;
    // 6 bytes is the length of "%PDF a", the content A attached.
    EXPECT_NE(diff.find("+paper a.pdf  6 bytes  sha256 "), std::string::npos) << diff;
    EXPECT_EQ(diff.find("Binary files"), std::string::npos) << diff;
}

// A pull where the two sides changed different things merges clean, and
// git makes the merge commit itself.
TEST_F(GitShelf, PullWithoutConflictsCommits) {
    // Each side changes a different part of one entry: A adds a tag, B sets the year.
    const std::string origin = dir / "origin.git", a = dir / "a", b = dir / "b";
    git(dir.path(), {"init", "-q", "--bare", "-b", "main", origin});
    git(dir.path(), {"clone", "-q", origin, a});
    ASSERT_EQ(zemloIn(a, "--git-setup").code, 0);
    Shelf base;
    addEntry(base, "one", "One");
    save(base, a + "/s.zeshelf");
    git(a, {"add", "."});
    git(a, {"commit", "-q", "-m", "start"});
    git(a, {"push", "-q", "origin", "main"});
    git(dir.path(), {"clone", "-q", origin, b});
    ASSERT_EQ(zemloIn(b, "--git-setup").code, 0);

    Shelf sa = load(a + "/s.zeshelf");
    sa.find("one")->tags.push_back("a");
    save(sa, a + "/s.zeshelf");
    git(a, {"commit", "-q", "-am", "tag"});
    git(a, {"push", "-q", "origin", "main"});
    Shelf sb = load(b + "/s.zeshelf");
    sb.find("one")->set("year", "1999");
    save(sb, b + "/s.zeshelf");
    git(b, {"commit", "-q", "-am", "year"});
    // No expected code is given, so the pull must exit 0, which means the driver found nothing to
    // report.
    git(b, {"pull", "-q", "--no-rebase", "--no-edit", "origin", "main"});
    // An empty porcelain status means git made the merge commit itself and left no staged or
    // untracked change.
    EXPECT_EQ(git(b, {"status", "--porcelain"}), "");
    const Shelf m = load(b + "/s.zeshelf");
    EXPECT_TRUE(hasTag(m.find("one"), "a"));
    EXPECT_EQ(std::string(m.find("one")->get("year")), "1999");
}

// Outside a repository the setup fails and writes no attributes file.
TEST(SyncJobs, GitSetupOutsideARepositoryFails) {
    TempDir dir;
    const testutil::RunResult r = zemloIn(dir.path(), "--git-setup");
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(testutil::fileExists(dir / ".gitattributes"));
}

// --merge as git calls it for a shelf both sides added: the base is an
// empty file. A base that is no shelf at all stops the merge, ours as it was.
TEST(SyncJobs, MergeWithAnEmptyBaseAndWithABrokenOne) {
    // The broken base is tried first, so the later merge starts from the untouched ours file.
    TempDir dir;
    Shelf ours, theirs;
    addEntry(ours, "o", "Ours");
    addEntry(theirs, "t", "Theirs");
    save(ours, dir / "ours.zeshelf");
    save(theirs, dir / "theirs.zeshelf");
    testutil::writeFile(dir / "base", "");
    testutil::writeFile(dir / "broken", "not a zip");
    const std::string before = testutil::readFile(dir / "ours.zeshelf");
    const testutil::RunResult bad = runZemlo({"--merge", dir / "broken", dir / "ours.zeshelf", dir / "theirs.zeshelf"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("truncated or not a shelf (no zip directory at its end)"), std::string::npos) << bad.err;
    // A failed merge leaves ours byte for byte as it was.
    EXPECT_EQ(testutil::readFile(dir / "ours.zeshelf"), before);

    // An empty base, as git gives for a file both sides added, is accepted, and the result holds
    // both sides' entries.
    const testutil::RunResult r = runZemlo({"--merge", dir / "base", dir / "ours.zeshelf", dir / "theirs.zeshelf"});
    EXPECT_EQ(r.code, 0) << r.err;
    const Shelf m = load(dir / "ours.zeshelf");
    EXPECT_NE(m.find("o"), nullptr);
    EXPECT_NE(m.find("t"), nullptr);
}

// Random edits of two copies that do not conflict: each side erases and
// changes only entries of its own third and adds entries and papers of its
// own names, and in the shared third one side edits titles, the other
// years, both add tags of their own. Merging the files with --merge must
// give what making both sides' edits on one shelf gives.
using Edit = std::function<void(Shelf&)>;

// Keys are split by index modulo 3: side 0 owns k0, k3 ... k21, side 1 owns k1, k4 ... k22, and
// k2, k5 ... k23 are shared; with rng() % 8 the largest is 3*7+2 = 23, inside the 24 base entries.
// Values start with "o" or "t", so new keys, tags and paper names never collide across sides. All
// random draws happen while building the list, and the lambdas capture by value, so replaying them
// on two shelves makes identical edits.
std::vector<Edit> sideEdits(std::mt19937& rng, int side, int count) {
    const std::string name = side ? "t" : "o";
    std::vector<Edit> edits;
    for (int i = 0; i < count; ++i) {
        const std::string own = "k" + std::to_string(3 * (rng() % 8) + std::size_t(side));
        const std::string shared = "k" + std::to_string(3 * (rng() % 8) + 2);
        const std::string value = name + std::to_string(rng() % 100);
        switch (rng() % 9) {
        case 0: {
            const std::string key = name + "new" + std::to_string(i);
            edits.push_back([=](Shelf& s) { addEntry(s, key, value); });
            break;
        }
        case 1: edits.push_back([=](Shelf& s) { s.erase(own); }); break;
        case 2:
            edits.push_back([=](Shelf& s) {
                // The value is a letter plus a number below 100, so "o7" (2 characters) sets the
                // title and "o42" (3 characters) the journal.
                if (Entry* e = s.find(own)) e->set(value.size() % 2 ? "journal" : "title", value);
            });
            break;
        case 3:
            edits.push_back([=](Shelf& s) {
                // On shared entries side 0 only touches titles and side 1 only years, so the two
                // sides never change the same field.
                if (Entry* e = s.find(shared)) e->set(side ? "year" : "title", value);
            });
            break;
        case 4: {
            const std::string key = rng() % 2 ? own : shared;
            edits.push_back([=](Shelf& s) {
                if (Entry* e = s.find(key); e && !hasTag(e, value)) e->tags.push_back(value);
            });
            break;
        }
        case 5:
            edits.push_back([=](Shelf& s) {
                if (Entry* e = s.find(own)) e->note += value + "\n";
            });
            break;
        case 6: {
            // Paper content is 100 to 4099 copies of one letter with the value appended, so papers
            // of different names differ in bytes.
            const std::string paper(std::size_t(100 + rng() % 4000), char('a' + rng() % 26));
            edits.push_back([=](Shelf& s) {
                if (s.find(own)) s.attach(own, value + ".pdf", paper + value);
            });
            break;
        }
        // Side 0 adds to c0, which the base already holds with k2; side 1 uses its own collection
        // c1.
        case 7: edits.push_back([=](Shelf& s) { s.addToCollection("c" + std::to_string(side), own); }); break;
        case 8:
            edits.push_back([=](Shelf& s) {
                if (Entry* e = s.find(own)) e->read = !e->read;
            });
            break;
        }
    }
    return edits;
}

// Lists every paper's name and full bytes in shelf order, so the comparison catches wrong content
// and wrong order alike.
std::string papersOf(const Shelf& s) {
    std::string out;
    for (const Doc& d : s.docs) out += d.name + "=" + std::string(std::string_view(d.data)) + "\n";
    return out;
}

TEST(SyncJobs, RandomEditsOfTwoCopiesMergeAsIfMadeOnOne) {
    TempDir dir;
    // A fixed seed makes every round, and any failing one, reproducible.
    std::mt19937 rng(3434);
    for (int round = 0; round < 60; ++round) {
        Shelf base;
        for (int i = 0; i < 24; ++i) addEntry(base, "k" + std::to_string(i), "t" + std::to_string(i));
        base.attach("k3", "base.pdf", std::string(5000, 'b'));
        base.addToCollection("c0", "k2");
        const std::vector<Edit> mine = sideEdits(rng, 0, 1 + int(rng() % 15));
        const std::vector<Edit> yours = sideEdits(rng, 1, 1 + int(rng() % 15));
        // `both` gets side 0's edits and then side 1's on a single shelf; that is the expected
        // result of merging ours and theirs.
        Shelf ours = base, theirs = base, both = base;
        for (const Edit& e : mine) e(ours), e(both);
        for (const Edit& e : yours) e(theirs), e(both);
        save(base, dir / "base.zeshelf");
        save(ours, dir / "ours.zeshelf");
        save(theirs, dir / "theirs.zeshelf");
        const testutil::RunResult r =
            runZemlo({"--merge", dir / "base.zeshelf", dir / "ours.zeshelf", dir / "theirs.zeshelf"});
        ASSERT_EQ(r.code, 0) << "round " << round << ": " << r.out << r.err;
        // Edits that never touch the same field or name must produce no report at all.
        EXPECT_EQ(r.out, "") << "round " << round;
        const Shelf merged = load(dir / "ours.zeshelf");
        // The texts must match exactly, entry order included, not only as sets.
        ASSERT_EQ(merged.serialize(), both.serialize()) << "round " << round;
        ASSERT_EQ(papersOf(merged), papersOf(both)) << "round " << round;
    }
}

// The names sync tools give their conflicted copies, and names that only
// look alike.
TEST(FoldIn, NamesOfConflictedCopies) {
    // Only file names matter here, so every file is written empty.
    TempDir dir;
    const std::vector<std::string> copies = {
        "refs (Case Conflict).zeshelf",
        "Refs (Case Conflict 1).zeshelf",
        "refs (conflicted copy 2024-01-02 101010).zeshelf",
        "refs (Ann's conflicted copy 2024-01-02).zeshelf",
        "refs (SFConflict ann@example.org 2024-01-02-10-10-10).zeshelf",
        "refs.sync-conflict-20240101-101010-ABCDEFG.zeshelf",
        "refs_conflict-20240101-101010.zeshelf",
    };
    const std::vector<std::string> others = {
        "refs.zeshelf", "refs (2).zeshelf", "refs-old.zeshelf", "refsconflict.zeshelf",
        "refs.sync-conflict-1.bib", "other (conflicted copy).zeshelf",
    };
    for (const std::string& name : copies) testutil::writeFile(dir / name, "");
    for (const std::string& name : others) testutil::writeFile(dir / name, "");
    // A directory whose name looks like a copy must not be listed.
    fs::create_directory(dir / "refs (conflicted copy) folder.zeshelf");
    std::vector<std::string> want;
    for (const std::string& name : copies) want.push_back(dir / name);
    // The expected list holds full paths in sorted order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(conflictedCopies(dir / "refs.zeshelf"), want);
    EXPECT_EQ(conflictedCopiesNote(dir / "refs.zeshelf"), "7 conflicted copies beside it (:foldin merges them)");
    // One copy gives the singular wording; a name with no copies gives an empty note.
    EXPECT_EQ(conflictedCopiesNote(dir / "other.zeshelf"), "1 conflicted copy beside it (:foldin merges them)");
    EXPECT_EQ(conflictedCopiesNote(dir / "none.zeshelf"), "");
}

// The window opening a shelf with conflicted copies beside it says so;
// :foldin merges each in as one step and moves it into merged/.
TEST(FoldIn, ConflictedCopiesAreMergedAndMovedNeverDeleted) {
    TempDir dir;
    Shelf shelf;
    addEntry(shelf, "one", "One");
    addEntry(shelf, "two", "Two");
    shelf.attach("two", "two.pdf", "%PDF two");
    shelf.title = "c";
    save(shelf, dir / "c.zeshelf");

    // Both copies start from the saved shelf, so each differs from it only by its own edits.
    Shelf syncthing = shelf;
    addEntry(syncthing, "three", "Three");
    syncthing.find("one")->set("title", "One, as the laptop had it");
    syncthing.find("two")->tags.push_back("laptop");
    save(syncthing, dir / "c.sync-conflict-20240101-101010-ABCDEFG.zeshelf");
    Shelf dropbox = shelf;
    dropbox.attach("one", "one.pdf", "%PDF one");
    dropbox.find("two")->set("journal", "J");
    save(dropbox, dir / "c (Ann's conflicted copy 2024-01-02).zeshelf");
    // Names that are not conflicted copies of this shelf.
    save(dropbox, dir / "c-notes.zeshelf");
    save(dropbox, dir / "cx.sync-conflict-1.zeshelf");
    fs::create_directory(dir / "merged");
    // A file already in merged/ under the same name forces the moved copy onto a new name, as
    // checked below.
    save(dropbox, dir / "merged/c (Ann's conflicted copy 2024-01-02).zeshelf");

    App app;
    app.doOpen(dir / "c.zeshelf");
    EXPECT_NE(app.status.find(" -- 2 conflicted copies beside it (:foldin merges them)"), std::string::npos)
        << app.status;

    app.exCommand("foldin");
    EXPECT_EQ(app.status,
              "folded in 2 conflicted copies: 5 entries merged, 1 conflict (tag conflict) -- moved to merged/");
    const Shelf& m = app.shelf;
    ASSERT_NE(m.find("three"), nullptr);
    // The open shelf keeps its own title; the copy's differing value goes into the note, named by
    // the copy's file name, and the entry is tagged conflict.
    EXPECT_EQ(std::string(m.find("one")->get("title")), "One");
    EXPECT_EQ(m.find("one")->note,
              "from c.sync-conflict-20240101-101010-ABCDEFG.zeshelf: title = {One, as the laptop had it}");
    EXPECT_TRUE(hasTag(m.find("one"), "conflict"));
    EXPECT_TRUE(hasTag(m.find("two"), "laptop"));
    EXPECT_EQ(std::string(m.find("two")->get("journal")), "J");
    ASSERT_NE(m.doc("one.pdf"), nullptr);
    EXPECT_EQ(m.find("one")->docs, std::vector<std::string>{"one.pdf"});
    EXPECT_TRUE(app.shelf.dirty);

    // Moved, not deleted; the copy already in merged/ stays as it was.
    EXPECT_FALSE(testutil::fileExists(dir / "c.sync-conflict-20240101-101010-ABCDEFG.zeshelf"));
    EXPECT_TRUE(testutil::fileExists(dir / "merged/c.sync-conflict-20240101-101010-ABCDEFG.zeshelf"));
    EXPECT_TRUE(testutil::fileExists(dir / "merged/c (Ann's conflicted copy 2024-01-02).zeshelf"));
    // The moved copy takes a " (2)" suffix because its name was already taken in merged/.
    EXPECT_TRUE(testutil::fileExists(dir / "merged/c (Ann's conflicted copy 2024-01-02) (2).zeshelf"));
    EXPECT_TRUE(testutil::fileExists(dir / "c-notes.zeshelf"));
    EXPECT_TRUE(testutil::fileExists(dir / "cx.sync-conflict-1.zeshelf"));

    // The copies were moved away, so a second fold-in finds nothing.
    app.exCommand("foldin");
    EXPECT_EQ(app.status, "no conflicted copies of c.zeshelf");

    // One step: undo gives the shelf as opened, papers too.
    app.doUndo();
    EXPECT_EQ(app.shelf.serialize(), load(dir / "c.zeshelf").serialize());
    EXPECT_EQ(app.shelf.doc("one.pdf"), nullptr);
}

}  // namespace
}  // namespace zemlo
