// The printed bibliography as a whole: page geometry, running heads, keys,
// paper marks, dividers, page breaks and numbers, the object layout, and
// the finished file as independent PDF tools see it. Page contents are read
// back by decoding each text object's glyphs through the file's own
// ToUnicode maps, so the checks see the text the way a PDF reader does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bib/format.h"
#include "library/shelf.h"
#include "pdf/pdf.h"
#include "pdf/printfont.h"
#include "pdffixtures.h"
#include "support/testutil.h"

using namespace zemlo;

namespace {

// Fixed system font paths; SetUp skips every test when any of the three is absent. pdffonts
// reports kCff as "CID Type 0C (OT)", an OpenType file with CFF outlines, and it is only used
// where it replaces the serif font.
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kCff = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

// Colours as the content streams write them.
const std::string kInk = "0.17 0.15 0.12";
// Each colour is the exact operand text written before "rg". texts() compares colours by string
// equality, so these must match the writer's number formatting character for character. Muted
// marks the running head, page numbers and extra lines; accent marks keys, the head rule and paper
// marks; the rule colour fills dividers.
const std::string kMuted = "0.55 0.51 0.45";
const std::string kAccent = "0.62 0.2 0.21";
const std::string kRule = "0.79 0.75 0.67";

// The journal is fixed and the year defaults to 2020, so formatted references differ only by key,
// author, title and year.
Entry article(const std::string& key, const std::string& author, const std::string& title,
              const std::string& year = "2020") {
    Entry e;
    e.key = key;
    e.assignFields({{"author", author}, {"title", title}, {"journal", "Journal of Tests"}, {"year", year}});
    return e;
}

// One BT…ET text object as texts() parses it: the fill colour string, the font resource name, the
// Tf size, the Tm translation and the glyphs decoded back to UTF-8.
struct TextBlock {
    std::string color, font;
    float size = 0, x = 0, y = 0;
    std::string text;
};

// Picks the UTF-8 length from the code point's range. For example, U+00F6 gives 0xC3 then
// 0x80|0x36 = 0xB6, and anything from 0x10000 upward takes four bytes.
std::string utf8(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// A printed file taken apart: objects by number, page contents, text.
struct Printed {
    std::string file;
    // Filled by readCmaps(). texts() looks fonts up with at(), so it throws std::out_of_range if
    // readCmaps() has not run.
    std::map<std::string, std::map<uint32_t, std::string>> cmaps;  // "F1"/"F2" -> glyph -> text

    // Finds the header "\nN 0 obj\n" and returns the text up to the next "\nendobj\n", or an empty
    // string when there is no such object. The leading newline keeps "1 0 obj" from matching
    // inside "11 0 obj".
    std::string object(int n) const {
        const std::string head = "\n" + std::to_string(n) + " 0 obj\n";
        const size_t start = file.find(head);
        if (start == std::string::npos) return {};
        const size_t end = file.find("\nendobj\n", start);
        return file.substr(start + head.size(), end - start - head.size());
    }
    std::string stream(int n) const {
        const std::string body = object(n);
        const size_t start = body.find(">>\nstream\n");
        if (start == std::string::npos) return {};
        // Both ">>\nstream\n" and "\nendstream" are 10 characters long, so the stream bytes are
        // cut out between them. This assumes the stream keyword follows the dictionary's closing
        // ">>" directly.
        return body.substr(start + 10, body.size() - start - 10 - 10);  // minus "\nendstream"
    }
    // Object 2 is the page tree. The result is -1 when no /Count is found.
    int pageCount() const {
        const std::string tree = object(2);
        std::smatch m;
        std::regex_search(tree, m, std::regex("/Count (\\d+)"));
        return m.empty() ? -1 : std::stoi(m[1].str());
    }
    // Objects are laid out in a fixed order: catalog, pages and info as 1–3, then each page object
    // is followed by its content stream from 14 on. So page 0 reads stream 15 and page 1 reads
    // stream 17, matching /Contents 17 0 R on page object 16.
    std::string content(int page) const { return stream(15 + 2 * page); }

    // Reads the ToUnicode streams of F1 (object 8) and F2 (object 13) as lines pairing a
    // four-digit glyph id with one or more UTF-16 units. A glyph maps to a string because a
    // ligature glyph stands for several characters.
    void readCmaps() {
        for (auto [font, obj] : {std::pair{"F1", 8}, std::pair{"F2", 13}}) {
            const std::string cmap = stream(obj);
            auto& map = cmaps[font];
            static const std::regex line("<([0-9A-F]{4})> <((?:[0-9A-F]{4})+)>");
            for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), line); it != std::sregex_iterator(); ++it) {
                const std::string units = (*it)[2].str();
                std::string text;
                for (size_t i = 0; i < units.size(); i += 4) {
                    uint32_t cp = std::stoul(units.substr(i, 4), nullptr, 16);
                    // A high surrogate with another unit after it takes that unit as its low half.
                    // For example, D835 DD38 gives 0x10000 + (0x35 << 10) + 0x138 = U+1D538.
                    if (cp >= 0xD800 && cp < 0xDC00 && i + 8 <= units.size()) {
                        i += 4;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (std::stoul(units.substr(i, 4), nullptr, 16) - 0xDC00);
                    }
                    text += utf8(cp);
                }
                map[std::stoul((*it)[1].str(), nullptr, 16)] = text;
            }
        }
    }

    // Only text objects with exactly this shape are matched: colour, font and size, a
    // translation-only Tm and a single TJ array. Any other text object is skipped without notice.
    // Each hex string is read as two-byte glyph ids, as Identity-H encoding uses. Kerning numbers
    // between strings are ignored, and a glyph missing from the map becomes "?". Blocks keep
    // content-stream order.
    std::vector<TextBlock> texts(int page) const {
        std::vector<TextBlock> blocks;
        const std::string c = content(page);
        static const std::regex block("BT\n([0-9. ]+) rg\n/(F[12]) ([0-9.]+) Tf\n1 0 0 1 (-?[0-9.]+) (-?[0-9.]+) Tm\n\\[([^\\]]*)\\] TJ\nET\n");
        static const std::regex hex("<([0-9A-F]+)>");
        for (auto it = std::sregex_iterator(c.begin(), c.end(), block); it != std::sregex_iterator(); ++it) {
            TextBlock b{(*it)[1].str(), (*it)[2].str(), std::stof((*it)[3].str()), std::stof((*it)[4].str()),
                        std::stof((*it)[5].str()), ""};
            const std::string tj = (*it)[6].str();
            const auto& map = cmaps.at(b.font);
            for (auto h = std::sregex_iterator(tj.begin(), tj.end(), hex); h != std::sregex_iterator(); ++h)
                for (size_t i = 0; i + 4 <= h->str(1).size(); i += 4) {
                    const auto found = map.find(std::stoul(h->str(1).substr(i, 4), nullptr, 16));
                    b.text += found == map.end() ? "?" : found->second;
                }
            blocks.push_back(b);
        }
        return blocks;
    }
    // The tests tell roles apart by this filter: ink F1 for reference lines, muted F1 for the
    // running head, accent F2 for keys, and muted F2 for the subtitle, page numbers and extra
    // lines.
    std::vector<TextBlock> texts(int page, const std::string& color, const std::string& font) const {
        std::vector<TextBlock> out;
        for (const TextBlock& b : texts(page))
            if (b.color == color && b.font == font) out.push_back(b);
        return out;
    }
};

// The search resumes one byte past each hit, so overlapping matches count: "aaa" occurs twice in
// "aaaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Collapses each whitespace run to a single space and trims both ends, so line breaks and layout
// spacing from pdftotext compare equal to the formatted reference. For example, "  a\n\n b "
// becomes "a b".
std::string squeeze(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class PrintLayout : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body. The DejaVu fonts are set here because the layout
    // numbers in the tests, such as 602/1000 per mono character, depend on them.
    void SetUp() override {
        for (const std::string& path : {kSerif, kMono, kCff})
            if (!testutil::fileExists(path)) GTEST_SKIP() << path << " not installed";
        options.serifFont = kSerif;
        options.monoFont = kMono;
    }
    // EXPECT rather than ASSERT lets the caller go on after a failed export. The returned Printed
    // already has its cmaps loaded, so texts() can be called on it directly.
    Printed print(const std::vector<uint64_t>& indices) {
        std::string error;
        EXPECT_TRUE(exportBibliographyPdf(out, shelf, indices, options, error)) << error;
        Printed p{testutil::readFile(out), {}};
        p.readCmaps();
        return p;
    }
    Printed printAll() {
        // Selects every shelf index from 0 to n-1, in shelf order.
        std::vector<uint64_t> all(shelf.entries.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = i;
        return print(all);
    }
    // Entries with surnames cycling through the alphabet, one line each.
    void fill(int n, bool sameInitial = false) {
        for (int i = 0; i < n; ++i) {
            // Without sameInitial, initials run A to Z and repeat (i = 27 gives 'B'), so
            // neighbours always differ. With it, every author is "Born, Al", so no divider is
            // drawn.
            const char initial = sameInitial ? 'B' : char('A' + i % 26);
            shelf.entries.push_back(article("k" + std::to_string(i), std::string(1, initial) + "orn, Al", "T"));
        }
    }

    testutil::TempDir dir;
    // The output file sits inside the temporary directory, and options start from their defaults
    // until SetUp sets the fonts.
    std::string out = dir / "bib.pdf";
    Shelf shelf;
    PdfOptions options;
};

}  // namespace

TEST_F(PrintLayout, IndependentToolsReadTheFile) {
    // The title holds BibTeX braces and an escaped umlaut. The comparison at the end uses
    // bib::format's output, so the printed text must be the formatted form, not the raw field.
    shelf.entries.push_back(article("lind2020", "Lind, Mia and Holm, Per", "A {Short} study of {\\\"o}ver-long titles "
                                                "that certainly need more than one line on the printed page"));
    // Ligatures and a character beyond the BMP (U+1D538) must copy back as typed.
    shelf.entries.push_back(article("berg1999", "Berg, Ada", "Ligatures: office, affix and fjord over \xF0\x9D\x94\xB8", "1999"));
    shelf.entries[1].set("doi", "10.1000/xyz");
    options.title = "Test shelf";
    options.subtitle = "2 references";
    print({0, 1});

    const auto check = testutil::run({"qpdf", "--check", out});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    const auto fonts = testutil::run({"pdffonts", out});
    ASSERT_EQ(fonts.code, 0) << fonts.err;
    // The three captured columns after the encoding are pdffonts' emb, sub and uni flags, in that
    // order.
    for (const char* name : {"ZemloSerif", "ZemloMono"}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(fonts.out, m, std::regex(std::string(name) + " +CID TrueType +Identity-H +(\\w+) +(\\w+) +(\\w+)")))
            << fonts.out;
        EXPECT_EQ(m[1].str(), "yes") << "embedded";
        EXPECT_EQ(m[2].str(), "yes") << "subset";
        EXPECT_EQ(m[3].str(), "yes") << "unicode map";
    }
    // Each font is cut down to the glyphs used.
    EXPECT_LT(std::filesystem::file_size(out), 100u * 1024);

    const auto info = testutil::run({"pdfinfo", out});
    EXPECT_NE(info.out.find("Title:           Test shelf\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Producer:        zemlo cite 0.1.0\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Creator:         zemlo cite\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info.out;

    // Copying text gives back the formatted references.
    const auto text = testutil::run({"pdftotext", "-layout", out, "-"});
    ASSERT_EQ(text.code, 0) << text.err;
    const std::string got = squeeze(text.out);
    // Each entry is formatted in author–year style with number 0. A wrapped title still matches
    // because squeeze turns line breaks into single spaces.
    for (const Entry& e : shelf.entries) EXPECT_NE(got.find(squeeze(bib::format(e, bib::Style::AuthorYear, 0))), std::string::npos) << got;
    EXPECT_NE(got.find("office, affix and fjord over \xF0\x9D\x94\xB8."), std::string::npos) << got;
    EXPECT_NE(got.find("Test shelf"), std::string::npos);
    EXPECT_NE(got.find("2 references"), std::string::npos);
    EXPECT_NE(got.find("lind2020"), std::string::npos);
    // "1 / 1" is the page-number footer of the only page.
    EXPECT_NE(got.find("1 / 1"), std::string::npos);
}

TEST_F(PrintLayout, CffFontPassesTheTools) {
    options.serifFont = kCff;
    fill(3);
    printAll();
    const auto check = testutil::run({"qpdf", "--check", out});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    const auto fonts = testutil::run({"pdffonts", out});
    // The subset column is not checked here (\w+), only embedding and the Unicode map.
    EXPECT_TRUE(std::regex_search(fonts.out, std::regex("ZemloSerif +CID Type 0C \\(OT\\) +Identity-H +yes +\\w+ +yes"))) << fonts.out;
    const auto text = testutil::run({"pdftotext", out, "-"});
    EXPECT_NE(squeeze(text.out).find(squeeze(bib::format(shelf.entries[2], bib::Style::AuthorYear, 0))), std::string::npos)
        << text.out;
}

TEST_F(PrintLayout, ObjectNumbersAndDocumentObjects) {
    // All 60 entries share an initial, so no dividers change the spacing.
    fill(60, true);  // two pages at the default size
    // The parentheses and backslash test literal-string escaping in the Info title: "(" is written
    // as "\(" and "\" as "\\".
    options.title = "Math (and) C:\\ notes";
    const Printed p = printAll();
    ASSERT_EQ(p.pageCount(), 2);
    // The header is the version line followed by a comment line of four bytes above 127, the
    // customary binary marker.
    EXPECT_EQ(p.file.substr(0, 15), std::string("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n"));
    EXPECT_EQ(p.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(p.object(2), "<< /Type /Pages /Count 2 /Kids [ 14 0 R 16 0 R ] >>");
    EXPECT_EQ(p.object(3), "<< /Title (Math \\(and\\) C:\\\\ notes) /Producer (zemlo cite 0.1.0) /Creator (zemlo cite) >>");
    EXPECT_EQ(p.object(16), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
                            "/F2 9 0 R >> >> /Contents 17 0 R >>");
    // The "XXXXXX+" prefix is the six-capital subset tag put in front of the embedded font's name.
    EXPECT_TRUE(std::regex_search(p.object(4), std::regex("^<< /Type /Font /Subtype /Type0 /BaseFont /[A-Z]{6}\\+ZemloSerif ")))
        << p.object(4);
    EXPECT_TRUE(std::regex_search(p.object(9), std::regex("/BaseFont /[A-Z]{6}\\+ZemloMono "))) << p.object(9);
    // With two pages, the last object is 17, so the trailer's /Size is 18.
    EXPECT_NE(p.file.find("trailer\n<< /Size 18 /Root 1 0 R /Info 3 0 R >>"), std::string::npos);
    EXPECT_EQ(testutil::run({"pdfinfo", out}).out.find("Title:           Math (and) C:\\ notes\n") != std::string::npos, true);
}

TEST_F(PrintLayout, PageGeometry) {
    fill(1);
    Printed letter = printAll();
    std::string c = letter.content(0);
    // rfind(…, 0) == 0 is a starts-with test: the page background fill must come first in the
    // stream.
    EXPECT_EQ(c.rfind("0 0 612 792 re\n0.96 0.94 0.89 rg\nf\n", 0), 0u) << c.substr(0, 80);
    // The head rule lies at H − margin − 17 with width W − 2·margin: 792 − 54 − 17 = 721 and 612 −
    // 108 = 504. The A4 check below gives 841.89 − 72 − 17 = 752.89.
    EXPECT_NE(c.find("54 721 504 0.6 re\n" + kAccent + " rg\nf\n"), std::string::npos);  // head rule
    auto refs = letter.texts(0, kInk, "F1");
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].x, 140);  // 54 + 86
    EXPECT_EQ(refs[0].y, 702);  // 792 - 54 - 26 - 10
    EXPECT_EQ(refs[0].size, 10);

    options.a4 = true;
    options.keys = false;
    options.margin = 72;
    options.fontSize = 12;
    Printed a4 = printAll();
    c = a4.content(0);
    // With keys off, the reference starts at the margin instead of 86 points to its right.
    EXPECT_EQ(c.rfind("0 0 595.28 841.89 re\n", 0), 0u);
    EXPECT_NE(c.find("72 752.89 451.28 0.6 re\n"), std::string::npos);
    refs = a4.texts(0, kInk, "F1");
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].x, 72);
    EXPECT_NEAR(refs[0].y, 841.89 - 72 - 26 - 12, 0.01);
    EXPECT_TRUE(a4.texts(0, kAccent, "F2").empty()) << "no key column";
    EXPECT_NE(testutil::run({"pdfinfo", out}).out.find("595.28 x 841.89 pts (A4)"), std::string::npos);
}

TEST_F(PrintLayout, LongReferencesWrapWithAHangingIndent) {
    std::string title;
    for (int i = 0; i < 40; ++i) title += "word" + std::to_string(i) + " ";
    // Forty words make a reference several lines long. A4 with the default 54-point margin leaves
    // 595.28 − 54 − 140 = 401.28 points for the text.
    shelf.entries.push_back(article("x", "Lind, Mia", title));
    options.a4 = true;
    const Printed p = printAll();
    const auto lines = p.texts(0, kInk, "F1");
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first line starts after the key column, and continuation lines hang 18 points
        // further in, at 158.
        EXPECT_EQ(lines[i].x, i == 0 ? 140.0f : 158.0f);
        if (i) {
            // Lines are 13.2 points apart at the default 10-point size.
            EXPECT_NEAR(lines[i - 1].y - lines[i].y, 13.2, 0.01);
        }
        joined += (i ? " " : "") + lines[i].text;
    }
    EXPECT_EQ(joined, bib::format(shelf.entries[0], bib::Style::AuthorYear, 0));

    // Each line fits 401.28 - 18 points and taking the next word would not.
    pdf::Face face;
    ft::Library lib;
    FT_Library raw;
    ASSERT_EQ(FT_Init_FreeType(&raw), 0);
    lib.reset(raw);
    std::string error;
    ASSERT_TRUE(face.load(lib.get(), kSerif, "F1", "S", error));
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // shape() reports width in thousandths of an em, so dividing by 100 gives points at 10
        // points.
        EXPECT_LE(face.shape(lines[i].text).width / 100, 401.28f - 18);
        const std::string next = lines[i + 1].text.substr(0, lines[i + 1].text.find(' '));
        EXPECT_GT(face.shape(lines[i].text + " " + next).width / 100, 401.28f - 18);
    }
    // face was declared before lib and would be destroyed after it, so it is released here while
    // the FreeType library still exists.
    face.release();
}

TEST_F(PrintLayout, WrapBreaksAtSpacesAndLineFeeds) {
    FT_Library raw;
    ASSERT_EQ(FT_Init_FreeType(&raw), 0);
    ft::Library lib(raw);
    pdf::Face face;
    std::string error;
    ASSERT_TRUE(face.load(lib.get(), kMono, "F2", "M", error));  // 602 thousandths per character
    // At 10 points a mono character takes 6.02 points. So "aaa bbb" is 42.14 wide and does not fit
    // 42, while all 11 characters take 66.22 and fit 66.3. A word longer than the width stays
    // whole on its own line. An empty text gives no lines, and each line feed ends a line, even an
    // empty one.
    const struct {
        std::string text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 100, {}},
        {"aaa bbb ccc", 42, {"aaa", "bbb", "ccc"}},  // 7 characters at 10 points: 42.14
        {"aaa bbb ccc", 43, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 66.3f, {"aaa bbb ccc"}},
        {"averyveryverylongword b", 20, {"averyveryverylongword", "b"}},
        {"one\n\ntwo three", 1000, {"one", "", "two three"}},
        {"a  b", 1000, {"a  b"}},  // the empty word between two spaces is kept
        {"tail\n", 1000, {"tail", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf::wrap(face, 10, c.text, c.width), c.lines) << c.text << " @" << c.width;
    face.release();
}

TEST_F(PrintLayout, DividersWhereTheInitialChanges) {
    shelf.entries = {article("a", "Berg, Ada", "T"), article("b", "Brun, Ola", "T"), article("c", "Carl, Eva", "T"),
                     article("d", "Carl, Eva", "T"), article("e", "{\\O}st, Per", "T"), article("f", "", "Anonymous")};
    const Printed p = printAll();
    const std::string c = p.content(0);
    // B->B none, B->C one, C->C none, C->Ø one, Ø->(no author) none.
    EXPECT_EQ(count(c, kRule + " rg\nf\n"), 2u);
    const auto refs = p.texts(0, kInk, "F1");
    ASSERT_EQ(refs.size(), 6u);
    EXPECT_NEAR(refs[1].y - refs[2].y, 13.2 + 6 + 14, 0.01);  // line, gap, divider
    EXPECT_NEAR(refs[0].y - refs[1].y, 13.2 + 6, 0.01);
    EXPECT_NE(c.find("140 662.6 104.5 0.5 re\n" + kRule),  // 682.8 - 13.2 - 6 - 5 + 4
              std::string::npos)
        << c;

    options.dividers = false;
    EXPECT_EQ(count(printAll().content(0), kRule), 0u);
}

TEST_F(PrintLayout, NoDividerOpensAPage) {
    // Consecutive initials always differ, so every pair of neighbours on a page has a divider.
    // None comes before a page's first entry, so each page has one fewer divider than entries. The
    // total of 130 shows that no entry is lost or repeated at a page break.
    fill(130);  // a different initial every entry, several pages
    const Printed p = printAll();
    ASSERT_GE(p.pageCount(), 3);
    size_t total = 0;
    for (int page = 0; page < p.pageCount(); ++page) {
        const size_t refs = p.texts(page, kInk, "F1").size();
        ASSERT_GT(refs, 0u) << "page " << page;
        EXPECT_EQ(count(p.content(page), kRule + " rg"), refs - 1) << "page " << page;
        total += refs;
    }
    EXPECT_EQ(total, 130u);
}

TEST_F(PrintLayout, KeysArePrintedWhole) {
    // DejaVu Sans Mono is 602/1000 wide: at the small size of 8.2 points a
    // character takes 4.94 points, so 15 fit the column's 76 points.
    const std::string kLong = "averyveryverylongcitationkey2020";
    // The key column is 86 − 10 = 76 points wide. Keys fall into three groups: ones that fit at
    // 8.2 points, 16-character keys that fit only slightly smaller, and keys too long even at the
    // smallest size.
    shelf.entries = {article("short", "A, B", "T"), article("Abbott:TB9-3-261", "A, B", "T"),
                     article("Abbott:TB9-3-263", "A, B", "T"), article(kLong, "A, B", "T"),
                     article("Beebe:TUGboat-twenty-seven-2006", "A, B", "T"), article("", "A, B", "T")};
    Printed p = printAll();
    const auto keys = p.texts(0, kAccent, "F2");
    const auto refs = p.texts(0, kInk, "F1");
    // Six entries give 1 + 1 + 1 + 2 + 2 + 0 key blocks, since each very long key takes two lines
    // and the empty key none.
    ASSERT_EQ(keys.size(), 7u) << "an empty key draws nothing";
    ASSERT_EQ(refs.size(), 6u);
    // The right edge is estimated from the byte count times the mono advance. This is valid only
    // for ASCII keys, and every key ends 10 points left of the reference.
    const auto right = [](const TextBlock& b) { return b.x + float(b.text.size()) * 0.602f * b.size; };
    for (const TextBlock& k : keys) EXPECT_NEAR(right(k), 130, 0.05) << k.text << ": ends at 140 - 10";

    EXPECT_EQ(keys[0].text, "short");
    EXPECT_EQ(keys[0].size, 8.2f);
    // One character too many: set a little smaller, whole, on one line.
    for (int i : {1, 2}) {
        EXPECT_EQ(keys[size_t(i)].text, shelf.entries[size_t(i)].key);
        // The shrunk size is 76 / (16 × 0.602), about 7.89 points, so the 16 characters exactly
        // fill the column.
        EXPECT_NEAR(keys[size_t(i)].size, 8.2f * 76 / (16 * 0.602f * 8.2f), 0.01);
        EXPECT_EQ(keys[size_t(i)].y, refs[size_t(i)].y);
    }
    // Too long even at the smallest size (0.7 of the small size): broken over
    // lines, between characters when there is no punctuation, after it when
    // there is; no line is wider than the column.
    const float smallest = 0.7f * 8.2f;
    const std::vector<std::pair<size_t, size_t>> blocks = {{3, 4}, {5, 6}};
    EXPECT_EQ(keys[3].text + keys[4].text, kLong);
    EXPECT_EQ(keys[5].text + keys[6].text, "Beebe:TUGboat-twenty-seven-2006");
    // At the smallest size, 5.74 points, about 22 characters fit. The break falls after the last
    // hyphen within that limit, giving these 21 characters, and the rest goes to the next line.
    EXPECT_EQ(keys[5].text, "Beebe:TUGboat-twenty-");
    for (auto [first, second] : blocks) {
        EXPECT_NEAR(keys[first].size, smallest, 0.01);
        EXPECT_NEAR(keys[second].size, smallest, 0.01);
        EXPECT_LE(right(keys[first]) - keys[first].x, 76.01f);
        // Key lines are 1.28 times their size apart.
        EXPECT_NEAR(keys[second].y, keys[first].y - 1.28f * smallest, 0.02);
    }
    // The entry after a key of two lines starts below the key's last line.
    EXPECT_LT(refs[4].y, keys[4].y - 1.28f * smallest);
    EXPECT_LT(refs[5].y, keys[6].y - 1.28f * smallest);

    // At a large size a key breaks into several lines, each of whole characters.
    options.fontSize = 60;
    // The second key is "été" followed by "sé" in UTF-8. Breaking at the large size must split
    // between characters, never inside the two bytes of an é.
    shelf.entries = {article("abcdefgh", "A, B", "T"), article("\xC3\xA9t\xC3\xA9s\xC3\xA9", "A, B", "T")};
    p = printAll();
    const auto big = p.texts(0, kAccent, "F2");
    ASSERT_EQ(big.size(), 5u);
    EXPECT_EQ(big[0].text + big[1].text + big[2].text, "abcdefgh");
    EXPECT_EQ(big[0].text, "abc");
    EXPECT_EQ(big[3].text, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(big[4].text, "s\xC3\xA9");
}

TEST_F(PrintLayout, PaperMarkOnlyWithAStoredPaper) {
    shelf.entries = {article("a", "A, B", "T"), article("b", "A, B", "T")};
    shelf.entries[0].docs = {"a.pdf"};
    const Printed p = printAll();
    const std::string c = p.content(0);
    // The paper mark is a 5 × 1 accent rectangle in the left margin. Only the entry with a stored
    // document gets one, which is why there is exactly one for two entries.
    EXPECT_EQ(count(c, " 5 1 re\n"), 1u);
    EXPECT_NE(c.find("29.7 704.8 5 1 re\n" + kAccent + " rg\nf\n"), std::string::npos) << c;
}

TEST_F(PrintLayout, NumericStyleCountsOnlyPrintedEntries) {
    shelf.entries = {article("a", "Alpha, A", "First"), article("b", "Beta, B", "Second")};
    options.style = bib::Style::Numeric;
    // Index 99 does not exist and prints nothing. Entries appear in the order of the indices,
    // numbered as printed: entry 1 becomes [1] and entry 0 [2].
    const Printed p = print({1, 99, 0});
    const auto refs = p.texts(0, kInk, "F1");
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].text, bib::format(shelf.entries[1], bib::Style::Numeric, 1));
    EXPECT_EQ(refs[0].text.rfind("[1] Beta", 0), 0u);
    EXPECT_EQ(refs[1].text.rfind("[2] Alpha", 0), 0u);
}

TEST_F(PrintLayout, RunningHeadAndPageNumbers) {
    // At 32 entries a page, 80 entries need three pages.
    fill(80, true);  // 32 a page
    options.title = "Shelf";
    options.subtitle = "80 references";
    const Printed p = printAll();
    ASSERT_EQ(p.pageCount(), 3);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const auto head = p.texts(page, kMuted, "F1");
        ASSERT_EQ(head.size(), 1u);
        // The head is at 792 − 54 − 12 = 726, and every page after the first adds "(continued)".
        EXPECT_EQ(head[0].text, page == 0 ? "Shelf" : "Shelf (continued)");
        EXPECT_EQ(head[0].x, 54);
        EXPECT_EQ(head[0].y, 726);
        const auto small = p.texts(page, kMuted, "F2");
        ASSERT_EQ(small.size(), page == 0 ? 2u : 1u);
        if (page == 0) {
            EXPECT_EQ(small[0].text, "80 references");
            // "80 references" is 13 mono characters at 8.2 points, placed so it ends at 612 − 54 =
            // 558.
            EXPECT_NEAR(small[0].x + 13 * 0.602 * 8.2, 558, 0.02);  // right-aligned at W - m
        }
        EXPECT_EQ(small.back().text, std::to_string(page + 1) + " / 3");
        // "N / 3" has five characters and is centred on the page width.
        EXPECT_NEAR(small.back().x, (612 - 5 * 0.602 * 8.2) / 2, 0.02);
        EXPECT_NEAR(small.back().y, 32.4, 0.001);
    }

    options.pageNumbers = false;
    const Printed bare = printAll();
    // Without page numbers, only the first page's subtitle stays in muted F2.
    for (int page = 0; page < bare.pageCount(); ++page) EXPECT_EQ(bare.texts(page, kMuted, "F2").size(), page == 0 ? 1u : 0u);
}

TEST_F(PrintLayout, EmptySelectionGivesTheRunningHeadOnly) {
    // An empty title falls back to "Bibliography", both in the head and in the Info dictionary.
    options.title = "";
    const Printed p = print({});
    ASSERT_EQ(p.pageCount(), 1);
    const auto texts = p.texts(0);
    // An empty selection still yields one valid page holding only the head and the page number.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Bibliography");
    EXPECT_EQ(texts[1].text, "1 / 1");
    EXPECT_NE(p.object(3).find("/Title (Bibliography)"), std::string::npos);
    EXPECT_EQ(testutil::run({"qpdf", "--check", out}).code, 0);
}

// An entry taller than a page starts a fresh page and runs past the bottom
// rather than being split; when it is the last one, no empty page follows.
TEST_F(PrintLayout, TallEntryStartsAFreshPageAndIsNotSplit) {
    fill(2, true);
    shelf.entries[1].note = std::string(200, '\n');  // 201 empty note lines
    shelf.entries[1].note.insert(0, "first");
    // Notes must be on for the note lines to count toward the entry's height.
    options.notes = true;
    const Printed p = printAll();
    ASSERT_EQ(p.pageCount(), 2);
    EXPECT_EQ(p.texts(0, kInk, "F1").size(), 1u);
    EXPECT_EQ(p.texts(1, kInk, "F1").size(), 1u);
    // 702 is the top reference position, so the tall entry opens page 2.
    EXPECT_EQ(p.texts(1, kInk, "F1")[0].y, 702);

    // An entry after it goes to the next page.
    shelf.entries.push_back(shelf.entries[0]);
    const Printed more = printAll();
    ASSERT_EQ(more.pageCount(), 3);
    ASSERT_EQ(more.texts(2, kInk, "F1").size(), 1u);
    EXPECT_EQ(more.texts(2, kInk, "F1")[0].y, 702);
}

TEST_F(PrintLayout, TagsAbstractAndNoteLinesInOrder) {
    Entry e = article("k", "Lind, Mia", "T");
    e.tags = {"alpha", "beta"};
    e.set("abstract", "An {\\\"o}dd abstract");
    e.note = "my note\nsecond";
    shelf.entries = {e};
    Printed p = printAll();
    // Without the options, the page number is the only muted F2 text.
    EXPECT_EQ(p.texts(0, kMuted, "F2").size(), 1u) << "only the page number without the options";

    options.tags = options.abstracts = options.notes = true;
    p = printAll();
    auto extra = p.texts(0, kMuted, "F2");
    // Four extra lines plus the page number. They come in the order tags, abstract, note lines,
    // and the abstract's BibTeX markup is decoded to ö.
    ASSERT_EQ(extra.size(), 5u);
    const char* expected[] = {"alpha, beta", "An \xC3\xB6" "dd abstract", "my note", "second"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(extra[size_t(i)].text, expected[i]);
        // Extra lines take the continuation indent at 158 and are 1.28 × 8.2 apart.
        EXPECT_EQ(extra[size_t(i)].x, 158);
        if (i) {
            EXPECT_NEAR(extra[size_t(i) - 1].y - extra[size_t(i)].y, 1.28 * 8.2, 0.01);
        }
    }
}

TEST_F(PrintLayout, MonoFallsBackToTheSerifFont) {
    fill(1);
    options.monoFont = "";
    const Printed p = printAll();
    // F2 embeds (a subset of) the serif file: its name table says so.
    const std::string serifName("\0D\0e\0j\0a\0V\0u\0 \0S\0e\0r\0i\0f", 24);
    // Stream 12 is F2's embedded font file, compressed. Unpacked, it must be the serif family and
    // under a quarter of the full font file.
    const std::string file = pdffix::unzlib(p.stream(12));
    EXPECT_NE(file.find(serifName), std::string::npos);
    EXPECT_LT(file.size(), testutil::readFile(kSerif).size() / 4);
    EXPECT_NE(p.object(11).find("/FontFile2 12 0 R"), std::string::npos);
}

TEST_F(PrintLayout, Failures) {
    fill(2);
    std::string error;
    const std::string missingDir = dir / "no/such/dir/out.pdf";
    EXPECT_FALSE(exportBibliographyPdf(missingDir, shelf, {0, 1}, options, error));
    // The exact equalities here and below hold only if each failure replaces error rather than
    // appending to it.
    EXPECT_EQ(error, "cannot write " + missingDir);

    options.serifFont = dir / "nofont.ttf";
    EXPECT_FALSE(exportBibliographyPdf(out, shelf, {0}, options, error));
    EXPECT_EQ(error, "cannot read font: " + (dir / "nofont.ttf"));
    // A font failure leaves no output file.
    EXPECT_FALSE(testutil::fileExists(out));

    options.serifFont = kSerif;
    options.monoFont = dir / "mono.ttf";
    testutil::writeFile(options.monoFont, "not a font");
    EXPECT_FALSE(exportBibliographyPdf(out, shelf, {0}, options, error));
    EXPECT_EQ(error, "not a usable font: " + options.monoFont);
    EXPECT_FALSE(testutil::fileExists(out));
}

// The file appears whole or not at all: a target that cannot be replaced
// fails without leaving a partial file, and an old file is replaced only by
// a complete one.
TEST_F(PrintLayout, OutputIsReplacedOnlyWhenWrittenCompletely) {
    fill(2);
    std::string error;
    // A directory named like the target cannot be replaced by the file.
    std::filesystem::create_directory(dir / "taken.pdf");
    EXPECT_FALSE(exportBibliographyPdf(dir / "taken.pdf", shelf, {0, 1}, options, error));
    EXPECT_EQ(error, "cannot write " + (dir / "taken.pdf"));
    size_t files = 0;
    // Only regular files are counted, so the taken.pdf directory itself does not count.
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) files += item.is_regular_file();
    EXPECT_EQ(files, 0u) << "no temporary file is left behind";

    testutil::writeFile(out, "old contents");
    // A successful export replaces the old contents with a complete PDF.
    ASSERT_TRUE(exportBibliographyPdf(out, shelf, {0, 1}, options, error)) << error;
    EXPECT_EQ(testutil::readFile(out).substr(0, 8), "%PDF-1.6");
    EXPECT_EQ(testutil::run({"qpdf", "--check", out}).code, 0);
}
