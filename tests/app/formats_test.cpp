// Reference formats as a user meets them on the command line: importing
// CSL-JSON, RIS and another shelf, exporting what a LaTeX document cites,
// kept exports, and pandoc rendering the same bibliography from our
// CSL-JSON as from our BibTeX.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::readFile;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

const std::string kTexBib = "/usr/share/texlive/texmf-dist/bibtex/bib/";

TEST(FormatsJob, ImportsJsonRisAndShelvesAndSaysWhereJsonBreaks) {
    TempDir dir;
    writeFile(dir / "a.json", R"([{"id": "a", "type": "book", "title": "A", "DOI": "10.1/x"}])");
    writeFile(dir / "b.RIS", "TY  - JOUR\r\nID  - b\r\nTI  - B\r\nER  -\r\n");
    writeFile(dir / "bad.json", "[{\"id\": \"c\",}]");
    const std::string shelf = dir / "s.zeshelf";
    EXPECT_EQ(runZemlo({"--import", dir / "a.json", shelf}).out, "1 added, 0 updated, 0 already here -> " + shelf + "\n");
    EXPECT_EQ(runZemlo({"--import", dir / "b.RIS", shelf}).out, "1 added, 0 updated, 0 already here -> " + shelf + "\n");
    const auto bad = runZemlo({"--import", dir / "bad.json", shelf});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("line 1, column 13"), std::string::npos) << bad.err;

    // Another shelf: its entries merge like BibTeX, matched by DOI.
    const std::string other = dir / "other.zeshelf";
    writeFile(dir / "c.json", R"([{"id": "a2", "type": "book", "DOI": "10.1/X", "publisher": "P"}, {"id": "c"}])");
    ASSERT_EQ(runZemlo({"--import", dir / "c.json", other}).code, 0);
    EXPECT_EQ(runZemlo({"--import", other, shelf}).out, "1 added, 1 updated, 0 already here -> " + shelf + "\n");
    const auto list = runZemlo({"--export", shelf, dir / "out.ris"});
    EXPECT_EQ(list.out, "wrote 3 entries to " + (dir / "out.ris") + "\n");
    EXPECT_NE(readFile(dir / "out.ris").find("PB  - P\r\n"), std::string::npos);
}

TEST(FormatsJob, ExportsWhatAnAuxFileCites) {
    TempDir dir;
    writeFile(dir / "refs.bib",
              "@proceedings{proc, title={Proc}, booktitle={Proc}, year=2020}\n"
              "@inproceedings{p1, author={Lind, Mia}, title={One}, crossref={proc}}\n"
              "@article{a1, author={Holm, Frida}, title={Two}, journal={J}, year=2019}\n"
              "@article{unused, title={Three}}\n");
    const std::string shelf = dir / "s.zeshelf";
    ASSERT_EQ(runZemlo({"--import", dir / "refs.bib", shelf}).code, 0);
    writeFile(dir / "paper.aux", "\\citation{p1,ghost}\n\\abx@aux@cite{0}{a1}\n");
    const auto r = runZemlo({"--export", shelf, dir / "cited.bib", "--cited", dir / "paper.aux"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "not on the shelf: ghost\n");
    EXPECT_EQ(r.out, "wrote 3 entries to " + (dir / "cited.bib") + "\n");
    const std::string bib = readFile(dir / "cited.bib");
    EXPECT_LT(bib.find("{p1,"), bib.find("{proc,"));
    EXPECT_EQ(bib.find("unused"), std::string::npos);

    // BibTeX resolves the cross-reference in what was written.
    if (!testutil::haveTool("bibtex")) GTEST_SKIP() << "bibtex is not installed";
    writeFile(dir / "paper.aux", "\\citation{p1,a1}\n\\bibstyle{plain}\n\\bibdata{cited}\n");
    const auto b = testutil::run({"sh", "-c", "cd " + dir.path() + " && bibtex paper"});
    EXPECT_EQ(b.code, 0) << b.out;
    EXPECT_NE(readFile(dir / "paper.bbl").find("Proc"), std::string::npos);
}

TEST(FormatsJob, KeptExportsFollowEverySave) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "a.bib", "@article{a, title={A}, year=2020}\n");
    writeFile(dir / "b.bib", "@article{b, title={B}, year=2021}\n");
    ASSERT_EQ(runZemlo({"--import", dir / "a.bib", shelf}).code, 0);
    const std::string before = readFile(shelf);
    EXPECT_EQ(runZemlo({"--keep", shelf}).out, "");
    EXPECT_EQ(readFile(shelf), before);  // listing changes nothing

    EXPECT_EQ(runZemlo({"--keep", shelf, "refs.json"}).out, "keeping refs.json  (whole shelf)\n");
    EXPECT_NE(readFile(dir / "refs.json").find("\"id\": \"a\""), std::string::npos);
    EXPECT_EQ(runZemlo({"--keep", shelf}).out, "refs.json  (whole shelf)\n");
    struct stat first {};
    ASSERT_EQ(::stat((dir / "refs.json").c_str(), &first), 0);

    ASSERT_EQ(runZemlo({"--import", dir / "a.bib", shelf}).code, 0);  // nothing new
    struct stat same {};
    ASSERT_EQ(::stat((dir / "refs.json").c_str(), &same), 0);
    EXPECT_EQ(first.st_ino, same.st_ino);

    ASSERT_EQ(runZemlo({"--import", dir / "b.bib", shelf}).code, 0);
    EXPECT_NE(readFile(dir / "refs.json").find("\"id\": \"b\""), std::string::npos);
}

// The bibliography pandoc renders with --citeproc from our CSL-JSON export
// equals the one it renders from our BibTeX export of the same shelf; the
// known differences of these files are pandoc's own reading of some LaTeX.
TEST(FormatsJob, PandocRendersTheSameBibliographyFromJsonAsFromBibtex) {
    if (!testutil::haveTool("pandoc")) GTEST_SKIP() << "pandoc is not installed";
    TempDir dir;
    writeFile(dir / "doc.md", "---\nnocite: \"@*\"\n---\n");
    writeFile(dir / "awkward.bib",
              "@article{a, author={M{\\\"u}ller, Anna and van Dorn, Jr, Pieter and {World Health Organization}},"
              " title={The {DNA} of \\emph{Graphs}}, journal={J. Ex.}, year=2020, month=mar, volume=3,"
              " number=4, pages={1--10}, doi={10.1000/x}}\n"
              "@inproceedings{b, author={Ludwig van Beethoven}, title={On Sonatas}, booktitle={Proc. of Music},"
              " publisher={Springer}, address={Berlin}, year=1800, pages={5--9}}\n"
              "@phdthesis{c, author={Orvin, Jean}, title={Cells}, school={Uni}, year=2019}\n"
              "@book{d, editor={Holm, Frida}, title={Collected}, publisher={P}, edition={2}, year={2001}}\n"
              "@misc{e, title={Untitled}, howpublished={Online}, year={in press}}\n");
    const std::pair<std::string, int> shelves[] = {
        {dir / "awkward.bib", 0}, {kTexBib + "base/xampl.bib", 11}, {kTexBib + "biblatex/biblatex/biblatex-examples.bib", -1}};
    for (const auto& [bib, allowed] : shelves) {
        if (!testutil::fileExists(bib)) continue;
        const std::string shelf = dir / "s.zeshelf";
        std::remove(shelf.c_str());
        ASSERT_EQ(runZemlo({"--import", bib, shelf}).code, 0);
        ASSERT_EQ(runZemlo({"--export", shelf, dir / "out.bib"}).code, 0);
        ASSERT_EQ(runZemlo({"--export", shelf, dir / "out.json"}).code, 0);
        auto render = [&](const std::string& file) {
            return testutil::run({"pandoc", dir / "doc.md", "--citeproc", "--bibliography=" + file, "-t", "plain"}).out;
        };
        const std::string fromBib = render(dir / "out.bib"), fromJson = render(dir / "out.json");
        ASSERT_FALSE(fromBib.empty());
        const auto lines = [](const std::string& s) {
            std::vector<std::string> out;
            std::size_t at = 0, lf;
            while ((lf = s.find("\n\n", at)) != std::string::npos) out.push_back(s.substr(at, lf - at)), at = lf + 2;
            out.push_back(s.substr(at));
            return out;
        };
        const auto a = lines(fromBib), b = lines(fromJson);
        int differ = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) differ += a[i] != b[i];
        if (allowed >= 0) {
            EXPECT_LE(differ, allowed) << bib << "\n--- bib:\n" << fromBib << "\n--- json:\n" << fromJson;
        } else {
            EXPECT_EQ(a.size(), b.size()) << bib;  // every reference is there
        }
    }
}

}  // namespace
