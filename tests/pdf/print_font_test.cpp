// The printer's fonts: loading, shaping into TJ text, the glyph maps, and
// the five PDF objects of each face. Uses the DejaVu (TrueType) and
// Cantarell (CFF-flavoured OpenType) fonts from Debian.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "pdf/pdfwriter.h"
#include "pdf/printfont.h"
#include "pdffixtures.h"
#include "support/testutil.h"

using namespace zemlo;
using namespace zemlo::pdf;

namespace {

// These are fixed Debian install paths. SetUp skips every test in the fixture when any one of them
// is absent, so all three fonts must be present for anything here to run.
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kCff = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

class PrintFont : public ::testing::Test {
protected:
    // GTEST_SKIP leaves SetUp at once, so FreeType is not started and the test body does not run
    // for a missing font.
    void SetUp() override {
        for (const std::string& path : {kSerif, kSans, kCff})
            if (!testutil::fileExists(path)) GTEST_SKIP() << path << " not installed";
        // The raw handle goes to `library` only after FT_Init_FreeType returns 0. On failure the
        // ASSERT ends SetUp with nothing stored.
        FT_Library raw = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&raw), 0);
        library.reset(raw);
    }
    // Every load uses the resource name F1 and the face name ZemloSerif. Later checks for "/F1 8.2
    // Tf" and "+ZemloSerif" rely on these two values.
    void load(Face& face, const std::string& path) {
        std::string error;
        ASSERT_TRUE(face.load(library.get(), path, "F1", "ZemloSerif", error)) << error;
    }
    ft::Library library;
};

// The search restarts one byte past each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The one run a text shapes to in a single face.
ShapedRun only(const ShapedText& text) {
    // An empty ShapedText yields a default run, which the empty-string case expects to carry an
    // empty tj and zero width.
    EXPECT_LE(text.runs.size(), 1u);
    return text.runs.empty() ? ShapedRun{} : text.runs[0];
}

// Returns the text between "N 0 obj\n" and the next "\nendobj\n", or an empty string when the
// header is absent.
std::string object(const std::string& file, int number) {
    const std::string head = std::to_string(number) + " 0 obj\n";
    const size_t start = file.find(head);
    if (start == std::string::npos) return {};
    const size_t end = file.find("\nendobj\n", start);
    return file.substr(start + head.size(), end - start - head.size());
}

}  // namespace

// Unreadable input (missing, empty, a folder, an empty path) gets "cannot read font: ". Bytes that
// are read but do not load as a font get "not a usable font: ". Each message is the prefix
// followed by the exact path.
TEST_F(PrintFont, LoadFailures) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "fake.ttf", "this is not a font at all\n");
    testutil::writeFile(dir / "empty.ttf", "");
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {dir / "missing.ttf", "cannot read font: " + (dir / "missing.ttf")},
        {dir / "empty.ttf", "cannot read font: " + (dir / "empty.ttf")},
        {dir.path(), "cannot read font: " + dir.path()},  // a folder, not a file
        {"", "cannot read font: "},
        {dir / "fake.ttf", "not a usable font: " + (dir / "fake.ttf")},
    };
    for (const auto& c : cases) {
        Face face;
        std::string error;
        EXPECT_FALSE(face.load(library.get(), c.path, "F1", "ZemloSerif", error)) << c.path;
        EXPECT_EQ(error, c.message);
    }
}

// After release, all four library handles must be null, whichever order they are freed in.
TEST_F(PrintFont, LoadKeepsTheWholeFileAndFeatures) {
    Face face;
    load(face, kSerif);
    EXPECT_EQ(face.bytes, testutil::readFile(kSerif));
    EXPECT_EQ(face.features.size(), 4u);
    EXPECT_EQ(face.resourceName, "F1");
    EXPECT_EQ(face.name, "ZemloSerif");
    EXPECT_FALSE(face.cff());
    face.release();
    EXPECT_FALSE(face.hbFont || face.hbFace || face.hbBlob || face.ftFace);
}

// The regex demands exactly two glyph IDs with a positive number between them. A positive TJ value
// pulls the second glyph back, so if the advances are 700 and 650 and the adjustment is 70, the
// run's width is 1280.
TEST_F(PrintFont, KerningBecomesATjAdjustment) {
    Face face;
    load(face, kSerif);
    const ShapedRun kerned = only(face.shape("AV"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(kerned.tj, m, std::regex("<([0-9A-F]{4})>([0-9.]+) <([0-9A-F]{4})>"))) << kerned.tj;
    EXPECT_GT(std::stof(m[2].str()), 0);
    // The run's width is the sum of the real advances: nominal minus the kern.
    const float nominal = float(face.widths.at(std::stoul(m[1].str(), nullptr, 16)) +
                                face.widths.at(std::stoul(m[3].str(), nullptr, 16)));
    EXPECT_NEAR(kerned.width, nominal - std::stof(m[2].str()), 0.01);

    // Unkerned glyphs share one hex string, eight digits for two glyph IDs. The width is twice the
    // advance of the ID in characters 1 to 4.
    const ShapedRun plain = only(face.shape("HH"));
    EXPECT_TRUE(std::regex_match(plain.tj, std::regex("<[0-9A-F]{8}>"))) << plain.tj;
    EXPECT_EQ(plain.width, 2.0f * float(face.widths.at(std::stoul(plain.tj.substr(1, 4), nullptr, 16))));

    const ShapedRun empty = only(face.shape(""));
    EXPECT_EQ(empty.tj, "");
    EXPECT_EQ(empty.width, 0);
}

// The TJ string "<...>" holds four 4-digit glyph IDs: o, the ffi ligature, c and e. Its size is
// therefore 2 + 16.
TEST_F(PrintFont, GlyphsMapToTheFirstCharacterTheyCameFrom) {
    Face face;
    load(face, kSans);  // DejaVu Sans has an ffi ligature
    const ShapedRun run = only(face.shape("office"));
    EXPECT_EQ(run.tj.size(), 2 + 4 * 4u) << "o, ffi, c, e";
    std::multiset<std::u32string> chars;
    for (const auto& [glyph, text] : face.toUnicode) chars.insert(text);
    // The ligature stands for all three letters, so copying gives "office".
    EXPECT_EQ(chars, (std::multiset<std::u32string>{U"o", U"ffi", U"c", U"e"}));
    // The ligature glyph maps to f, f, i written as one UTF-16 string, 0066 0066 0069.
    EXPECT_NE(face.toUnicodeCMap().find("> <006600660069>\n"), std::string::npos);

    Face other;
    load(other, kSerif);
    // The UTF-8 text gives two glyphs, and only glyphs actually shaped enter widths and toUnicode.
    other.shape("\xC3\xA9\xE2\x82\xAC");  // é €
    std::set<std::u32string> seen;
    for (const auto& [glyph, text] : other.toUnicode) seen.insert(text);
    EXPECT_EQ(seen, (std::set<std::u32string>{U"\u00E9", U"\u20AC"}));
    EXPECT_EQ(other.widths.size(), 2u);
}

// A default Face has no widths and gives an empty list. Runs of consecutive IDs share one bracket:
// 36, 37 and 38 form one group, 70 starts another, and each group ends with a space.
TEST_F(PrintFont, WidthListGroupsConsecutiveGlyphs) {
    Face face;
    EXPECT_EQ(face.widthList(), "");
    face.widths = {{36, 722}, {37, 686}, {38, 698}, {70, 560}};
    EXPECT_EQ(face.widthList(), "36 [ 722 686 698 ] 70 [ 560 ] ");
}

// With no mappings, the CMap is only the fixed header and trailer, with no bfchar block.
TEST_F(PrintFont, ToUnicodeBlocksAndCharactersBeyondTheBmp) {
    Face face;
    const std::string empty = face.toUnicodeCMap();
    EXPECT_EQ(count(empty, "beginbfchar"), 0u);
    const std::string head = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                             "/CMapName /ZemloToUnicode def\n/CMapType 2 def\n"
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                             "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    EXPECT_EQ(empty, head + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

    // U+1D400 becomes the surrogate pair D835 DC00 and U+10FFFF becomes DBFF DFFF. 0x110000 lies
    // beyond Unicode and is written as FFFD.
    face.toUnicode = {{5, U"A"}, {6, U"\U0001D400"}, {7, U"\U0010FFFF"}, {8, std::u32string(1, char32_t(0x110000))}};
    const std::string cmap = face.toUnicodeCMap();
    EXPECT_NE(cmap.find("4 beginbfchar\n<0005> <0041>\n<0006> <D835DC00>\n<0007> <DBFFDFFF>\n<0008> <FFFD>\n"
                        "endbfchar\n"),
              std::string::npos)
        << cmap;
}

// The loop builds two-byte UTF-8 by hand: 0x100 becomes C4 80. Code points 0x100 to 0x195 give 150
// distinct glyphs. The CMap splits them into one block of 100 and one of 50, and every target
// starts "<0".
TEST_F(PrintFont, HundredFiftyGlyphsMakeTwoBlocks) {
    Face face;
    load(face, kSerif);
    std::string text;
    for (uint32_t cp = 0x100; cp < 0x100 + 150; ++cp) {  // Latin Extended-A, each its own glyph
        text += char(0xC0 | (cp >> 6));
        text += char(0x80 | (cp & 0x3F));
    }
    face.shape(text);
    ASSERT_EQ(face.toUnicode.size(), 150u);
    const std::string cmap = face.toUnicodeCMap();
    EXPECT_EQ(count(cmap, "100 beginbfchar\n"), 1u);
    EXPECT_EQ(count(cmap, "50 beginbfchar\n"), 1u);
    EXPECT_EQ(count(cmap, "endbfchar\n"), 2u);
    EXPECT_EQ(count(cmap, "> <0"), 150u);
    EXPECT_NE(cmap.find("> <0100>\n"), std::string::npos);
    EXPECT_NE(cmap.find("> <0195>\n"), std::string::npos);
}

// Five objects are reserved in a fixed order on a fresh Writer, so the checks can name them as 1
// to 5: Type0, CIDFont, descriptor, font file and ToUnicode.
TEST_F(PrintFont, TrueTypeAndCffFaceObjects) {
    const struct {
        std::string path;
        bool cff;
    } cases[] = {{kSerif, false}, {kCff, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Face face;
        load(face, c.path);
        EXPECT_EQ(face.cff(), c.cff);
        face.shape("Hi");
        Writer w;
        face.objType0 = w.reserve();
        face.objCidFont = w.reserve();
        face.objDescriptor = w.reserve();
        face.objFontFile = w.reserve();
        face.objToUnicode = w.reserve();
        face.write(w);

        const std::string name = face.subsetName();
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Z]{6}\\+ZemloSerif"))) << name;
        EXPECT_EQ(object(w.out, 1), "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H "
                                    "/DescendantFonts [ 2 0 R ] /ToUnicode 5 0 R >>");
        const std::string cid = object(w.out, 2);
        EXPECT_EQ(cid.rfind(std::string("<< /Type /Font /Subtype /CIDFontType") + (c.cff ? "0" : "2") +
                                " /BaseFont /" + name + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                "/Supplement 0 >> /FontDescriptor 3 0 R /DW 600 /W [ " + face.widthList() + "] ",
                            0),
                  0u)
            << cid;
        // Only the TrueType case carries /CIDToGIDMap /Identity. The CFF case must not have it.
        EXPECT_EQ(cid.find("/CIDToGIDMap /Identity ") != std::string::npos, !c.cff);
        EXPECT_EQ(cid.substr(cid.size() - 2), ">>");

        const std::string descriptor = object(w.out, 3);
        EXPECT_TRUE(std::regex_match(descriptor,
                                     std::regex("<< /Type /FontDescriptor /FontName /[A-Z]{6}\\+ZemloSerif /Flags 4 "
                                                "/FontBBox \\[-?[0-9.]+ -?[0-9.]+ -?[0-9.]+ -?[0-9.]+\\] "
                                                "/ItalicAngle 0 /Ascent [0-9.]+ /Descent -[0-9.]+ /CapHeight 700 "
                                                "/StemV 80 /FontFile" +
                                                std::string(c.cff ? "3" : "2") + " 4 0 R >>")))
            << descriptor;

        // The embedded file is the font cut down to the glyphs used, with
        // their IDs unchanged.
        const std::string file = face.subset();
        // The subset must be under a quarter of the original file's size.
        EXPECT_LT(file.size() * 4, testutil::readFile(c.path).size());
        {
            FT_Face cut = nullptr;
            ASSERT_EQ(FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte*>(file.data()),
                                         FT_Long(file.size()), 0, &cut), 0);
            const ft::Face owned(cut);
            for (const auto& [glyph, advance] : face.widths) {
                // Each used glyph must still be reached through its first mapped character under
                // the same ID, and must load with a nonzero width.
                EXPECT_EQ(FT_Get_Char_Index(cut, face.toUnicode.at(glyph)[0]), glyph);
                EXPECT_EQ(FT_Load_Glyph(cut, glyph, FT_LOAD_NO_SCALE), 0);
                EXPECT_GT(cut->glyph->metrics.width, 0) << glyph;
            }
        }
        const std::string dict = c.cff ? "/Subtype /OpenType" : "/Length1 " + std::to_string(file.size());
        const std::string fontFile = object(w.out, 4);
        const std::string head = "<< " + dict + " /Filter /FlateDecode /Length ";
        ASSERT_EQ(fontFile.rfind(head, 0), 0u) << fontFile.substr(0, 80);
        // The 11 is the length of " >>\nstream\n", and the 10 removed from the end is
        // "\nendstream". The slice between them is the compressed font, whose size must equal
        // /Length.
        const size_t data = fontFile.find(" >>\nstream\n") + 11;
        const std::string packed = fontFile.substr(data, fontFile.size() - data - 10);
        EXPECT_EQ(fontFile.substr(head.size(), data - 11 - head.size()), std::to_string(packed.size()));
        EXPECT_EQ(pdffix::unzlib(packed), file);
        EXPECT_EQ(object(w.out, 5), "<<  /Length " + std::to_string(face.toUnicodeCMap().size()) + " >>\nstream\n" +
                                        face.toUnicodeCMap() + "\nendstream");
        face.release();
    }
}

// Drawing an empty string adds nothing to the pen's data.
TEST_F(PrintFont, PenTextIsASelfContainedTextObject) {
    Face face;
    load(face, kSerif);
    Pen pen;
    pen.text(face, 10, 140, 700.5f, "", Color{});
    EXPECT_EQ(pen.data, "");
    // The colour components are divided by 255 and written with at most two decimals: 157 gives
    // 0.62, 52 gives 0.2 and 54 gives 0.21.
    pen.text(face, 8.2f, 140, 700.5f, "HH", Color{157, 52, 54, 255});
    EXPECT_EQ(pen.data, "BT\n0.62 0.2 0.21 rg\n/F1 8.2 Tf\n1 0 0 1 140 700.5 Tm\n[" + only(face.shape("HH")).tj +
                            "] TJ\nET\n");
}
