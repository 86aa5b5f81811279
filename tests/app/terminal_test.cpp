// Keys, titles and names from hostile files reach the terminal only with
// their control bytes escaped: a .bib through --import and --list, a .aux
// through --export --cited, a PDF's title through --read and --add, a file
// name through the reports that quote it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::RunResult;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

// Whether `text` could change a terminal's state: a control byte other
// than the line feed ending each line, DEL, or a C1 control (U+0080 to
// U+009F in UTF-8, or such a byte standing alone after ASCII).
bool hasControls(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const unsigned char before = i ? static_cast<unsigned char>(text[i - 1]) : 0;
        if ((b < 0x20 && b != '\n') || b == 0x7f || (b >= 0x80 && b <= 0x9f && (before == 0xc2 || before < 0x80)))
            return true;
    }
    return false;
}

// What a test finds in the output: `s` with "DIR" standing for the folder.
std::string at(const std::string& s, const TempDir& dir) {
    std::string out = s;
    for (std::size_t i; (i = out.find("DIR")) != std::string::npos;) out.replace(i, 3, dir.path());
    return out;
}

void expectSafe(const RunResult& r) {
    EXPECT_FALSE(hasControls(r.out)) << r.out;
    EXPECT_FALSE(hasControls(r.err)) << r.err;
}

TEST(TerminalOutput, BibKeysAndTitlesThroughImportAndList) {
    TempDir dir;
    const std::string bib = dir / "hostile.bib";
    writeFile(bib,
              "@misc{evil\x1b[2Jkey, title = {Owned\x1b]0;pwned\x07 title}, year = {2020}}\n"
              "@misc{c1\xc2\x9bkey, title = {Caf\xc3\xa9 \xc2\x9b" "31m red\x7f}, year = {2021}}\n"
              "@misc{open\x1b[31m, title = {Never closed}\n");
    // The shelf's own name is hostile too, as a file name from a download may be.
    const std::string shelf = dir / "s\x1b[1m.zeshelf";
    RunResult r = runZemlo({"--import", bib, shelf});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, at("3 added, 0 updated, 0 already here -> DIR/s\\x1b[1m.zeshelf\n", dir));
    EXPECT_EQ(r.err, "warning: @misc{open\\x1b[31m} ends without a closing brace\n");
    expectSafe(r);

    r = runZemlo({"--list", shelf});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              "open\\x1b[31m                       Never closed\n"
              "evil\\x1b[2Jkey               2020  Owned\\x1b]0;pwned\\x07 title\n"
              "c1\\xc2\\x9bkey                2021  Caf\xc3\xa9 \\xc2\\x9b31m red\\x7f\n");
    EXPECT_EQ(r.err, "");
    expectSafe(r);
}

TEST(TerminalOutput, AuxKeysThroughExportCited) {
    TempDir dir;
    const std::string bib = dir / "one.bib", shelf = dir / "s.zeshelf";
    writeFile(bib, "@misc{evil\x1b[2Jkey, title = {T}}\n");
    ASSERT_EQ(runZemlo({"--import", bib, shelf}).code, 0);
    const std::string aux = dir / "paper.aux";
    writeFile(aux,
              "\\relax\n"
              "\\citation{evil\x1b[2Jkey,ghost\x1b]0;x\x07}\n"
              "\\citation{line\x0b" "break}\n"
              "\\abx@aux@cite{0}{c1\xc2\x9bmissing}\n");
    RunResult r = runZemlo({"--export", shelf, dir / "out\x1b[2J.bib", "--cited", aux});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, at("wrote 1 entry to DIR/out\\x1b[2J.bib\n", dir));
    EXPECT_EQ(r.err,
              "not on the shelf: ghost\\x1b]0;x\\x07\n"
              "not on the shelf: line\\x0bbreak\n"
              "not on the shelf: c1\\xc2\\x9bmissing\n");
    expectSafe(r);
    // The file itself holds the key as the shelf does: escaping is for the
    // terminal only.
    EXPECT_NE(testutil::readFile(dir / "out\x1b[2J.bib").find("@misc{evil\x1b[2Jkey,"), std::string::npos);
}

TEST(TerminalOutput, PdfTitlesAndFileNamesThroughReadAndAdd) {
    TempDir dir;
    const std::string pdf = dir / "p\x7f\xc2\x9b.pdf";
    writeFile(pdf,
              "%PDF-1.4\n"
              "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
              "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
              // The title in UTF-16 holds ESC and U+009B; in PDFDocEncoding
              // 0x1b would be a breve, so the author's controls are BEL and DEL.
              "3 0 obj\n<< /Title <FEFF004500760069006C0020001B005B0032004A0020007400690074006C0065009B0032004A>"
              " /Author (Mallory \\007 Doe\\177) >>\nendobj\n"
              "trailer\n<< /Root 1 0 R /Info 3 0 R >>\n%%EOF\n");
    RunResult r = runZemlo({"--read", pdf});
    EXPECT_EQ(r.out,
              "file     p\\x7f\\xc2\\x9b.pdf (292 bytes)\n"
              "pages    0\n"
              "title    Evil \\x1b[2J title\\xc2\\x9b2J\n"
              "authors  Mallory \\x07 Doe\\x7f\n"
              "doi      -\n"
              "year     -\n"
              "journal  -\n"
              "source   document info\n");
    expectSafe(r);

    r = runZemlo({"--add", dir / "s.zeshelf", pdf});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "doeevil  <- p\\x7f\\xc2\\x9b.pdf (292 bytes)\n");
    expectSafe(r);
    r = runZemlo({"--list", dir / "s.zeshelf"});
    EXPECT_EQ(r.out, "doeevil                            Evil \\x1b[2J title\\xc2\\x9b2J  [paper]\n");

    r = runZemlo({"--read", dir / "gone\x1b[2J.pdf"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, at("cannot read DIR/gone\\x1b[2J.pdf\n", dir));
}

TEST(TerminalOutput, KeptExportsAreListedSafely) {
    TempDir dir;
    const std::string bib = dir / "one.bib", shelf = dir / "s.zeshelf";
    writeFile(bib, "@misc{a, title = {T}}\n");
    ASSERT_EQ(runZemlo({"--import", bib, shelf}).code, 0);
    RunResult r = runZemlo({"--keep", shelf, "out.bib", "--tag", "t\x1b[2J\xc2\x9b"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "keeping out.bib  (tag t\\x1b[2J\\xc2\\x9b)\n");
    r = runZemlo({"--keep", shelf});
    EXPECT_EQ(r.out, "out.bib  (tag t\\x1b[2J\\xc2\\x9b)\n");
    expectSafe(r);
}

}  // namespace
