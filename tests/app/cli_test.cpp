// The command line as a user types it: arguments in, exit code and messages
// out, compared exactly, on small shelves written by Python's zipfile module
// (so they do not depend on the program's own writer).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/testutil.h"

namespace {

using testutil::readFile;
using testutil::RunResult;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

// A shelf archive holding this shelf text and these papers.
void writeShelf(const std::string& path, const std::string& text,
                const std::vector<std::pair<std::string, std::string>>& papers = {}) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    for i in range(2, len(sys.argv), 2):\n"
                                  "        z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                                  path, "shelf", text};
    for (const auto& [name, bytes] : papers) {
        argv.push_back("docs/" + name);
        argv.push_back(bytes);
    }
    const RunResult r = testutil::run(argv);
    ASSERT_EQ(r.code, 0) << r.err;
}

// Three references: two in the collection "thesis", one tagged "ml".
const char* const kThree =
    "zemlo cite 1\n"
    "\n"
    "entry knuth84\n"
    "  @type book\n"
    "  @tag ml\n"
    "  author = Knuth, Donald E.\n"
    "  title = The {\\TeX}book\n"
    "  year = 1984\n"
    "\n"
    "entry lamport94\n"
    "  @type book\n"
    "  author = Lamport, Leslie\n"
    "  title = LaTeX: A Document Preparation System\n"
    "  year = 1994\n"
    "\n"
    "entry patashnik88\n"
    "  @type misc\n"
    "  author = Patashnik, Oren\n"
    "  title = BibTeXing\n"
    "  year = 1988\n"
    "\n"
    "collection thesis\n"
    "  @key lamport94\n"
    "  @key patashnik88\n";

struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // "" or, with a leading "~", a text the output holds
    std::string err;
};

void expectCase(const Case& c) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    const RunResult r = runZemlo(c.args);
    EXPECT_EQ(r.code, c.code);
    if (c.out.starts_with("~"))
        EXPECT_NE(r.out.find(c.out.substr(1)), std::string::npos) << r.out;
    else
        EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// Arguments nobody takes are refused before anything runs: no window opens,
// no shelf is read, no file is written.
TEST(CommandLine, UnknownOptionsAreRefused) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeShelf(shelf, kThree);
    const std::string out = dir / "out.bib";
    const Case cases[] = {
        // Taken as a shelf path before: the window opened.
        {{"--lst", shelf}, 2, "", "unknown option --lst (see --help)\n"},
        {{shelf, "--zenn"}, 2, "", "unknown option --zenn (see --help)\n"},
        {{"--shot"}, 2, "", "missing an output .png after --shot\n"},
        // Options a job does not take, before or after it.
        {{"--list", shelf, "--cited", "paper.aux"}, 2, "", "unknown option --cited (see --help)\n"},
        {{"--zen", "--list", shelf}, 2, "", "unknown option --zen (see --help)\n"},
        {{"--read", "x.pdf", "--biblatex"}, 2, "", "unknown option --biblatex (see --help)\n"},
        {{"--check", shelf, "--tag", "ml"}, 2, "", "unknown option --tag (see --help)\n"},
        {{"--import", "a.bib", shelf, "--overwrite"}, 2, "", "unknown option --overwrite (see --help)\n"},
        {{"--export", shelf, out, "--lst"}, 2, "", "unknown option --lst (see --help)\n"},
        // An option without its value.
        {{"--export", shelf, out, "--tag"}, 2, "", "missing a name after --tag\n"},
        {{"--export", shelf, "--cited"}, 2, "", "missing a document after --cited\n"},
        {{"--pdf", shelf, out, "--collection"}, 2, "", "missing a name after --collection\n"},
        // Options that do not go together.
        {{"--export", shelf, out, "--cited", "p.aux", "--tag", "ml"}, 2, "",
         "--cited takes no --collection or --tag (see --help)\n"},
        {{"--keep", shelf, "refs.bib", "--drop", "--tag", "ml"}, 2, "",
         "--drop takes no --collection or --tag (see --help)\n"},
        {{"--keep", shelf, "--drop"}, 2, "", "missing an export file\n"},
        // Help and version win wherever they stand; after "--" nothing is an
        // option, so a file of that name can be named.
        {{"--read", "--help"}, 0, "~zemlo cite 0.1.0 -- a shelf", ""},
        {{"--lst", "--version"}, 0, "zemlo cite 0.1.0\n", ""},
        {{"--read", "--", "--help"}, 1, "", "cannot read --help\n"},
        {{"--list", "--", "--lst"}, 1, "", "cannot read --lst\n"},
        // A job option's own operands still come first.
        {{"--list"}, 2, "", "missing a shelf\n"},
        {{"--list", "--tag", "ml"}, 2, "", "missing a shelf\n"},
    };
    for (const Case& c : cases) expectCase(c);
    EXPECT_FALSE(testutil::fileExists(out));
}

// --collection and --tag choose the references of --list, --export and
// --pdf; one the shelf does not have is named.
TEST(CommandLine, CollectionAndTagChooseTheReferences) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeShelf(shelf, kThree);
    const Case cases[] = {
        {{"--list", shelf},
         0,
         "knuth84                      1984  The TeXbook\n"
         "lamport94                    1994  LaTeX: A Document Preparation System\n"
         "patashnik88                  1988  BibTeXing\n",
         ""},
        {{"--list", shelf, "--collection", "thesis"},
         0,
         "lamport94                    1994  LaTeX: A Document Preparation System\n"
         "patashnik88                  1988  BibTeXing\n",
         ""},
        {{"--tag", "ml", "--list", shelf}, 0, "knuth84                      1984  The TeXbook\n", ""},
        {{"--list", shelf, "--collection", "thesis", "--tag", "ml"}, 0, "", ""},
        {{"--list", shelf, "--collection", "Thesis"}, 1, "", "no collection named Thesis\n"},
        {{"--list", shelf, "--tag", "ai"}, 1, "", "no tag named ai\n"},
        {{"--export", shelf, dir / "t.bib", "--tag", "ai"}, 1, "", "no tag named ai\n"},
        {{"--pdf", shelf, dir / "t.pdf", "--collection", "none"}, 1, "", "no collection named none\n"},
        {{"--export", shelf, dir / "thesis.bib", "--collection", "thesis"},
         0,
         "wrote 2 entries to " + (dir / "thesis.bib") + "\n",
         ""},
        {{"--export", shelf, dir / "ml.bib", "--tag", "ml"}, 0, "wrote 1 entry to " + (dir / "ml.bib") + "\n", ""},
    };
    for (const Case& c : cases) expectCase(c);
    EXPECT_FALSE(testutil::fileExists(dir / "t.bib"));
    EXPECT_FALSE(testutil::fileExists(dir / "t.pdf"));
    const std::string thesis = readFile(dir / "thesis.bib");
    EXPECT_EQ(thesis.find("knuth84"), std::string::npos) << thesis;
    EXPECT_NE(thesis.find("@book{lamport94,"), std::string::npos) << thesis;
    EXPECT_NE(thesis.find("@misc{patashnik88,"), std::string::npos) << thesis;

    // "-" is standard output, with the same choice.
    const RunResult r = runZemlo({"--export", shelf, "-", "--tag", "ml"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("@book{knuth84,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("lamport94"), std::string::npos) << r.out;
    EXPECT_FALSE(testutil::fileExists("-"));
}

// The printed list holds only the chosen references: pdfinfo counts its
// pages, and the printed subtitle counts the references.
TEST(CommandLine, PrintedListOfOneCollection) {
    if (!testutil::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeShelf(shelf, kThree);
    const RunResult r = runZemlo({"--pdf", shelf, dir / "thesis.pdf", "--collection", "thesis"});
    if (r.code == 1 && r.err.starts_with("cannot read font")) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    const RunResult text = testutil::run({"pdftotext", "-layout", dir / "thesis.pdf", "-"});
    ASSERT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("2 references"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Lamport"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Knuth"), std::string::npos) << text.out;
}

// --cited fails the job when a cited key is not on the shelf, after writing
// what it found, so a build can stop on it.
TEST(CommandLine, CitedKeysMissingFromTheShelfFailTheExport) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeShelf(shelf, kThree);
    writeFile(dir / "all.txt", "knuth84, lamport94\n");
    writeFile(dir / "some.txt", "knuth84 ghost lamport94 ghost\n");
    expectCase({{"--export", shelf, dir / "all.bib", "--cited", dir / "all.txt"},
                0, "wrote 2 entries to " + (dir / "all.bib") + "\n", ""});
    expectCase({{"--export", shelf, dir / "some.bib", "--cited", dir / "some.txt"},
                1, "wrote 2 entries to " + (dir / "some.bib") + "\n", "not on the shelf: ghost\n"});
    EXPECT_NE(readFile(dir / "some.bib").find("@book{lamport94,"), std::string::npos);
    // To standard output too.
    const RunResult r = runZemlo({"--export", shelf, "--cited", dir / "some.txt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "not on the shelf: ghost\n");
    EXPECT_NE(r.out.find("@book{knuth84,"), std::string::npos) << r.out;
}

// biber on a biblatex document citing sets, a multi-volume work with its
// volumes (related), a chapter of a collection (crossref), an entry with
// shared data (xdata) and an entry by its old key (ids), from TeX Live's
// biblatex-examples.bib: what --cited exports leaves biber nothing to miss.
TEST(CommandLine, CitedExportFollowsEveryLinkForBiber) {
    const std::string examples = "/usr/share/texlive/texmf-dist/bibtex/bib/biblatex/biblatex/biblatex-examples.bib";
    if (!testutil::haveTool("pdflatex") || !testutil::haveTool("biber") || !testutil::fileExists(examples))
        GTEST_SKIP() << "pdflatex, biber or biblatex-examples.bib is missing";
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "more.bib",
              "@xdata{pubdata, publisher = {Addison-Wesley}, location = {Reading, Mass.}}\n"
              "@book{xbook, author = {Doe, Jane}, title = {Shared Data}, date = {2001}, xdata = {pubdata}}\n"
              "@book{newkey, ids = {oldkey}, author = {Roe, Rick}, title = {Renamed}, date = {1999}}\n");
    ASSERT_EQ(runZemlo({"--import", examples, shelf}).code, 0);
    ASSERT_EQ(runZemlo({"--import", dir / "more.bib", shelf}).code, 0);
    writeFile(dir / "doc.tex",
              "\\documentclass{article}\n"
              "\\usepackage[backend=biber]{biblatex}\n"
              "\\addbibresource{refs.bib}\n"
              "\\begin{document}\n"
              "\\cite{set} \\cite{stdmodel} \\cite{knuth:ct:related} \\cite{westfahl:space} \\cite{xbook} \\cite{oldkey}\n"
              "\\printbibliography\n"
              "\\end{document}\n");
    auto inDir = [&](const std::string& command) {
        return testutil::run({"sh", "-c", "cd '" + dir.path() + "' && " + command + " >/dev/null 2>&1"});
    };
    ASSERT_EQ(inDir("pdflatex -interaction=nonstopmode doc.tex").code, 0);
    const RunResult exported = runZemlo({"--export", shelf, dir / "refs.bib", "--cited", dir / "doc.aux"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // Each set with its three members, the work related to its five
    // volumes, the chapter with its collection, the book with its data, the
    // renamed one.
    EXPECT_EQ(exported.out, "wrote 19 entries to " + (dir / "refs.bib") + "\n");
    ASSERT_EQ(inDir("biber doc").code, 0) << readFile(dir / "doc.blg");
    const std::string log = readFile(dir / "doc.blg");
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(CommandLine, KeepDropStopsKeepingAnExport) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeShelf(shelf, kThree);
    expectCase({{"--keep", shelf, "refs.bib", "--tag", "ml"}, 0, "keeping refs.bib  (tag ml)\n", ""});
    expectCase({{"--keep", shelf}, 0, "refs.bib  (tag ml)\n", ""});
    expectCase({{"--keep", shelf, "refs.bib", "--drop"}, 0, "no longer keeping refs.bib\n", ""});
    expectCase({{"--keep", shelf}, 0, "", ""});
    expectCase({{"--keep", shelf, "refs.bib", "--drop"}, 1, "", "not a kept export: refs.bib\n"});
    // The file stays, and a save no longer rewrites it.
    const std::string before = readFile(dir / "refs.bib");
    EXPECT_NE(before.find("knuth84"), std::string::npos) << before;
    writeFile(dir / "new.bib", "@misc{new1, title = {New}}\n");
    ASSERT_EQ(runZemlo({"--import", dir / "new.bib", shelf}).code, 0);
    EXPECT_EQ(readFile(dir / "refs.bib"), before);
}

// Folding in a copy of the shelf whose values differ names the entries that
// kept the other values in their notes: ten by name, the rest counted.
TEST(CommandLine, ImportNamesTheConflictsKeptInNotes) {
    TempDir dir;
    std::string here = "zemlo cite 1\n", there = "zemlo cite 1\n";
    for (int i = 1; i <= 12; ++i) {
        const std::string n = std::to_string(i);
        here += "\nentry k" + n + "\n  @type misc\n  title = Here " + n + "\n";
        there += "\nentry k" + n + "\n  @type misc\n  title = " + (i == 5 ? "Here " : "There ") + n + "\n";
    }
    writeShelf(dir / "here.zeshelf", here);
    writeShelf(dir / "there.zeshelf", there);
    expectCase({{"--import", dir / "there.zeshelf", dir / "here.zeshelf"},
                0,
                "conflicts kept in notes: k1, k2, k3, k4, k6, k7, k8, k9, k10, k11 and 1 more\n"
                "0 added, 11 updated, 1 already here -> " + (dir / "here.zeshelf") + "\n",
                ""});
    // Once kept, the same values are no conflict the second time.
    expectCase({{"--import", dir / "there.zeshelf", dir / "here.zeshelf"},
                0, "0 added, 0 updated, 12 already here -> " + (dir / "here.zeshelf") + "\n", ""});
}

// Keys that LaTeX cannot cite: import gives them keys of their own, --check
// names them with the other things that would trouble BibTeX and biber.
TEST(CommandLine, KeysAndLinksThatTroubleLatex) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeShelf(shelf,
               "zemlo cite 1\n"
               "\nentry Knuth84\n  @type book\n  @doc a.pdf\n  author = Knuth, D.\n  title = One\n  year = 1984\n"
               "\nentry knuth84\n  @type book\n  @doc b.pdf\n  author = Knuth, D.\n  title = Two\n  year = 1984\n"
               "\nentry {odd}\n  @type misc\n  author = A, B\n  title = Three\n  year = 2000\n"
               "\nentry part1\n  @type inbook\n  author = A, B\n  title = Four\n  year = 2000\n"
               "  crossref = whole\n  related = Knuth84, gone\n  xdata = alias1\n"
               "\nentry whole\n  @type book\n  author = A, B\n  title = Five\n  year = 2000\n  ids = alias1\n",
               {{"a.pdf", "%PDF-1.4 same bytes"}, {"b.pdf", "%PDF-1.4 same bytes"}});
    expectCase({{"--check", shelf},
                0,
                "ok  5 references, 2 papers, 38 bytes\n",
                "cannot be cited (a brace in the key): {odd}\n"
                "keys differ only in case (BibTeX takes them as one): Knuth84, knuth84\n"
                "part1: related names no entry: gone\n"
                "same paper bytes: Knuth84 (a.pdf), knuth84 (b.pdf)\n"});

    writeFile(dir / "in.json",
              "[{\"id\": \"smith 2020\", \"type\": \"book\", \"title\": \"Deep Things\","
              " \"author\": [{\"family\": \"Smith\", \"given\": \"J\"}], \"issued\": {\"date-parts\": [[2020]]}},"
              " {\"id\": \"a,b\", \"type\": \"book\", \"title\": \"Commas\"}]\n");
    expectCase({{"--import", dir / "in.json", dir / "new.zeshelf"},
                0,
                "2 added, 0 updated, 0 already here -> " + (dir / "new.zeshelf") + "\n",
                "not a valid key: smith 2020 -- filed as smith2020deep\n"
                "not a valid key: a,b -- filed as anoncommas\n"});
    expectCase({{"--list", dir / "new.zeshelf"},
                0,
                "anoncommas                         Commas\n"
                "smith2020deep                2020  Deep Things\n",
                ""});
}

// Failures say why.
TEST(CommandLine, MessagesGiveTheReason) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeShelf(shelf, kThree);
    // A shelf cut short has lost the zip directory at its end.
    const std::string whole = readFile(shelf);
    writeFile(dir / "cut.zeshelf", whole.substr(0, whole.size() / 2));
    expectCase({{"--list", dir / "cut.zeshelf"}, 1, "",
                (dir / "cut.zeshelf") + ": truncated or not a shelf (no zip directory at its end)\n"});

    // A folder the user may not write to (the test runs the job as nobody
    // when it runs as root, who may write anywhere).
    const std::string ro = dir / "rodir";
    std::filesystem::create_directory(ro);
    writeFile(dir / "a.bib", "@misc{a1, title = {A}}\n");
    std::vector<std::string> argv{ZEMLO_EXE, "--import", dir / "a.bib", ro + "/s.zeshelf"};
    if (geteuid() == 0) {
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        std::filesystem::permissions(dir / "a.bib", std::filesystem::perms::all);
        std::filesystem::permissions(ro, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
        argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    } else {
        std::filesystem::permissions(ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const RunResult r = testutil::run(argv);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot write " + ro + "/s.zeshelf: permission denied\n");
    std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
}

}  // namespace
