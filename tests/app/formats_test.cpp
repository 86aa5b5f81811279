// Reference formats as a user meets them on the command line: importing
// CSL-JSON, RIS and another shelf, exporting what a LaTeX document cites,
// kept exports, and pandoc rendering the same bibliography from our
// CSL-JSON as from our BibTeX.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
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
    // Where the two differ, the other shelf's value goes into the note.
    EXPECT_EQ(runZemlo({"--import", other, shelf}).out,
              "conflicts kept in notes: a\n1 added, 1 updated, 0 already here -> " + shelf + "\n");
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
    // What was found is written; the missing key fails the job.
    EXPECT_EQ(r.code, 1);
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

// Each reference pandoc renders with --citeproc, by its key, as the text a
// reader sees: the HTML writer names every entry "ref-" + key, and its
// markup is dropped, since the two readers mark case-protected text
// differently (a bare span from BibTeX, a nocase span from CSL-JSON).
// A no-break space counts as a space.
std::map<std::string, std::string> renderedByKey(const std::string& doc, const std::string& bibliography) {
    const std::string html =
        testutil::run({"pandoc", doc, "--citeproc", "--bibliography=" + bibliography, "-t", "html",
                                      "--wrap=none"})
            .out;
    std::map<std::string, std::string> refs;
    const std::string open = "<div id=\"ref-";
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
        at += open.size();
        const std::size_t quote = html.find('"', at);
        const std::size_t body = html.find('>', quote);
        const std::size_t end = html.find("</div>", body);
        if (end == std::string::npos) break;
        std::string text;
        bool tag = false;
        for (std::size_t i = body + 1; i < end; ++i) {
            const char c = html[i];
            if (c == '<' || c == '>') tag = c == '<';
            else if (!tag) text += c;
        }
        for (const auto& [entity, ch] :
             {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"\u00a0", " "}})
            for (std::size_t e; (e = text.find(entity)) != std::string::npos;) text.replace(e, std::strlen(entity), ch);
        std::string squeezed;
        for (const char c : text)
            if (!std::isspace(static_cast<unsigned char>(c))) squeezed += c;
            else if (!squeezed.empty() && squeezed.back() != ' ') squeezed += ' ';
        if (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
        refs[html.substr(at, quote - at)] = squeezed;
        at = end;
    }
    return refs;
}

// pandoc renders the same bibliography from our CSL-JSON export as from our
// BibTeX export of the same shelf, reference by reference. The references
// listed differ for the reasons given; any other difference fails.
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
    const std::set<std::string> examples = {
        "aksin",   // Aks{\i}n: our text gives a dotted i
        "jcg",     // pandoc lowers "3D" in the issue's title to "3d"
        "sorace",  // pandoc turns an English patent's title into sentence case
    };
    const std::set<std::string> xampl = {
        "whole-journal", "article-minimal", "article-full",  // \mbox{G-Animal's}: pandoc drops the box's text
        "whole-set",                           // \noopsort and \switchargs from the file's preamble
        "mastersthesis-full", "phdthesis-full",  // pandoc keeps a type's ' and {PhD} braces as typed
        "techreport-minimal", "techreport-full",  // $\log$: pandoc sets the math, our text drops \log
        "unpublished-full",                    // {\=P}ot: pandoc puts the macron on the P, we drop it
    };
    const std::pair<std::string, std::set<std::string>> shelves[] = {
        {dir / "awkward.bib", {}},
        {kTexBib + "base/xampl.bib", xampl},
        {kTexBib + "biblatex/biblatex/biblatex-examples.bib", examples},
    };
    for (const auto& [bib, known] : shelves) {
        if (!testutil::fileExists(bib)) continue;
        const std::string shelf = dir / "s.zeshelf";
        std::remove(shelf.c_str());
        ASSERT_EQ(runZemlo({"--import", bib, shelf}).code, 0);
        ASSERT_EQ(runZemlo({"--export", shelf, dir / "out.bib"}).code, 0);
        ASSERT_EQ(runZemlo({"--export", shelf, dir / "out.json"}).code, 0);
        const auto fromBib = renderedByKey(dir / "doc.md", dir / "out.bib");
        const auto fromJson = renderedByKey(dir / "doc.md", dir / "out.json");
        ASSERT_FALSE(fromBib.empty()) << bib;
        std::vector<std::string> keysBib, keysJson;
        for (const auto& [key, text] : fromBib) keysBib.push_back(key);
        for (const auto& [key, text] : fromJson) keysJson.push_back(key);
        EXPECT_EQ(keysBib, keysJson) << bib;
        for (const auto& [key, text] : fromBib) {
            const auto other = fromJson.find(key);
            if (other == fromJson.end() || other->second == text || known.count(key)) continue;
            ADD_FAILURE() << bib << ": " << key << "\n  from bib:  " << text << "\n  from json: " << other->second;
        }
    }
}

// pandoc renders our CSL-JSON export as it renders the original .bib file,
// for at least 95% of biblatex-examples.bib. The references listed differ
// for the reasons given; any other difference fails.
TEST(FormatsJob, PandocRendersOurJsonAsItRendersTheOriginalBib) {
    if (!testutil::haveTool("pandoc")) GTEST_SKIP() << "pandoc is not installed";
    TempDir dir;
    writeFile(dir / "doc.md", "---\nnocite: \"@*\"\n---\n");
    struct File {
        std::string bib;
        std::set<std::string> known;
        bool share;  // whether at least 95% must match
    };
    const File files[] = {
        {kTexBib + "biblatex/biblatex/biblatex-examples.bib",
         {
             "jcg",     // pandoc lowers "3D" in the title to "3d"
             "sorace",  // pandoc turns an English patent's title into sentence case
         },
         true},
        // Most of xampl.bib's differences are pandoc's reading of its LaTeX.
        {kTexBib + "base/xampl.bib",
         {
             "whole-journal", "article-minimal", "article-full",  // \mbox{G-Animal's}: pandoc drops the box's text
             "whole-set",  // \noopsort and \switchargs from the preamble: pandoc prints the source, we the arguments
             "mastersthesis-full", "phdthesis-full",  // pandoc keeps a type's ' and {PhD} braces as typed
             "techreport-minimal", "techreport-full",  // $\log$: pandoc's math text runs "nlogn" together
         },
         false},
    };
    for (const File& file : files) {
        if (!testutil::fileExists(file.bib)) continue;
        const std::string shelf = dir / "s.zeshelf";
        std::remove(shelf.c_str());
        ASSERT_EQ(runZemlo({"--import", file.bib, shelf}).code, 0);
        ASSERT_EQ(runZemlo({"--export", shelf, dir / "out.json"}).code, 0);
        const auto fromBib = renderedByKey(dir / "doc.md", file.bib);
        const auto fromJson = renderedByKey(dir / "doc.md", dir / "out.json");
        ASSERT_FALSE(fromBib.empty()) << file.bib;
        std::size_t same = 0;
        for (const auto& [key, text] : fromBib) {
            const auto other = fromJson.find(key);
            if (other != fromJson.end() && other->second == text) {
                ++same;
                continue;
            }
            if (file.known.count(key)) continue;
            ADD_FAILURE() << file.bib << ": " << key << "\n  from bib:  " << text << "\n  from json: "
                          << (other == fromJson.end() ? "(none)" : other->second);
        }
        if (file.share) {
            EXPECT_GE(same * 100, fromBib.size() * 95) << file.bib << ": " << same << "/" << fromBib.size();
        }
    }
}

}  // namespace
