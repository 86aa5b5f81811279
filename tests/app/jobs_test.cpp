// The command-line jobs as a user runs them: the built executable on real
// files, with standard output, standard error and the exit code compared
// exactly. What the jobs write is opened with other tools too: unzip for the
// shelf archive, Debian's pybtex for the exported BibTeX.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::readFile;
using testutil::RunResult;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

std::string fixture(const std::string& name) { return testutil::dataDir() + "/jobs/" + name; }

std::string sampleBib() { return std::string(ZEMLO_SOURCE_DIR) + "/examples/sample.bib"; }

void expectRun(const RunResult& r, int code, const std::string& out, const std::string& err) {
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

// A zip archive with these members, written by Python's zipfile module, so
// the test shelves do not depend on the program's own zip writer.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    for i in range(2, len(sys.argv), 2):\n"
                                  "        z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                                  path};
    for (const auto& [name, data] : members) {
        argv.push_back(name);
        argv.push_back(data);
    }
    RunResult r = testutil::run(argv);
    ASSERT_EQ(r.code, 0) << r.err;
}

// --read ----------------------------------------------------------------

struct ReadCase {
    const char* file;
    int code;
    const char* out;
};

TEST(ReadJob, PrintsWhatThePdfHolds) {
    const ReadCase cases[] = {
        {"info.pdf", 0,
         "file     info.pdf (699 bytes)\n"
         "pages    2\n"
         "title    A Study of Shelves\n"
         "authors  Mia Lind; Jon Berg\n"
         "doi      10.1234/shelf.2020.7  (found in the text)\n"
         "year     -\n"
         "journal  -\n"
         "source   document info\n"},
        {"xmp.pdf", 0,
         "file     xmp.pdf (1 KB)\n"
         "pages    1\n"
         "title    Grüne Regale & Kisten\n"
         "authors  Jürgen Ökonom; Ada Lovelace\n"
         "doi      10.5555/xmp.1234\n"
         "year     2021\n"
         "journal  Journal of Shelving\n"
         "source   xmp\n"},
        // The DOI is split over two strings inside a compressed page stream.
        {"textdoi.pdf", 0,
         "file     textdoi.pdf (510 bytes)\n"
         "pages    1\n"
         "title    -\n"
         "authors  -\n"
         "doi      10.48550/arXiv.2101.00001  (found in the text)\n"
         "year     -\n"
         "journal  -\n"
         "source   -\n"},
        {"bare scan.pdf", 3,
         "file     bare scan.pdf (493 bytes)\n"
         "pages    1\n"
         "title    -\n"
         "authors  -\n"
         "doi      -\n"
         "year     -\n"
         "journal  -\n"
         "source   -\n"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.file);
        expectRun(runZemlo({"--read", fixture(c.file)}), c.code, c.out, "");
    }
}

// A file with nothing to read, whether not a PDF or empty (an empty file
// cannot be mapped and is read instead), and a missing file.
TEST(ReadJob, NotAPdfEmptyAndMissingFiles) {
    TempDir dir;
    writeFile(dir / "notes.txt", "just some notes, 10.1234/looks.like.a.doi\n");
    writeFile(dir / "empty.pdf", "");
    using NameSize = std::pair<const char*, const char*>;
    for (const auto& [name, size] : {NameSize{"notes.txt", "42 bytes"}, NameSize{"empty.pdf", "0 KB"}})
        expectRun(runZemlo({"--read", dir / name}), 3,
                  "file     " + std::string(name) + " (" + size + ")\n"
                  "pages    0\n"
                  "title    -\n"
                  "authors  -\n"
                  "doi      -\n"
                  "year     -\n"
                  "journal  -\n"
                  "source   -\n",
                  "");
    expectRun(runZemlo({"--read", dir / "absent.pdf"}), 1, "", "cannot read " + (dir / "absent.pdf") + "\n");
}

// Only regular files are mapped; a pipe is read and gives the same result.
TEST(ReadJob, PipesAreReadToo) {
    const auto fromFile = runZemlo({"--read", fixture("xmp.pdf")});
    const auto fromPipe = runZemlo({"--read", "/dev/stdin"}, readFile(fixture("xmp.pdf")));
    EXPECT_EQ(fromPipe.code, 0) << fromPipe.err;
    ASSERT_NE(fromFile.out.find("source   xmp"), std::string::npos);
    EXPECT_EQ(fromPipe.out.substr(fromPipe.out.find('\n')), fromFile.out.substr(fromFile.out.find('\n')));
}

// --import --------------------------------------------------------------

TEST(ImportJob, CreatesMergesAndReimports) {
    TempDir dir;
    const std::string shelf = dir / "reading list.zeshelf";

    expectRun(runZemlo({"--import", fixture("small.bib"), shelf}), 0,
              "3 added, 0 updated, 0 already here -> " + shelf + "\n",
              "warning: field 'pages' in @misc{a-rather-long-citation-key-of-forty} has no value\n");

    // The file is a zip archive any tool can read; the new shelf is titled
    // after the file name.
    RunResult names = testutil::run({"unzip", "-Z1", shelf});
    EXPECT_EQ(names.out, "shelf\n");
    RunResult text = testutil::run({"unzip", "-p", shelf, "shelf"});
    EXPECT_EQ(text.out.rfind("zemlo cite 1\ntitle reading list\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("  journal = Ark. J. Opt.\n"), std::string::npos) << text.out;

    expectRun(runZemlo({"--import", fixture("small.bib"), shelf}), 0,
              "0 added, 0 updated, 3 already here -> " + shelf + "\n",
              "warning: field 'pages' in @misc{a-rather-long-citation-key-of-forty} has no value\n");

    // Matched by DOI (other case, blanks around it) and by key; existing
    // values are kept, missing fields are filled in. The key that merged
    // by DOI stays as the entry's alias, and the job says so.
    expectRun(runZemlo({"--import", fixture("update.bib"), shelf}), 0,
              "renamed merged into lind2020 (same DOI)\n0 added, 1 updated, 1 already here -> " + shelf + "\n", "");
    RunResult out = runZemlo({"--export", shelf});
    ASSERT_EQ(out.code, 0);
    EXPECT_NE(out.out.find("    title = {A Study of {\\\"O}resund Light},\n"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("   volume = {7},\n"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("  author = {Berg, Jon and Aho, Al},\n"), std::string::npos) << out.out;
}

TEST(ImportJob, FailuresLeaveNoShelfBehind) {
    TempDir dir;
    const std::string shelf = dir / "new.zeshelf";
    expectRun(runZemlo({"--import", dir / "absent.bib", shelf}), 1, "",
              "cannot read " + (dir / "absent.bib") + "\n");
    expectRun(runZemlo({"--import", fixture("noentries.bib"), shelf}), 1, "",
              "no BibTeX entries here -- nothing in the file begins with '@'\n");
    EXPECT_FALSE(testutil::fileExists(shelf));

    // A paper or other binary file is not read as BibTeX, not even where an
    // '@' in it would start an entry.
    writeFile(dir / "nul.bib", std::string("@misc{a,\0title={x}}", 20));
    for (const std::string& path : {fixture("xmp.pdf"), dir / "nul.bib"})
        expectRun(runZemlo({"--import", path, shelf}), 1, "", path + ": not a BibTeX file\n");
    EXPECT_FALSE(testutil::fileExists(shelf));

    // Nowhere to save: the save error, and the warnings are not printed.
    const std::string lost = dir / "no such folder/new.zeshelf";
    expectRun(runZemlo({"--import", fixture("small.bib"), lost}), 1, "", "cannot write " + lost + ": no such file or directory\n");
}

TEST(ImportJob, EmptyBibGivesAnEmptyShelf) {
    TempDir dir;
    const std::string shelf = dir / "empty.zeshelf";
    writeFile(dir / "empty.bib", "");
    expectRun(runZemlo({"--import", dir / "empty.bib", shelf}), 0,
              "0 added, 0 updated, 0 already here -> " + shelf + "\n", "");
    expectRun(runZemlo({"--list", shelf}), 0, "", "");
    expectRun(runZemlo({"--check", shelf}), 0, "ok  0 references, 0 papers, 0 KB\n", "");
    expectRun(runZemlo({"--export", shelf}), 0, "% Written by zemlo cite.\n", "");
}

// An existing file that is not a shelf is never replaced by --import or
// --add: the job stops with the load error.
TEST(ShelfJobs, RefuseToOverwriteAFileThatIsNotAShelf) {
    TempDir dir;
    struct Target {
        std::string name;
        std::string error;  // after the path, or the whole message
        bool pathFirst;
    };
    writeFile(dir / "notes.zeshelf", "my notes, not a shelf\n");
    writeFile(dir / "empty.zeshelf", "");
    writeZip(dir / "other.zip", {{"readme.txt", "hello"}, {"docs/a.pdf", "%PDF-1.4"}});
    const Target targets[] = {
        {"notes.zeshelf", ": truncated or not a shelf (no zip directory at its end)", true},
        {"empty.zeshelf", " is empty", true},
        {"other.zip", "no shelf inside ", false},
    };
    for (const Target& t : targets) {
        const std::string path = dir / t.name;
        const std::string before = readFile(path);
        const std::string err = (t.pathFirst ? path + t.error : t.error + path) + "\n";
        SCOPED_TRACE(t.name);
        expectRun(runZemlo({"--import", fixture("small.bib"), path}), 1, "", err);
        expectRun(runZemlo({"--add", path, fixture("info.pdf")}), 1, "", err);
        EXPECT_EQ(readFile(path), before);
    }
}

// --add, then everything else on the shelf it made -------------------------

TEST(ShelfJobs, AddListCheckExportExtract) {
    TempDir dir;
    const std::string shelf = dir / "papers.zeshelf";

    expectRun(runZemlo({"--add", shelf, fixture("xmp.pdf")}), 0, "okonom2021grune  <- xmp.pdf (1 KB)\n", "");
    expectRun(runZemlo({"--add", shelf, fixture("xmp.pdf")}), 0, "okonom2021gruneb  <- xmp (2).pdf (1 KB)\n", "");
    // No metadata: an article titled after the file, holding only the paper.
    expectRun(runZemlo({"--add", shelf, fixture("bare scan.pdf")}), 0, "anonbare  <- bare scan.pdf (493 bytes)\n", "");

    // A file name is typed text: its special characters are escaped, so
    // the export reads back as the same title.
    std::filesystem::copy_file(fixture("bare scan.pdf"), dir / "R&D 50% {draft}.pdf");
    const std::string odd = dir / "odd.zeshelf";
    expectRun(runZemlo({"--add", odd, dir / "R&D 50% {draft}.pdf"}), 0,
              "anondraft  <- R&D 50% {draft}.pdf (493 bytes)\n", "");
    expectRun(runZemlo({"--export", odd}), 0,
              "% Written by zemlo cite.\n\n@article{anondraft,\n  title = {R\\&D 50\\% \\{draft\\}},\n}\n", "");
    expectRun(runZemlo({"--list", odd}), 0,
              "anondraft                          R&D 50% {draft}  [paper]\n", "");

    const std::string entry =
        "   author = {J{\\\"u}rgen {\\\"O}konom and Ada Lovelace},\n"
        "    title = {Gr{\\\"u}ne Regale \\& Kisten},\n"
        "  journal = {Journal of Shelving},\n"
        "     year = {2021},\n"
        "      doi = {10.5555/xmp.1234},\n"
        "}\n";
    const std::string bib = "% Written by zemlo cite.\n\n@article{okonom2021grune,\n" + entry +
                            "\n@article{okonom2021gruneb,\n" + entry +
                            "\n@article{anonbare,\n  title = {bare scan},\n}\n";
    expectRun(runZemlo({"--export", shelf}), 0, bib, "");

    expectRun(runZemlo({"--list", shelf}), 0,
              "anonbare                           bare scan  [paper]\n"
              "okonom2021grune              2021  Grüne Regale & Kisten  [paper]\n"
              "okonom2021gruneb             2021  Grüne Regale & Kisten  [paper]\n",
              "");
    // The same PDF added twice is told, without failing the check.
    expectRun(runZemlo({"--check", shelf}), 0, "ok  3 references, 3 papers, 3 KB\n",
              "1 without a year, 1 without an author\n"
              "same paper bytes: okonom2021grune (xmp.pdf), okonom2021gruneb (xmp (2).pdf)\n");

    // The papers are stored unchanged; unzip checks the CRCs.
    RunResult names = testutil::run({"unzip", "-Z1", shelf});
    EXPECT_EQ(names.out, "shelf\ndocs/xmp.pdf\ndocs/xmp (2).pdf\ndocs/bare scan.pdf\n");
    EXPECT_EQ(testutil::run({"unzip", "-tq", shelf}).code, 0);
    EXPECT_EQ(testutil::run({"unzip", "-p", shelf, "docs/xmp.pdf"}).out, readFile(fixture("xmp.pdf")));

    const std::string out = dir / "out/nested";
    expectRun(runZemlo({"--extract", shelf, out}), 0, "3 papers written to " + out + "\n", "");
    EXPECT_EQ(readFile(out + "/xmp.pdf"), readFile(fixture("xmp.pdf")));
    EXPECT_EQ(readFile(out + "/xmp (2).pdf"), readFile(fixture("xmp.pdf")));
    EXPECT_EQ(readFile(out + "/bare scan.pdf"), readFile(fixture("bare scan.pdf")));

    const std::string file = dir / "papers.bib";
    expectRun(runZemlo({"--export", shelf, file}), 0, "wrote 3 entries to " + file + "\n", "");
    EXPECT_EQ(readFile(file), bib);
}

TEST(ShelfJobs, ListAndCheckOfImportedShelf) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    ASSERT_EQ(runZemlo({"--import", fixture("small.bib"), shelf}).code, 0);
    // Author order; a key longer than 28 columns runs on.
    expectRun(runZemlo({"--list", shelf}), 0,
              "berg                               Shelves and Boxes\n"
              "a-rather-long-citation-key-of-forty in press Untitled draft\n"
              "lind2020                     2020  A Study of Öresund Light\n",
              "");
    expectRun(runZemlo({"--check", shelf}), 0, "ok  3 references, 0 papers, 0 KB\n",
              "1 without a year, 1 without an author\n");
}

TEST(ShelfJobs, LoadFailuresAndMissingOperands) {
    TempDir dir;
    const std::string absent = dir / "absent.zeshelf";
    for (const char* job : {"--export", "--list", "--check", "--extract"}) {
        SCOPED_TRACE(job);
        expectRun(runZemlo({job, absent, dir / "x"}), 1, "", "cannot read " + absent + "\n");
    }
    EXPECT_FALSE(testutil::fileExists(dir / "x"));

    const std::string shelf = dir / "s.zeshelf";
    ASSERT_EQ(runZemlo({"--import", fixture("small.bib"), shelf}).code, 0);
    expectRun(runZemlo({"--extract", shelf}), 2, "", "missing a directory\n");
    expectRun(runZemlo({"--add", shelf, dir / "absent.pdf"}), 1, "", "cannot read " + (dir / "absent.pdf") + "\n");
}

// --export --------------------------------------------------------------

TEST(ExportJob, FailedWritesAreReported) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    ASSERT_EQ(runZemlo({"--import", sampleBib(), shelf}).code, 0);
    expectRun(runZemlo({"--export", shelf, dir / "no such folder/out.bib"}), 1, "", "cannot write\n");
    // The file opens but the text does not fit: not a success.
    expectRun(runZemlo({"--export", shelf, "/dev/full"}), 1, "", "cannot write\n");
}

// The sample bibliography goes through import and export and an independent
// BibTeX reader finds the same entries, types and field values in both.
TEST(ExportJob, PybtexReadsBackTheSample) {
    if (!testutil::haveTool("/usr/bin/python3") ||
        testutil::run({"/usr/bin/python3", "-c", "import pybtex"}).code != 0)
        GTEST_SKIP() << "python3-pybtex is not installed";
    TempDir dir;
    const std::string shelf = dir / "sample.zeshelf";
    RunResult imp = runZemlo({"--import", sampleBib(), shelf});
    ASSERT_EQ(imp.code, 0) << imp.err;
    EXPECT_EQ(imp.out, "35 added, 0 updated, 0 already here -> " + shelf + "\n");
    EXPECT_EQ(imp.err, "");
    const std::string out = dir / "sample.bib";
    ASSERT_EQ(runZemlo({"--export", shelf, out}).code, 0);

    const char* script =
        "import sys\n"
        "from pybtex.database import parse_file\n"
        "def load(path):\n"
        "    got = {}\n"
        "    for key, e in parse_file(path).entries.items():\n"
        "        fields = {n.lower(): v for n, v in e.fields.items()}\n"
        "        for role, people in e.persons.items():\n"
        "            fields[role.lower()] = ' and '.join(str(p) for p in people)\n"
        "        got[key] = (e.type.lower(), fields)\n"
        "    return got\n"
        "a, b = load(sys.argv[1]), load(sys.argv[2])\n"
        "for k in sorted(set(a) | set(b)):\n"
        "    if a.get(k) != b.get(k):\n"
        "        print('differs:', k, a.get(k), b.get(k))\n"
        "print('entries', len(a), len(b))\n";
    RunResult r = testutil::run({"/usr/bin/python3", "-c", script, sampleBib(), out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "entries 35 35\n");
}

// --extract -------------------------------------------------------------

// Paper names from a hand-made archive cannot lead outside the folder.
TEST(ExtractJob, NamesStayInsideTheFolder) {
    TempDir dir;
    const std::string shelf = dir / "odd.zeshelf";
    writeZip(shelf, {{"shelf", "zemlo cite 1\n\nentry a\n  @doc ../evil.pdf\n"},
                     {"docs/../evil.pdf", "one"},
                     {"docs/..", "two"}});
    std::filesystem::create_directory(dir / "box");
    const std::string out = dir / "box/out";
    expectRun(runZemlo({"--extract", shelf, out}), 0, "2 papers written to " + out + "\n", "");
    std::vector<std::string> inside, beside;
    for (const auto& f : std::filesystem::directory_iterator(out)) inside.push_back(f.path().filename());
    for (const auto& f : std::filesystem::directory_iterator(dir / "box")) beside.push_back(f.path().filename());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"_evil.pdf", "document"}));
    EXPECT_EQ(beside, (std::vector<std::string>{"out"}));
    EXPECT_EQ(readFile(out + "/_evil.pdf"), "one");
}

TEST(ExtractJob, UnwritablePapersAreNotCounted) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "small.pdf", std::string(300, 's'));
    writeFile(dir / "large.pdf", std::string(200000, 'L'));
    ASSERT_EQ(runZemlo({"--add", shelf, dir / "small.pdf"}).code, 0);
    ASSERT_EQ(runZemlo({"--add", shelf, dir / "large.pdf"}).code, 0);

    // A folder that cannot be made: nothing written, still a success.
    writeFile(dir / "plain", "x");
    expectRun(runZemlo({"--extract", shelf, dir / "plain/sub"}), 0, "0 papers written to " + (dir / "plain/sub") + "\n",
              "");

    // A file size limit of 16 KiB: the large paper is cut short, so it is not
    // counted and its partial file is gone.
    const std::string out = dir / "out";
    RunResult r = testutil::run({"sh", "-c", "trap '' XFSZ; ulimit -f 32; exec \"$0\" \"$@\"", ZEMLO_EXE,
                                 "--extract", shelf, out});
    expectRun(r, 0, "1 paper written to " + out + "\n", "");
    EXPECT_EQ(readFile(out + "/small.pdf"), std::string(300, 's'));
    EXPECT_FALSE(testutil::fileExists(out + "/large.pdf"));
}

}  // namespace
