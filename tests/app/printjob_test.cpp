// The print job as a user runs it: zemlo-cite --pdf <shelf> <out.pdf>, with
// the settings file in a preferences folder of the test's own, and the file
// it writes read back with poppler's tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/fontfind.h"
#include "app/printjob.h"
#include "library/shelf.h"
#include "support/testutil.h"

using namespace zemlo;
using testutil::runZemlo;

namespace {

// DejaVu Serif, a TrueType font; SetUp skips every test of the fixture when it is not installed,
// and the settings test puts it in the mono slot so that a TrueType font reaches the page as well.
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
// Cantarell, an OpenType font with CFF outlines; in the serif slot it must show up in pdffonts as
// "CID Type 0C (OT)".
const std::string kCff = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

// A journal article from 2020 in "Ark. J.", so that in the default author-year style its line
// reads, for example, "Abel, N. (2020). First one.".
Entry article(const std::string& key, const std::string& author, const std::string& title) {
    Entry e;
    e.key = key;
    e.assignFields({{"author", author}, {"title", title}, {"journal", "Ark. J."}, {"year", "2020"}});
    return e;
}

// Turns every run of spaces, newlines and form feeds into one space and drops leading ones, so
// that text pdftotext split over lines, columns or pages can be found as one string; for example
// "a \n\f b" becomes "a b", while trailing whitespace leaves a single space.
std::string squeeze(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\f') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Runs the program with XDG_DATA_HOME pointing into the test's temporary folder, so the settings
// file it reads is the one settings() writes and never the user's own.
class PrintJob : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::fileExists(kSerif)) GTEST_SKIP() << "DejaVu fonts not installed";
        // The old value is kept in an optional so that TearDown can tell a variable that was unset
        // from one that was set, and restore whichever it was.
        if (const char* old = std::getenv("XDG_DATA_HOME")) oldXdg = old;
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // The folder must exist before settings() writes the .cfg file into it.
        std::filesystem::create_directories(dir / "data/quasmere/zemlo-cite");
    }
    void TearDown() override { oldXdg ? setenv("XDG_DATA_HOME", oldXdg->c_str(), 1) : unsetenv("XDG_DATA_HOME"); }

    void settings(const std::string& text) { testutil::writeFile(dir / "data/quasmere/zemlo-cite/zemlo-cite.cfg", text); }

    // A failed save is recorded but the path is still returned, so the test goes on and fails at
    // the run that reads the shelf.
    std::string saveShelf(Shelf& shelf, const std::string& name) {
        std::string error;
        EXPECT_TRUE(shelf.save(dir / name, error)) << error;
        return dir / name;
    }
    // pdftotext keeps the page layout with -layout, and squeeze then flattens it to one line of
    // words.
    std::string text(const std::string& pdf) { return squeeze(testutil::run({"pdftotext", "-layout", pdf, "-"}).out); }

    testutil::TempDir dir;
    std::optional<std::string> oldXdg;
};

}  // namespace

TEST_F(PrintJob, PrintsEveryReferenceInAuthorOrder) {
    Shelf shelf;
    // Parentheses are the delimiters of PDF literal strings, so this title checks that it reaches
    // the document info unchanged.
    shelf.title = "My (reading) list";
    // Added out of author order (Zorn, Abel, Moe); the printed positions must come out Abel, Moe,
    // Zorn.
    shelf.add(article("zed", "Zorn, Ada", "Last one"));
    shelf.add(article("abe", "Abel, Nils", "First one"));
    shelf.add(article("mid", "Moe, Ida", "Middle one"));
    const std::string path = saveShelf(shelf, "s.zeshelf");

    const auto r = runZemlo({"--pdf", path, dir / "out.pdf"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + (dir / "out.pdf") + "\n");
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(testutil::run({"qpdf", "--check", dir / "out.pdf"}).code, 0);
    const std::string info = testutil::run({"pdfinfo", dir / "out.pdf"}).out;
    EXPECT_NE(info.find("Title:           My (reading) list\n"), std::string::npos) << info;
    // With no settings file, the page is US letter.
    EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;

    const std::string got = text(dir / "out.pdf");
    EXPECT_NE(got.find("3 references"), std::string::npos) << got;
    // The position of each author in the flattened text; the first is matched with its whole line
    // so the year and title format are checked too.
    const size_t a = got.find("Abel, N. (2020). First one."), m = got.find("Moe, I."), z = got.find("Zorn, A.");
    ASSERT_NE(a, std::string::npos) << got;
    ASSERT_NE(m, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(a, m);
    EXPECT_LT(m, z);
}

TEST_F(PrintJob, SettingsChooseFontsPaperSizeAndStyle) {
    if (!testutil::fileExists(kCff)) GTEST_SKIP() << "Cantarell not installed";
    // The keys the job reads: the two font files, A4 paper, the numeric style, the text size and
    // the margin.
    settings("serif_font = " + kCff + "\nmono_font = " + kSerif +
             "\npdf_a4 = yes\nstyle = numeric\npdf_font_size_pt = 12\npdf_margin_pt = 40\n");
    Shelf shelf;
    shelf.add(article("one", "Berg, Ada", "Only one"));
    // A name with an inner dot: the title taken from it must be "notes.v2", so only the last
    // extension is removed.
    const std::string path = saveShelf(shelf, "notes.v2.zeshelf");
    const auto r = runZemlo({"--pdf", path, dir / "out.pdf"});
    ASSERT_EQ(r.code, 0) << r.err;

    const std::string info = testutil::run({"pdfinfo", dir / "out.pdf"}).out;
    EXPECT_NE(info.find("Title:           notes.v2\n"), std::string::npos) << "the stem when the shelf has no title";
    EXPECT_NE(info.find("595.28 x 841.89 pts (A4)"), std::string::npos) << info;
    const std::string fonts = testutil::run({"pdffonts", dir / "out.pdf"}).out;
    // Subset fonts carry a six-letter tag before their name.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("[A-Z]{6}\\+ZemloSerif +CID Type 0C \\(OT\\)"))) << fonts;
    // The mono font, given a TrueType file, is embedded as CID TrueType rather than CFF.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("[A-Z]{6}\\+ZemloMono +CID TrueType"))) << fonts;
    const std::string got = text(dir / "out.pdf");
    EXPECT_NE(got.find("[1] Berg, A. Only one."), std::string::npos) << got;
    EXPECT_NE(got.find("1 reference"), std::string::npos) << got;
    // With one reference the subtitle is singular; "1 references" must not appear anywhere.
    EXPECT_EQ(got.find("1 references"), std::string::npos) << got;

    // The size and margin reach the page: 12-point text at x = 40 + 86.
    const std::string file = testutil::readFile(dir / "out.pdf");
    EXPECT_NE(file.find("/F1 12 Tf\n1 0 0 1 126 "), std::string::npos);
}

// Calls printJobOptions directly, without the program, to see what a nearly empty config gives.
TEST_F(PrintJob, OptionsFromSettings) {
    Config config;
    config.serifFont = "/s.ttf";
    config.style = "Numeric";  // only the exact word selects the numeric style
    Shelf shelf;
    const PdfOptions o = printJobOptions(config, shelf, "/a/b/lib.zeshelf", 0);
    EXPECT_EQ(o.serifFont, "/s.ttf");
    // With no mono font set, the one findSystemFont(true) finds is used.
    EXPECT_EQ(o.monoFont, findSystemFont(true));
    // With no shelf title, the title is the file's stem, "lib" from "/a/b/lib.zeshelf".
    EXPECT_EQ(o.title, "lib");
    EXPECT_EQ(o.subtitle, "0 references");
    EXPECT_EQ(o.style, bib::Style::AuthorYear);
    // The defaults: 10-point text, a 54-point margin, letter paper, and dividers and keys both
    // printed.
    EXPECT_EQ(o.fontSize, 10.0f);
    EXPECT_EQ(o.margin, 54.0f);
    EXPECT_FALSE(o.a4);
    EXPECT_TRUE(o.dividers);
    EXPECT_TRUE(o.keys);
}

// A shelf with no references still gives a one-page PDF titled with its stem, "empty", and the
// subtitle "0 references".
TEST_F(PrintJob, EmptyShelfStillPrints) {
    Shelf shelf;
    const std::string path = saveShelf(shelf, "empty.zeshelf");
    const auto r = runZemlo({"--pdf", path, dir / "out.pdf"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string got = text(dir / "out.pdf");
    EXPECT_NE(got.find("empty"), std::string::npos) << got;
    EXPECT_NE(got.find("0 references"), std::string::npos) << got;
    EXPECT_NE(testutil::run({"pdfinfo", dir / "out.pdf"}).out.find("Pages:           1\n"), std::string::npos);
}

TEST_F(PrintJob, EveryKeyOfTugboatIsPrintedWhole) {
    // TUGboat's keys (Abbott:TB9-3-261, Abbott:TB9-3-263, ...) are mostly
    // wider than the key column; each must still be readable in full, so
    // that two of them never print alike.
    const std::string bib = "/usr/share/texlive/texmf-dist/bibtex/bib/beebe/tugboat.bib";
    if (!testutil::fileExists(bib) || !testutil::haveTool("pdftotext")) GTEST_SKIP() << "no tugboat.bib or pdftotext";
    const std::string shelfPath = dir / "tug.zeshelf";
    ASSERT_EQ(runZemlo({"--import", bib, shelfPath}).code, 0);
    const auto r = runZemlo({"--pdf", shelfPath, dir / "tug.pdf"});
    ASSERT_EQ(r.code, 0) << r.err;

    Shelf shelf;
    std::string error;
    ASSERT_TRUE(shelf.load(shelfPath, error)) << error;
    // More than 4000 references guard against an import that stopped early, which would make the
    // check below pass on too few keys.
    ASSERT_GT(shelf.entries.size(), 4000u);
    // pdftotext's words in the order they are drawn, and each word joined
    // to the next one: a key too long for one line of the column continues
    // on the next (the order of the page would take the hyphen off a line
    // that ends in one).
    std::set<std::string> words;
    // With -raw, the words come in the order they are drawn, so a key broken across two lines of
    // the key column gives two consecutive words.
    std::istringstream in(testutil::run({"pdftotext", "-raw", dir / "tug.pdf", "-"}).out);
    std::string previous;
    // previous is set only after each word, so the first word is joined to an empty string and
    // inserted as itself; a key split over three lines would not be found.
    for (std::string word; in >> word; previous = word) {
        words.insert(word);
        words.insert(previous + word);
    }
    size_t whole = 0;
    std::vector<std::string> missing;
    for (const Entry& e : shelf.entries) {
        // Counts the keys found whole and keeps at most five missing ones as examples for the
        // failure message.
        if (words.count(e.key)) ++whole;
        else if (missing.size() < 5) missing.push_back(e.key);
    }
    EXPECT_EQ(whole, shelf.entries.size()) << "e.g. " << testing::PrintToString(missing);
    // Links in TUGboat's doi fields are printed once.
    const std::string got = text(dir / "tug.pdf");
    // "doi.org/http" would mean that a doi field already holding a link was given the doi.org
    // prefix once more.
    EXPECT_EQ(got.find("doi.org/http"), std::string::npos);
    EXPECT_NE(got.find("https://doi.org/10."), std::string::npos);
}

TEST_F(PrintJob, NothingIsPrintedTwice) {
    if (!testutil::haveTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
    // Each entry tempts a repetition: a booktitle equal to the title, a doi that is already a
    // link, no author at all (printed "Anon."), and initials whose dot could be followed by a
    // second one.
    const std::string bib =
        "@book{whole, editor = {Lipcoll, David J.}, title = {High Speed Computer and Algorithm Organization},\n"
        "  booktitle = {High Speed Computer and Algorithm Organization}, publisher = {Academic Press}, year = 1977}\n"
        "@article{linked, author = {Kos, Ana}, title = {Linked}, journal = {J. Ex.}, year = 2001,\n"
        "  doi = {https://doi.org/10.1000/xyz.1}}\n"
        "@misc{nobody, title = {Who wrote this?}}\n"
        "@misc{initials, author = {Holm, P. and Lind, M.}, title = {Dots}}\n";
    testutil::writeFile(dir / "in.bib", bib);
    ASSERT_EQ(runZemlo({"--import", dir / "in.bib", dir / "s.zeshelf"}).code, 0);
    ASSERT_EQ(runZemlo({"--pdf", dir / "s.zeshelf", dir / "out.pdf"}).code, 0);
    const std::string got = text(dir / "out.pdf");
    EXPECT_NE(got.find("Lipcoll, D. J. (1977). High Speed Computer and Algorithm Organization. Academic Press."),
              std::string::npos) << got;
    EXPECT_NE(got.find("Kos, A. (2001). Linked. J. Ex. https://doi.org/10.1000/xyz.1"), std::string::npos) << got;
    EXPECT_NE(got.find("Anon. Who wrote this?"), std::string::npos) << got;
    EXPECT_NE(got.find("Holm, P. and Lind, M. Dots."), std::string::npos) << got;
    // No doubled full stop anywhere, for example after "Lind, M." at the end of the author list.
    EXPECT_EQ(got.find(".."), std::string::npos) << got;
    EXPECT_EQ(got.find("doi.org/https"), std::string::npos) << got;
}

TEST_F(PrintJob, Failures) {
    Shelf shelf;
    shelf.add(article("a", "Abel, Nils", "T"));
    const std::string path = saveShelf(shelf, "s.zeshelf");

    // The shelf is loaded before the output operand is looked for.
    auto r = runZemlo({"--pdf", dir / "absent.zeshelf"});
    // A failure at run time ends with code 1; a missing operand is a usage error and ends with
    // code 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.empty());
    // Whatever the message is, it ends with a newline.
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.out, "");

    r = runZemlo({"--pdf", path});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "missing an output .pdf\n");

    r = runZemlo({"--pdf", path, dir / "no/dir/out.pdf"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "cannot write " + (dir / "no/dir/out.pdf") + "\n");
    EXPECT_EQ(r.out, "");

    // A settings file naming a font that does not exist makes the job fail before writing, so no
    // out.pdf is left behind.
    settings("serif_font = " + (dir / "gone.ttf") + "\n");
    r = runZemlo({"--pdf", path, dir / "out.pdf"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "cannot read font: " + (dir / "gone.ttf") + "\n");
    EXPECT_FALSE(testutil::fileExists(dir / "out.pdf"));
    EXPECT_EQ(testutil::readFile(dir / "data/quasmere/zemlo-cite/zemlo-cite.cfg"),
              "serif_font = " + (dir / "gone.ttf") + "\n")
        << "the job only reads the settings";
}
