// The shelf file: saving and loading whole shelves, damaged and foreign
// archives, failed saves, and the file as zip tools see it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"
#include "codec/zip.h"
#include "library/shelf.h"
#include "support/testutil.h"

using zemlo::Entry;
using zemlo::Shelf;
using testutil::TempDir;

namespace {

using Strings = std::vector<std::string>;

// Bytes of every value, including NUL and line ends, so nothing may be
// treated as text on the way.
std::string binary(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

Shelf twoPapers() {
    Shelf s;
    s.title = "papers";
    Entry a;
    a.key = "a";
    s.add(a);
    Entry b;
    b.key = "b";
    s.add(b);
    s.attach("a", "paper.pdf", binary(70000, 1));
    s.attach("b", "paper.pdf", std::string("%PDF-1.4\r\n\0\n", 12));
    s.addToCollection("c", "b");
    return s;
}

void writeZip(const std::string& path, const std::vector<zemlo::zip::Entry>& members) {
    std::string err;
    ASSERT_TRUE(zemlo::zip::write(path, members, err)) << err;
}

}  // namespace

TEST(ShelfFile, EmptyShelfHoldsOnlyTheText) {
    TempDir dir;
    const std::string path = dir / "empty.zeshelf";
    Shelf s;
    s.dirty = true;
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;
    EXPECT_FALSE(s.dirty);

    std::vector<zemlo::zip::Entry> members;
    ASSERT_TRUE(zemlo::zip::read(path, members, err)) << err;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "shelf");
    EXPECT_EQ(members[0].data, "zemlo cite 1\n");

    Shelf back;
    back.dirty = true;
    ASSERT_TRUE(back.load(path, err)) << err;
    EXPECT_TRUE(back.entries.empty() && back.docs.empty() && back.collections.empty());
    EXPECT_FALSE(back.dirty);
}

TEST(ShelfFile, PapersRoundTripByteForByte) {
    TempDir dir;
    const std::string path = dir / "two.zeshelf";
    Shelf s = twoPapers();
    const std::vector<zemlo::Doc> before = s.docs;
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;

    // Saving leaves the papers in memory as they were, in the very buffers
    // that copies of the papers (the undo history's) share.
    ASSERT_EQ(s.docs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(s.docs[i].data.shares(before[i].data)) << i;
    EXPECT_EQ(s.docs[0].data, binary(70000, 1));
    EXPECT_EQ(s.docs[1].data, std::string("%PDF-1.4\r\n\0\n", 12));

    Shelf back;
    back.add(Entry{});  // whatever was there goes
    ASSERT_TRUE(back.load(path, err)) << err;
    EXPECT_FALSE(back.dirty);
    EXPECT_EQ(back.title, "papers");
    ASSERT_EQ(back.docs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.docs[i].name, before[i].name);
        EXPECT_EQ(back.docs[i].data, before[i].data);
    }
    EXPECT_EQ(back.find("a")->docs, (Strings{"paper.pdf"}));
    EXPECT_EQ(back.find("b")->docs, (Strings{"paper (2).pdf"}));
    EXPECT_EQ(back.collection("c")->keys, (Strings{"b"}));
    EXPECT_EQ(back.serialize(), s.serialize());
}

// A mapped load, as the command-line jobs load: the papers stay in the
// file, and saving over that very file (a second time too, copying from a
// file that has since been replaced) keeps every paper and adds the new one.
TEST(ShelfFile, MappedLoadSavesOverItsOwnFile) {
    TempDir dir;
    const std::string path = dir / "two.zeshelf";
    Shelf s = twoPapers();
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;
    const std::string first = testutil::readFile(path);

    Shelf mapped;
    ASSERT_TRUE(mapped.load(path, err, Shelf::PaperBytes::mapped)) << err;
    ASSERT_TRUE(mapped.save(path, err)) << err;
    EXPECT_TRUE(testutil::readFile(path) == first) << "an unchanged shelf saves the same bytes";
    mapped.attach("b", "new.pdf", binary(5000, 3));
    ASSERT_TRUE(mapped.save(path, err)) << err;

    Shelf back;
    ASSERT_TRUE(back.load(path, err)) << err;
    ASSERT_EQ(back.docs.size(), 3u);
    EXPECT_EQ(back.docs[0].data, binary(70000, 1));
    EXPECT_EQ(back.docs[1].data, std::string("%PDF-1.4\r\n\0\n", 12));
    EXPECT_EQ(back.docs[2].data, binary(5000, 3));
    EXPECT_EQ(back.serialize(), mapped.serialize());
}

// A kept load, as the window loads: the shelf text and papers stay in the
// file's mapping under a lease. Another program rewriting the file in place
// (cp of a smaller shelf over it, which cuts it short first) waits until the
// mapping is a private copy, so the open shelf reads, and saves, exactly what
// it loaded; the file then holds what the other program wrote.
TEST(ShelfFile, KeptLoadOutlivesTheFileRewrittenInPlace) {
    TempDir dir;
    const std::string path = dir / "kept.zeshelf", other = dir / "other.zeshelf", saved = dir / "saved.zeshelf";
    Shelf s = twoPapers();
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;
    Shelf small;
    small.title = "another";
    ASSERT_TRUE(small.save(other, err)) << err;

    Shelf kept;
    ASSERT_TRUE(kept.load(path, err, Shelf::PaperBytes::kept)) << err;
    ASSERT_NE(kept.mappedFile(), nullptr) << "a file of our own on a local disk can be leased";
    const char* text = kept.mappedFile()->data();
    const std::string before = kept.serialize();
    ASSERT_EQ(std::system(("cp " + other + " " + path).c_str()), 0);
    EXPECT_EQ(testutil::readFile(path), testutil::readFile(other));

    EXPECT_EQ(kept.mappedFile()->data(), text);
    EXPECT_EQ(kept.serialize(), before);
    ASSERT_EQ(kept.docs.size(), 2u);
    EXPECT_EQ(kept.docs[0].data, binary(70000, 1));
    ASSERT_TRUE(kept.save(saved, err)) << err;
    Shelf back;
    ASSERT_TRUE(back.load(saved, err)) << err;
    EXPECT_EQ(back.serialize(), before);
    EXPECT_EQ(back.docs[0].data, binary(70000, 1));
    EXPECT_EQ(back.docs[1].data, std::string("%PDF-1.4\r\n\0\n", 12));
}

// Where no lease is to be had (the file is open for writing elsewhere), a
// kept load copies what it reads, and later writes to the file do not reach
// the shelf.
TEST(ShelfFile, KeptLoadCopiesWithoutALease) {
    TempDir dir;
    const std::string path = dir / "busy.zeshelf";
    Shelf s = twoPapers();
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;
    const std::string bytes = testutil::readFile(path);
    const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    Shelf kept;
    ASSERT_TRUE(kept.load(path, err, Shelf::PaperBytes::kept)) << err;
    EXPECT_EQ(kept.mappedFile(), nullptr);
    const std::string before = kept.serialize();
    const std::string zeros(bytes.size(), '\0');
    EXPECT_EQ(::pwrite(writer, zeros.data(), zeros.size(), 0), ssize_t(zeros.size()));
    ::close(writer);
    EXPECT_EQ(kept.serialize(), before);
    EXPECT_EQ(kept.docs[0].data, binary(70000, 1));
}

TEST(ShelfFile, ForeignMembersAndPaperNames) {
    TempDir dir;
    const std::string path = dir / "edited.zeshelf";
    writeZip(path, {
                       {"docs/first.pdf", "1"},
                       {"shelf", "zemlo cite 1\n\nentry old\n"},
                       {"README", "ignored"},
                       {"docs/.", "2"},  // the zip reader skips a bare "docs/" as a folder
                       {"docs/a/b.pdf", "3"},
                       {"docs/orphan.pdf", "4"},
                       {"shelf", "zemlo cite 1\n\nentry k\n  @doc first.pdf\n  @doc gone.pdf\n"
                                 "  @doc document\n  @doc a_b.pdf\n"},
                   });
    Shelf s;
    std::string err;
    ASSERT_TRUE(s.load(path, err)) << err;
    ASSERT_EQ(s.entries.size(), 1u);  // the last "shelf" member counts
    EXPECT_EQ(s.entries[0].key, "k");
    // A paper listed but missing from the archive is dropped from the entry.
    EXPECT_EQ(s.entries[0].docs, (Strings{"first.pdf", "document", "a_b.pdf"}));
    Strings names;
    for (const zemlo::Doc& d : s.docs) names.push_back(d.name);
    // Papers no entry lists are kept.
    EXPECT_EQ(names, (Strings{"first.pdf", "document", "a_b.pdf", "orphan.pdf"}));
    EXPECT_EQ(s.doc("a_b.pdf")->data, "3");
}

TEST(ShelfFile, DamagedFilesLeaveTheShelfAlone) {
    TempDir dir;
    const std::string missing = dir / "missing.zeshelf";
    const std::string empty = dir / "empty.zeshelf";
    const std::string junk = dir / "junk.zeshelf";
    const std::string noShelf = dir / "noshelf.zeshelf";
    testutil::writeFile(empty, "");
    testutil::writeFile(junk, "zemlo cite 1\nthis is not a zip archive at all\n");
    writeZip(noShelf, {{"docs/x.pdf", "x"}, {"Shelf", "zemlo cite 1\n"}});
    struct Case {
        std::string path, err;
    };
    const std::vector<Case> cases = {
        {missing, "cannot read " + missing},
        {empty, empty + " is empty"},
        {junk, junk + " is not a zip archive"},
        {noShelf, "no shelf inside " + noShelf},
    };
    for (const Case& c : cases) {
        Shelf s = twoPapers();
        s.dirty = false;
        const std::string before = s.serialize();
        std::string err;
        EXPECT_FALSE(s.load(c.path, err)) << c.path;
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(s.serialize(), before);
        EXPECT_EQ(s.docs.size(), 2u);
        EXPECT_FALSE(s.dirty);
    }
}

TEST(ShelfFile, RejectedShelfText) {
    TempDir dir;
    struct Case {
        std::string text, err;
    };
    const std::vector<Case> cases = {
        {"@article{x, title={not a shelf}}\n", "not a zemlo shelf"},
        {"", "not a zemlo shelf"},
        {"zemlo cite 1\n\nentry \n", "an entry with no key"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "bad.zeshelf";
        writeZip(path, {{"shelf", c.text}, {"docs/p.pdf", "p"}});
        Shelf s;
        std::string err;
        EXPECT_FALSE(s.load(path, err));
        EXPECT_EQ(err, c.err);
        EXPECT_TRUE(s.docs.empty());  // papers are only read after the text
    }
}

TEST(ShelfFile, SaveToAnUnwritablePlaceReportsAndStaysDirty) {
    TempDir dir;
    const std::string path = dir / "no/such/folder/x.zeshelf";
    Shelf s = twoPapers();
    std::string err;
    EXPECT_FALSE(s.save(path, err));
    EXPECT_EQ(err, "cannot write " + path + ": no such file or directory");
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.docs[0].data, binary(70000, 1));
}

// A save that fails part-way (here: the file size limit is hit while writing)
// must report it, keep the shelf dirty and leave the previous file loadable.
TEST(ShelfFile, FailedSaveKeepsThePreviousFile) {
    TempDir dir;
    const std::string path = dir / "kept.zeshelf";
    {
        Shelf old;
        Entry e;
        e.key = "old";
        old.add(e);
        std::string err;
        ASSERT_TRUE(old.save(path, err)) << err;
    }
    const std::string oldBytes = testutil::readFile(path);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        Shelf big;
        Entry e;
        e.key = "new";
        big.add(e);
        big.attach("new", "big.pdf", binary(1 << 20, 7));
        std::string err;
        bool ok = big.save(path, err);
        int code = 0;
        if (ok) code |= 1;
        if (err != "cannot write " + path + ": the file is too large for its limit") code |= 2;
        if (!big.dirty) code |= 4;
        if (big.docs[0].data != binary(1 << 20, 7)) code |= 8;
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: wrong message, "
                                         "4: marked clean, 8: papers lost";

    EXPECT_EQ(testutil::readFile(path), oldBytes);
    Shelf back;
    std::string err;
    ASSERT_TRUE(back.load(path, err)) << err;
    EXPECT_NE(back.find("old"), nullptr);
}

TEST(ShelfFile, ZipToolsReadItAndItReadsTheirs) {
    if (!testutil::haveTool("unzip") || !testutil::haveTool("zip")) GTEST_SKIP() << "no zip tools";
    TempDir dir;
    const std::string path = dir / "tools.zeshelf";
    Shelf s = twoPapers();
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;

    testutil::RunResult test = testutil::run({"unzip", "-tq", path});
    EXPECT_EQ(test.code, 0) << test.out << test.err;
    testutil::RunResult list = testutil::run({"zipinfo", "-1", path});
    EXPECT_EQ(list.out, "shelf\ndocs/paper.pdf\ndocs/paper (2).pdf\n");
    testutil::RunResult verbose = testutil::run({"zipinfo", path});
    EXPECT_EQ(verbose.out.find("defN"), std::string::npos) << "papers must be stored";
    EXPECT_EQ(testutil::run({"unzip", "-p", path, "docs/paper.pdf"}).out, s.docs[0].data);
    EXPECT_EQ(testutil::run({"unzip", "-p", path, "shelf"}).out, s.serialize());

    // A shelf put together with the zip tool, its text deflated, loads too,
    // copied, mapped and kept alike.
    const std::string folder = dir / "made";
    testutil::run({"mkdir", "-p", folder + "/docs"});
    testutil::writeFile(folder + "/shelf", s.serialize() + std::string(2000, '#') + "\n");
    testutil::writeFile(folder + "/docs/paper.pdf", "one");
    testutil::writeFile(folder + "/docs/paper (2).pdf", "two");
    const std::string made = dir / "made.zeshelf";
    testutil::RunResult zip = testutil::run({"sh", "-c", "cd '" + folder + "' && zip -q -r -9 '" + made + "' shelf docs"});
    ASSERT_EQ(zip.code, 0) << zip.err;
    for (const auto papers : {Shelf::PaperBytes::copied, Shelf::PaperBytes::mapped, Shelf::PaperBytes::kept}) {
        Shelf back;
        ASSERT_TRUE(back.load(made, err, papers)) << err;
        EXPECT_EQ(back.entries.size(), 2u);
        ASSERT_NE(back.doc("paper (2).pdf"), nullptr);
        EXPECT_EQ(back.doc("paper (2).pdf")->data, "two");
        EXPECT_EQ(back.find("b")->docs, (Strings{"paper (2).pdf"}));
    }
}

TEST(ReadTextFile, WholeFileAsBytes) {
    TempDir dir;
    bool ok = true;
    EXPECT_EQ(zemlo::readTextFile(dir / "missing", ok), "");
    EXPECT_FALSE(ok);

    testutil::writeFile(dir / "empty", "");
    ok = false;
    EXPECT_EQ(zemlo::readTextFile(dir / "empty", ok), "");
    EXPECT_TRUE(ok);

    const std::string bytes = binary(200000, 3) + std::string("\r\n\x1a\0tail", 8);
    testutil::writeFile(dir / "bin", bytes);
    EXPECT_EQ(zemlo::readTextFile(dir / "bin", ok), bytes);
    EXPECT_TRUE(ok);
}
