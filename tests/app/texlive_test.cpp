// TeX Live's own bibliographies through a shelf and out again, judged by the
// tools that read them: bibtex must collect the same preambles and find the
// years plain.bst wants, pdflatex must compile what it made, and biber must
// read the biblatex dialect. Each test skips when its tools are missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::readFile;
using testutil::run;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

const std::string kTexBib = "/usr/share/texlive/texmf-dist/bibtex/bib/";

// Runs a tool in `dir` through the shell's cd; no other shell use.
testutil::RunResult runIn(const std::string& dir, const std::vector<std::string>& argv) {
    std::vector<std::string> all = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir};
    all.insert(all.end(), argv.begin(), argv.end());
    return run(all);
}

// What bibtex writes for a database under plain.bst, citing everything.
testutil::RunResult bibtex(const std::string& dir, const std::string& job, const std::string& database) {
    writeFile(dir + "/" + job + ".aux", "\\relax\n\\citation{*}\n\\bibstyle{plain}\n\\bibdata{" + database + "}\n");
    return runIn(dir, {"bibtex", job});
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(TexLive, TugboatsPreamblesReachBibtexAndTheDocumentCompiles) {
    const std::string original = kTexBib + "beebe/tugboat.bib";
    if (!testutil::fileExists(original)) GTEST_SKIP() << "no tugboat.bib";
    if (!testutil::haveTool("bibtex") || !testutil::haveTool("pdflatex")) GTEST_SKIP() << "no bibtex or pdflatex";
    TempDir dir;
    const std::string shelf = dir / "tug.zeshelf";
    ASSERT_EQ(runZemlo({"--import", original, shelf}).code, 0);
    ASSERT_EQ(runZemlo({"--export", shelf, dir / "classic.bib"}).code, 0);
    ASSERT_EQ(runZemlo({"--export", shelf, dir / "modern.bib", "--biblatex"}).code, 0);
    writeFile(dir / "orig.bib", readFile(original));

    // The .bbl up to its list: the preambles as bibtex collected them.
    auto preambles = [&](const std::string& database) {
        bibtex(dir.path(), database + "-job", database);
        const std::string bbl = readFile(dir / (database + "-job.bbl"));
        return bbl.substr(0, bbl.find("\\begin{thebibliography}"));
    };
    const std::string want = preambles("orig");
    ASSERT_NE(want.find("\\input tugboat.def"), std::string::npos);
    EXPECT_EQ(preambles("classic"), want);
    EXPECT_EQ(preambles("modern"), want);

    // tugboat.def defines \DVItoVDU, \PS, \Thanh and the rest; path.sty is
    // not part of TeX Live, and url.sty gives its \path.
    writeFile(dir / "path.sty", "\\relax\n");
    writeFile(dir / "doc.tex",
              "\\documentclass{article}\\usepackage{url}\n\\begin{document}\n\\nocite{*}\n"
              "\\bibliographystyle{plain}\n\\bibliography{classic}\n\\end{document}\n");
    const std::vector<std::string> latex = {"pdflatex", "-interaction=nonstopmode", "doc"};
    runIn(dir.path(), latex);
    ASSERT_EQ(runIn(dir.path(), {"bibtex", "doc"}).code, 0);
    const auto second = runIn(dir.path(), latex);
    const std::string log = readFile(dir / "doc.log");
    EXPECT_EQ(count(log, "Undefined control sequence"), 0u);
    EXPECT_EQ(second.code, 0) << log.substr(log.find("\n!") == std::string::npos ? 0 : log.find("\n!"), 600);
}

TEST(TexLive, TheClassicDialectGivesPlainStylesTheYearOfADate) {
    const std::string original = kTexBib + "biblatex/biblatex/biblatex-examples.bib";
    if (!testutil::fileExists(original)) GTEST_SKIP() << "no biblatex-examples.bib";
    if (!testutil::haveTool("bibtex")) GTEST_SKIP() << "no bibtex";
    TempDir dir;
    const std::string shelf = dir / "ex.zeshelf";
    ASSERT_EQ(runZemlo({"--import", original, shelf}).code, 0);
    ASSERT_EQ(runZemlo({"--export", shelf, dir / "ex.bib"}).code, 0);
    const std::string exported = readFile(dir / "ex.bib");
    // Every entry there has a date or a year: plain.bst finds a year in all.
    const auto warned = bibtex(dir.path(), "ex", "ex");
    EXPECT_EQ(count(warned.out, "empty year"), 0u) << warned.out;
    EXPECT_GT(count(exported, "  date = {"), 50u);
    // The year and month come from the date, the month as its macro.
    const std::string aksin = exported.substr(exported.find("@article{aksin,"));
    EXPECT_NE(aksin.find("  year = {2006},\n"), std::string::npos) << aksin.substr(0, 600);
    EXPECT_LT(aksin.find("  year = {2006},\n"), aksin.find("\n}\n"));
    const std::string bbl = readFile(dir / "ex.bbl");
    EXPECT_NE(bbl.find("2006"), std::string::npos);
}

TEST(TexLive, BiblatexDialectFromTheCommandLineReadsUnderBiber) {
    const std::string original = kTexBib + "biblatex/biblatex/biblatex-examples.bib";
    if (!testutil::fileExists(original)) GTEST_SKIP() << "no biblatex-examples.bib";
    TempDir dir;
    const std::string shelf = dir / "ex.zeshelf";
    ASSERT_EQ(runZemlo({"--import", original, shelf}).code, 0);
    // The flag may come before or after the file, and without a file the
    // text goes to standard output; without it the dialect is classic.
    const auto written = runZemlo({"--export", shelf, "--biblatex", dir / "refs.bib"});
    ASSERT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(written.out, "wrote 92 entries to " + (dir / "refs.bib") + "\n");
    const std::string modern = readFile(dir / "refs.bib");
    EXPECT_EQ(runZemlo({"--export", shelf, "--biblatex"}).out, modern);
    const std::string classic = runZemlo({"--export", shelf}).out;
    EXPECT_NE(modern.find("journaltitle = {"), std::string::npos);
    EXPECT_EQ(modern.find("    year = {"), std::string::npos);
    EXPECT_EQ(classic.find("journaltitle = {"), std::string::npos);
    EXPECT_NE(classic.find("  journal = {"), std::string::npos);

    if (!testutil::haveTool("biber") || !testutil::haveTool("pdflatex")) GTEST_SKIP() << "no biber or pdflatex";
    writeFile(dir / "doc.tex",
              "\\documentclass{article}\\usepackage[backend=biber]{biblatex}\\addbibresource{refs.bib}\n"
              "\\begin{document}\n\\nocite{*}\n\\printbibliography\n\\end{document}\n");
    runIn(dir.path(), {"pdflatex", "-interaction=nonstopmode", "doc"});
    const auto biber = runIn(dir.path(), {"biber", "doc"});
    EXPECT_EQ(biber.code, 0) << biber.out;
    EXPECT_EQ(count(biber.out, "ERROR"), 0u) << biber.out;
    EXPECT_NE(readFile(dir / "doc.bbl").find("\\entry{aksin}"), std::string::npos);
}

}  // namespace
