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

// Flips one bit of a member's data in a small archive file, `into` bytes in.
void flipBit(const std::string& path, const std::string& member, std::size_t into) {
    std::string f = testutil::readFile(path);
    const auto get = [&](std::size_t at, int n) {
        std::size_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(f[at + i]);
        return v;
    };
    std::size_t at = get(f.rfind(std::string("PK\x05\x06", 4)) + 16, 4);
    while (f.compare(at + 46, get(at + 28, 2), member) != 0) at += 46 + get(at + 28, 2) + get(at + 30, 2);
    const std::size_t local = get(at + 42, 4);
    f[local + 30 + get(local + 26, 2) + get(local + 28, 2) + into] ^= 0x08;
    testutil::writeFile(path, f);
}

// The members a CRC-32 check in pieces finds damaged.
Strings damagedMembers(const std::string& path) {
    std::vector<zemlo::zip::Entry> members;
    std::string err;
    EXPECT_TRUE(zemlo::zip::checkAll(path, members, err)) << err;
    Strings bad;
    for (const zemlo::zip::Entry& m : members)
        if (m.check != zemlo::zip::Check::good) bad.push_back(m.name);
    return bad;
}

// A BibTeX file of one entry, for jobs that import.
std::string oneBib(const TempDir& dir) {
    testutil::writeFile(dir / "one.bib", "@misc{one, title = {One}}\n");
    return dir / "one.bib";
}

const Shelf::PaperBytes kEveryLoad[] = {Shelf::PaperBytes::copied, Shelf::PaperBytes::mapped,
                                        Shelf::PaperBytes::kept, Shelf::PaperBytes::none};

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

// Each paper's record in a shelf file: its local header, name and bytes.
std::string paperRecord(const std::string& file, const std::string& name, std::size_t size) {
    const std::size_t at = file.find("docs/" + name);
    if (at == std::string::npos || at < 30 || file.compare(at - 30, 4, "PK\x03\x04") != 0) return {};
    return file.substr(at - 30, 30 + 5 + name.size() + size);
}

// A save that changes only the text leaves every paper's record as it was,
// byte for byte and in the same order, however the shelf was loaded, so
// git's delta compression stores such a save as a change of the text alone.
TEST(ShelfFile, ATextChangeLeavesEveryPapersRecordAsItWas) {
    TempDir dir;
    const std::string path = dir / "p.zeshelf";
    Shelf s = twoPapers();
    s.attach("a", "empty.pdf", "");
    std::string err;
    ASSERT_TRUE(s.save(path, err)) << err;
    const std::string first = testutil::readFile(path);
    const struct {
        const char* name;
        std::size_t size;
    } papers[] = {{"paper.pdf", 70000}, {"paper (2).pdf", 12}, {"empty.pdf", 0}};
    for (Shelf::PaperBytes how : {Shelf::PaperBytes::copied, Shelf::PaperBytes::mapped, Shelf::PaperBytes::kept}) {
        Shelf again;
        ASSERT_TRUE(again.load(path, err, how)) << err;
        again.find("b")->tags.push_back("tag" + std::to_string(int(how)));
        again.find("a")->set("title", std::string(1000 * (1 + int(how)), 'x'));
        ASSERT_TRUE(again.save(path, err)) << err;
        const std::string now = testutil::readFile(path);
        std::size_t last = 0;
        for (const auto& p : papers) {
            const std::string record = paperRecord(first, p.name, p.size);
            ASSERT_FALSE(record.empty()) << p.name;
            EXPECT_EQ(paperRecord(now, p.name, p.size), record) << p.name;
            EXPECT_GT(now.find(record), last) << p.name << " moved";
            last = now.find(record);
        }
    }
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
        {junk, junk + ": truncated or not a shelf (no zip directory at its end)"},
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

// One flipped bit in the shelf text: every load fails naming the member,
// leaves the shelf as it was, and the jobs report it rather than working
// on with a reference fewer.
TEST(ShelfCrc, DamagedTextFailsEveryLoad) {
    TempDir dir;
    const std::string path = dir / "text.zeshelf";
    std::string err;
    ASSERT_TRUE(twoPapers().save(path, err)) << err;
    flipBit(path, "shelf", 30);
    for (const Shelf::PaperBytes papers : kEveryLoad) {
        Shelf s = twoPapers();
        const std::string before = s.serialize();
        EXPECT_FALSE(s.load(path, err, papers)) << int(papers);
        EXPECT_EQ(err, "shelf: damaged (its check fails)");
        EXPECT_EQ(s.serialize(), before);
    }
    for (const char* job : {"--check", "--list", "--export"}) {
        const testutil::RunResult r = testutil::runZemlo({job, path});
        EXPECT_EQ(r.code, 1) << job;
        EXPECT_EQ(r.err, "shelf: damaged (its check fails)\n") << job;
        EXPECT_EQ(r.out, "") << job;
    }
    const testutil::RunResult add = testutil::runZemlo({"--import", oneBib(dir), path});
    EXPECT_EQ(add.code, 1);
    EXPECT_EQ(add.err, "shelf: damaged (its check fails)\n");
}

// A damaged paper loads (the rest of the shelf is sound), and every kind of
// load saves it with the CRC-32 it had, so zip tools still see the damage;
// a paper whose bytes the save had to read is known bad afterwards.
TEST(ShelfCrc, SavesKeepTheCrcOfADamagedPaper) {
    TempDir dir;
    const std::string damaged = dir / "damaged.zeshelf";
    std::string err;
    ASSERT_TRUE(twoPapers().save(damaged, err)) << err;
    flipBit(damaged, "docs/paper.pdf", 40000);
    ASSERT_EQ(damagedMembers(damaged), (Strings{"docs/paper.pdf"}));
    for (const Shelf::PaperBytes papers : {Shelf::PaperBytes::copied, Shelf::PaperBytes::mapped,
                                           Shelf::PaperBytes::kept}) {
        SCOPED_TRACE(int(papers));
        const std::string path = dir / ("saved" + std::to_string(int(papers)) + ".zeshelf");
        testutil::writeFile(path, testutil::readFile(damaged));
        Shelf s;
        ASSERT_TRUE(s.load(path, err, papers)) << err;
        ASSERT_EQ(s.docs.size(), 2u);
        Entry c;
        c.key = "c";
        s.add(c);
        s.attach("c", "fresh.pdf", binary(3000, 9));
        ASSERT_TRUE(s.save(path, err)) << err;  // over the file it was loaded from
        EXPECT_EQ(damagedMembers(path), (Strings{"docs/paper.pdf"}));
        if (papers != Shelf::PaperBytes::mapped) {  // written from memory, so read on the way
            ASSERT_NE(s.docs[0].data.recorded(), nullptr);
            EXPECT_EQ(s.docs[0].data.recorded()->check.load(), zemlo::zip::Check::bad);
        }
        EXPECT_EQ(s.docs[2].data.recorded(), nullptr) << "fresh bytes get a fresh CRC-32";
        // And a second save, from the shelf just saved, keeps it too.
        Shelf again;
        ASSERT_TRUE(again.load(path, err, papers)) << err;
        ASSERT_TRUE(again.save(dir / "again.zeshelf", err)) << err;
        EXPECT_EQ(damagedMembers(dir / "again.zeshelf"), (Strings{"docs/paper.pdf"}));
        if (testutil::haveTool("unzip")) {
            const testutil::RunResult t = testutil::run({"unzip", "-tq", dir / "again.zeshelf"});
            EXPECT_NE(t.code, 0);
            EXPECT_NE(t.out.find("bad CRC"), std::string::npos) << t.out;
            EXPECT_NE(t.out.find("docs/paper.pdf"), std::string::npos) << t.out;
            EXPECT_EQ(t.out.find("fresh.pdf"), std::string::npos) << t.out;
        }
    }
    Shelf listed;
    ASSERT_TRUE(listed.load(damaged, err, Shelf::PaperBytes::none)) << err;
    EXPECT_EQ(listed.docs.size(), 2u);
    EXPECT_FALSE(listed.save(dir / "none.zeshelf", err)) << "a shelf without its papers' bytes";
    EXPECT_FALSE(testutil::fileExists(dir / "none.zeshelf"));
}

// The jobs: --check names each damaged paper and fails; a job that saves
// keeps the damage visible; --extract writes the paper out, names it, fails.
TEST(ShelfCrc, JobsNameDamagedPapers) {
    TempDir dir;
    const std::string path = dir / "jobs.zeshelf";
    std::string err;
    ASSERT_TRUE(twoPapers().save(path, err)) << err;
    testutil::RunResult check = testutil::runZemlo({"--check", path});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out, "ok  2 references, 2 papers, 68 KB\n");

    flipBit(path, "docs/paper.pdf", 69999);
    flipBit(path, "docs/paper (2).pdf", 0);
    check = testutil::runZemlo({"--check", path});
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(check.out, "ok  2 references, 2 papers, 68 KB\n");
    EXPECT_NE(check.err.find("docs/paper.pdf: damaged (its check fails)\n"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("docs/paper (2).pdf: damaged (its check fails)\n"), std::string::npos) << check.err;

    const testutil::RunResult import = testutil::runZemlo({"--import", oneBib(dir), path});
    EXPECT_EQ(import.code, 0) << import.err;
    EXPECT_EQ(damagedMembers(path), (Strings{"docs/paper.pdf", "docs/paper (2).pdf"}));

    const testutil::RunResult extract = testutil::runZemlo({"--extract", path, dir / "out"});
    EXPECT_EQ(extract.code, 1);
    EXPECT_NE(extract.err.find("docs/paper.pdf: damaged (its check fails)\n"), std::string::npos) << extract.err;
    EXPECT_TRUE(testutil::fileExists(dir / "out/paper.pdf"));
}

// A shelf of a few megabytes whose paper unpacks to a gigabyte, made by
// Python's zipfile: the jobs that read the text only check the paper in
// pieces and say "ok"; the jobs that would need the paper in memory refuse
// with a message naming it. None of them passes a 600 MB address space, and
// none is killed.
TEST(ShelfCrc, PackedBombStaysPacked) {
    TempDir dir;
    const std::string bomb = dir / "bomb.zeshelf", other = dir / "other.zeshelf";
    const char* const script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr('shelf', b'zemlo cite 1\n\nentry a\n  @type misc\n  @doc bomb.pdf\n')
    with z.open('docs/bomb.pdf', 'w', force_zip64=True) as f:
        zeros = bytes(1 << 20)
        for _ in range(1024): f.write(zeros)
)";
    const testutil::RunResult py = testutil::run({"python3", "-c", script, bomb});
    ASSERT_EQ(py.code, 0) << py.err;
    const std::string refused = "docs/bomb.pdf: unpacks to more than 256 MB, too much to hold in memory\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {{"--check", bomb}, 0, "ok  1 reference, 1 paper, 1024.0 MB\n", "1 without a year, 1 without an author\n"},
        {{"--list", bomb}, 0, "a" + std::string(27, ' ') + " " + std::string(5, ' ') + "   [paper]\n", ""},
        {{"--import", oneBib(dir), bomb}, 1, "", refused},
        {{"--import", bomb, other}, 1, "", refused},
        {{"--extract", bomb, dir / "out"}, 1, "", refused},
    };
    for (const Case& c : cases) {
        // AddressSanitizer reserves terabytes of address space for its
        // shadow, so a sanitized build runs without the limit.
#if defined(__SANITIZE_ADDRESS__)
        std::string line = "exec '" + std::string(ZEMLO_EXE) + "'";
#else
        std::string line = "ulimit -v 614400; exec '" + std::string(ZEMLO_EXE) + "'";
#endif
        for (const std::string& a : c.args) line += " '" + a + "'";
        const testutil::RunResult r = testutil::run({"bash", "-c", line});
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    EXPECT_FALSE(testutil::fileExists(other));
    std::string err;
    Shelf s;
    EXPECT_FALSE(s.load(bomb, err, Shelf::PaperBytes::kept));
    EXPECT_EQ(err + "\n", refused);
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
