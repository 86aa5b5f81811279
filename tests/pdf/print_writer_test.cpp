// The PDF object writer: object and stream text, the cross-reference table,
// number and colour text, and a hand-built document checked by qpdf.
#include <gtest/gtest.h>

#include <string>

#include "pdf/pdfwriter.h"
#include "support/testutil.h"

using namespace zemlo;
using namespace zemlo::pdf;

// Checks the text the PDF writer produces, piece by piece. A Writer hands out object numbers with
// reserve(), then begin() or beginStream() appends an object's text to its out string and records
// where that object starts in offsets. finish() appends the cross-reference table and trailer and
// returns the whole file, so objects may be written in any order once their numbers are reserved.
// fmt, hex4 and rgb turn numbers into the short text used in content streams, and a Pen gathers
// rectangle and fill operators into a data string that becomes a stream body. kHeader must be
// exactly the version line plus a comment line of four high bytes: 9 + 1 + 4 + 1 = 15 bytes.
TEST(PrintWriter, HeaderIsVersionLineAndBinaryComment) {
    ASSERT_EQ(kHeader.size(), 15u);
    EXPECT_EQ(std::string(kHeader), std::string("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n"));
}

TEST(PrintWriter, ObjectsWrittenOutOfOrderGetAnXrefInNumberOrder) {
    Writer w;
    w.out = std::string(kHeader);
    const int a = w.reserve(), b = w.reserve(), c = w.reserve();
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 2);
    ASSERT_EQ(c, 3);
    // Objects go out in the order 2, 3, 1, so their file offsets do not rise with their numbers;
    // the xref must still list them by number.
    w.begin(2, "(two)");
    // The writer adds /Length itself, taken from the data's size: "abc" gives /Length 3 after the
    // caller's dictionary text.
    w.beginStream(3, "/Foo 1", "abc");
    w.begin(1, "<< /Type /Catalog >>");
    // finish() appends the table at the current end of out, so this size is where "xref" starts
    // and is what startxref must hold.
    const size_t table = w.out.size();
    const std::string file = w.finish(1, 2);

    EXPECT_NE(file.find("2 0 obj\n(two)\nendobj\n"), std::string::npos);
    EXPECT_NE(file.find("3 0 obj\n<< /Foo 1 /Length 3 >>\nstream\nabc\nendstream\nendobj\n"), std::string::npos);

    const std::string expectedTail = "xref\n0 4\n0000000000 65535 f \n";
    ASSERT_EQ(file.compare(table, expectedTail.size(), expectedTail), 0);
    for (int n = 1; n <= 3; ++n) {
        // Each xref entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, "
        // n ", and a newline. Entry n therefore starts (n - 1) * 20 bytes after the header and the
        // free entry for object 0.
        const std::string entry = file.substr(table + expectedTail.size() + size_t(n - 1) * 20, 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n") << entry;
        const size_t offset = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(offset, w.offsets[size_t(n - 1)]);
        EXPECT_EQ(file.compare(offset, 8, std::to_string(n) + " 0 obj\n"), 0) << "object " << n;
    }
    // /Size is the highest object number plus one, counting the free object 0; /Root and /Info are
    // the two numbers passed to finish().
    const std::string trailer = "trailer\n<< /Size 4 /Root 1 0 R /Info 2 0 R >>\nstartxref\n" +
                                std::to_string(table) + "\n%%EOF\n";
    EXPECT_EQ(file.substr(file.size() - trailer.size()), trailer);
}

TEST(PrintWriter, EmptyStreamAndEmptyDictionary) {
    Writer w;
    w.reserve();
    w.beginStream(1, "", "");
    // The writer wraps the caller's text as "<< " + text + " /Length N >>", so an empty dictionary
    // leaves two spaces. Empty data still gets a newline after "stream" and before "endstream".
    EXPECT_EQ(w.out, "1 0 obj\n<<  /Length 0 >>\nstream\n\nendstream\nendobj\n");
}

TEST(PrintWriter, NumberText) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {10, "10"},       {0.5f, "0.5"},    {595.28f, "595.28"}, {0.16862f, "0.17"}, {-0.001f, "-0"},
        {612, "612"},     {841.89f, "841.89"}, {1, "1"},          {0.6f, "0.6"},     {0, "0"},
        {-12.5f, "-12.5"}, {100.004f, "100"}, {1e7f, "10000000"},
    };
    // fmt rounds to two decimals and drops trailing zeros and the point: 0.16862 gives "0.17" and
    // 100.004 gives "100". A tiny negative keeps its sign as "-0", and 1e7 is written out in full
    // with no exponent.
    for (const auto& c : cases) EXPECT_EQ(fmt(c.value), c.text) << c.value;
}

TEST(PrintWriter, HexAndColourText) {
    EXPECT_EQ(hex4(65), "0041");
    EXPECT_EQ(hex4(1000), "03E8");
    EXPECT_EQ(hex4(0xFFFF), "FFFF");
    EXPECT_EQ(hex4(0x1ABCD), "ABCD");  // only the low 16 bits
    // Each channel is divided by 255 and written with fmt, and alpha is ignored: 245/255 = 0.961
    // gives 0.96, 239/255 = 0.937 gives 0.94, and 226/255 = 0.886 gives 0.89.
    EXPECT_EQ(rgb(Color{245, 239, 226, 255}), "0.96 0.94 0.89");
    EXPECT_EQ(rgb(Color{0, 0, 0, 0}), "0 0 0");
    EXPECT_EQ(rgb(Color{255, 255, 255, 255}), "1 1 1");
}

TEST(PrintWriter, FilledRectangle) {
    Pen pen;
    pen.rect(0, 0, 612, 792);
    pen.fill(Color{245, 239, 226, 255});
    pen.rect(29.7f, 700.5f, 5, 1);
    pen.fill(Color{157, 52, 54, 10});
    // Each fill() writes the colour and then "f" after the pending rectangle. An alpha of 10 has
    // no effect on the text: 157/255 = 0.616 gives 0.62.
    EXPECT_EQ(pen.data, "0 0 612 792 re\n0.96 0.94 0.89 rg\nf\n29.7 700.5 5 1 re\n0.62 0.2 0.21 rg\nf\n");
}

// A one-page document built by hand with the writer must pass qpdf's check:
// offsets, xref layout and stream lengths are all verified independently.
TEST(PrintWriter, HandBuiltDocumentPassesQpdf) {
    if (!testutil::haveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    Writer w;
    w.out = std::string(kHeader);
    // Reserved in this order they are 1 to 5, which is why the dictionaries below can refer to "2
    // 0 R", "4 0 R" and "5 0 R" by literal number.
    const int catalog = w.reserve(), pages = w.reserve(), info = w.reserve(), page = w.reserve(),
              content = w.reserve();
    Pen pen;
    pen.rect(10, 10, 100, 50);
    pen.fill(Color{157, 52, 54, 255});
    // The content stream is written before the objects that point to it; only the reserved numbers
    // need to exist in advance.
    w.beginStream(content, "", pen.data);
    w.begin(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
    w.begin(info, "<< /Title (t) >>");
    w.begin(pages, "<< /Type /Pages /Count 1 /Kids [ 4 0 R ] >>");
    w.begin(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    testutil::TempDir dir;
    testutil::writeFile(dir / "a.pdf", w.finish(catalog, info));
    const auto r = testutil::run({"qpdf", "--check", dir / "a.pdf"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // qpdf prints this line only when every object, offset and stream length checks out.
    EXPECT_NE(r.out.find("No syntax or stream encoding errors"), std::string::npos) << r.out;
}
