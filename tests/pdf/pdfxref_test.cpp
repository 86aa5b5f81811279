// The PDF reader's object structure: cross-reference streams with their
// predictors and /Index ranges, object streams, incremental updates,
// damaged cross-reference data rebuilt by a scan, hostile loops and sizes;
// and files rewritten by qpdf the way today's producers write them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pdf/pdffixtures.h"
#include "pdf/pdfmeta.h"
#include "pdf/pdfxref.h"
#include "support/testutil.h"

using namespace zemlo;
using namespace zemlo::pdfmeta;

namespace {

std::string bigEndian(uint64_t v, int width) {
    std::string s(size_t(width), '\0');
    for (int i = width - 1; i >= 0; --i, v >>= 8) s[size_t(i)] = char(v & 0xFF);
    return s;
}

// A file as PDF 1.5 writers make it: objects 1..n (objects[i] is object
// i + 1); those in `packed` go into one object stream, and a compressed
// cross-reference stream with the PNG Up predictor ends the file. `extra`
// is added to the cross-reference stream's dictionary (/Info, /Prev ...).
std::string modernPdf(const std::vector<std::string>& objects, const std::set<int>& packed,
                      const std::string& extra, const std::string& prefix = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n",
                      bool predictor = true) {
    const int n = int(objects.size());
    const int objstm = n + 1, xrefNum = n + 2;
    std::string out = prefix;
    std::vector<std::string> rows(size_t(xrefNum + 1));
    rows[0] = bigEndian(0, 1) + bigEndian(0, 4) + bigEndian(65535, 2);
    std::string header, body;
    int index = 0;
    for (int i = 1; i <= n; ++i) {
        const std::string& obj = objects[size_t(i - 1)];
        if (packed.count(i)) {
            header += std::to_string(i) + " " + std::to_string(body.size()) + " ";
            body += obj + "\n";
            rows[size_t(i)] = bigEndian(2, 1) + bigEndian(uint64_t(objstm), 4) + bigEndian(uint64_t(index++), 2);
        } else {
            rows[size_t(i)] = bigEndian(1, 1) + bigEndian(out.size(), 4) + bigEndian(0, 2);
            out += std::to_string(i) + " 0 obj\n" + obj + "\nendobj\n";
        }
    }
    rows[size_t(objstm)] = bigEndian(1, 1) + bigEndian(out.size(), 4) + bigEndian(0, 2);
    const std::string data = pdffix::zlib(header + body);
    out += std::to_string(objstm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(index) + " /First " +
           std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
    const size_t xrefAt = out.size();
    rows[size_t(xrefNum)] = bigEndian(1, 1) + bigEndian(xrefAt, 4) + bigEndian(0, 2);
    std::string table, prior(7, '\0');
    for (const std::string& row : rows) {
        if (!predictor) {
            table += row;
            continue;
        }
        table += '\x02';
        for (size_t i = 0; i < 7; ++i) table += char(uint8_t(row[i]) - uint8_t(prior[i]));
        prior = row;
    }
    const std::string xdata = pdffix::zlib(table);
    out += std::to_string(xrefNum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefNum + 1) +
           " /W [1 4 2] /Root 1 0 R " + extra + " /Filter /FlateDecode" +
           (predictor ? " /DecodeParms << /Predictor 12 /Columns 7 >>" : "") + " /Length " +
           std::to_string(xdata.size()) + " >>\nstream\n" + xdata + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xrefAt) + "\n%%EOF\n";
    return out;
}

// Catalog, a two-level page tree of five pages, and an information
// dictionary with an outline whose entries carry /Title keys of their own.
std::vector<std::string> fiveLeaves(const std::string& count) {
    return {"<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] " + count + " >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R 5 0 R 3 0 R 2 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 3 0 R >>",
            "<< /Type /Page /Parent 3 0 R >>",
            "<< /Type /Page /Parent 4 0 R >>",
            "<< /Type /Page /Parent 4 0 R >>",
            "<< /Type /Outlines /First 10 0 R /Last 10 0 R >>",
            "<< /Title (Exceptions for Individual Citations in a Long Outline) /Parent 9 0 R >>",
            "<< /Title <FEFF004F006E0065002D0077006F007200640020> /Author 12 0 R >>",
            "(Ann Lee and Bo Ng)"};
}

}  // namespace

TEST(PdfStructure, CrossReferenceAndObjectStreams) {
    const std::vector<std::string> objects = fiveLeaves("/Count 4");
    const std::string file = modernPdf(objects, {1, 2, 3, 4, 5, 11, 12}, "/Info 11 0 R");
    Meta m = read(file);
    EXPECT_EQ(m.pages, 4);
    // The information title, one word, through an object stream; the
    // author is an indirect string in the same stream.
    EXPECT_EQ(m.title, "One-word");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Ann Lee", "Bo Ng"}));
    EXPECT_TRUE(m.fromInfo);

    // Without a predictor, and with all but the catalogue written directly.
    Meta plain = read(modernPdf(objects, {1}, "/Info 11 0 R", "%PDF-1.5\n", false));
    EXPECT_EQ(plain.pages, 4);
    EXPECT_EQ(plain.title, "One-word");
}

// The root's /Count is used when it is plausible; without it the leaves are
// counted, each once however often the tree names it.
TEST(PdfStructure, PageCountFromTheTree) {
    const struct {
        std::string count;
        int pages;
    } cases[] = {{"/Count 4", 4}, {"", 4}, {"/Count -3", 4}, {"/Count 99999999", 4}, {"/Count 2.5", 4},
                 {"/Count 0", 0}};
    for (const auto& c : cases) {
        Structure s = readStructure(modernPdf(fiveLeaves(c.count), {2, 3}, ""));
        EXPECT_TRUE(s.found) << c.count;
        EXPECT_EQ(s.pages, c.pages) << c.count;
    }
}

// Only the information dictionary's /Title is a title: outline entries,
// annotations and the like never are, and a file without one has none.
TEST(PdfStructure, TitleOnlyFromTheInformationDictionary) {
    std::vector<std::string> objects = fiveLeaves("/Count 4");
    Meta none = read(modernPdf(objects, {}, ""));
    EXPECT_EQ(none.title, "");
    EXPECT_FALSE(none.fromInfo);
    Meta classic = read(pdffix::pdf(objects));
    EXPECT_EQ(classic.title, "");
    EXPECT_EQ(classic.pages, 4);

    const struct {
        std::string title;
        std::string expected;
    } cases[] = {{"(A b)", "A b"},
                 {"(paper.dvi)", ""},
                 {"(figure.graffle)", ""},
                 {"(Untitled)", ""},
                 {"(v1.2)", "v1.2"},
                 {"(KOMA-Script)", "KOMA-Script"},
                 {"(  Spaced \t out  )", "Spaced out"},
                 {"12 0 R", "Ann Lee and Bo Ng"},
                 {"99 0 R", ""},
                 {"/Name", ""}};
    for (const auto& c : cases) {
        objects[10] = "<< /Title " + c.title + " >>";
        Meta m = read(modernPdf(objects, {11}, "/Info 11 0 R"));
        EXPECT_EQ(m.title, c.expected) << c.title;
        EXPECT_EQ(m.fromInfo, !c.expected.empty()) << c.title;
    }
}

// An incremental update adds a section whose /Prev leads to the older one;
// the newer objects win, and the older ones are still found.
TEST(PdfStructure, IncrementalUpdates) {
    std::vector<std::string> objects = fiveLeaves("/Count 4");
    std::string file = pdffix::pdf(objects, 11);
    ASSERT_EQ(read(file).title, "One-word");
    const size_t oldXref = file.rfind("startxref");
    const size_t prev = std::stoul(file.substr(oldXref + 10));
    const size_t at = file.size();
    file += "11 0 obj\n<< /Title (The Revised Title) >>\nendobj\n";
    const size_t xref = file.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    file += "xref\n11 1\n" + std::string(line) + "trailer\n<< /Size 13 /Root 1 0 R /Info 11 0 R /Prev " +
            std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    Meta m = read(file);
    EXPECT_EQ(m.title, "The Revised Title");
    EXPECT_EQ(m.pages, 4);
    EXPECT_FALSE(readStructure(file).rebuilt);
}

// Damaged cross-reference data: the objects are found by scanning for their
// headers and the trailer by its keyword or the cross-reference stream.
TEST(PdfStructure, DamagedFilesAreRebuilt) {
    const std::vector<std::string> objects = fiveLeaves("/Count 4");
    std::string classic = pdffix::pdf(objects, 11);
    classic.replace(classic.rfind("startxref") + 10, 1, "9");  // offset points elsewhere
    Structure s = readStructure(classic);
    EXPECT_TRUE(s.found);
    EXPECT_TRUE(s.rebuilt);
    EXPECT_EQ(s.pages, 4);
    EXPECT_EQ(s.title, "One-word");

    std::string modern = modernPdf(objects, {2, 3, 11}, "/Info 11 0 R");
    modern.erase(modern.rfind("startxref"));  // truncated before its end
    s = readStructure(modern);
    EXPECT_TRUE(s.found);
    EXPECT_TRUE(s.rebuilt);
    EXPECT_EQ(s.pages, 4);
    EXPECT_EQ(s.title, "One-word");

    // Nothing that names a catalogue: the page dictionaries are counted.
    Meta m = read("%PDF-1.4\n1 0 obj << /Type /Page >> endobj 2 0 obj << /Type /Page >> endobj");
    EXPECT_EQ(m.pages, 2);
}

// Hostile structure: loops between sections, objects and object streams,
// references to references, and sizes a small file cannot hold all end
// quickly with what can be read.
TEST(PdfStructure, HostileStructureEnds) {
    const std::vector<std::string> cases = {
        // /Prev pointing at itself.
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Kids [2 0 R] >> endobj\n"
        "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
        "trailer << /Root 1 0 R /Prev 89 >>\nstartxref\n89\n%%EOF",
        // A table that claims more entries than the file holds.
        "%PDF-1.4\nxref\n0 4000000000\ntrailer << /Root 1 0 R >>\nstartxref\n9\n%%EOF",
        // References that lead to each other; a /Count that is a reference
        // to itself.
        "%PDF-1.4\n1 0 obj 2 0 R endobj\n2 0 obj 1 0 R endobj\n3 0 obj << /Pages 4 0 R >> endobj\n"
        "4 0 obj << /Count 4 0 R /Kids [4 0 R 4 0 R] >> endobj\ntrailer << /Root 1 0 R /Info 2 0 R >>\n",
        // An object stream that says it holds itself, and an xref stream
        // with widths past eight bytes and a huge /Index.
        "%PDF-1.5\n1 0 obj << /Type /ObjStm /N 1 /First 4 /Length 8 >>\nstream\n1 0 1 0 R\nendstream endobj\n"
        "2 0 obj << /Type /XRef /W [9 9 9] /Index [0 4294967295] /Root 1 0 R /Length 0 >>\nstream\n\nendstream "
        "endobj\nstartxref\n92\n%%EOF",
        // Nesting deeper than any real file.
        "%PDF-1.4\n1 0 obj " + std::string(100000, '[') + " endobj trailer << /Root 1 0 R >>",
        "%PDF-1.4\n1 0 obj " + std::string(100000, '<') + " endobj trailer << /Root 1 0 R >>",
    };
    for (const std::string& file : cases) {
        Structure s = readStructure(file);
        EXPECT_GE(s.pages, -1);
        EXPECT_LE(s.pages, 4);
        Meta m = read(file);
        EXPECT_GE(m.pages, 0);
    }
    // Every prefix of a well-formed modern file.
    const std::string good = modernPdf(fiveLeaves("/Count 4"), {1, 2, 3, 11}, "/Info 11 0 R");
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        Structure s = readStructure(good.substr(0, cut));
        EXPECT_TRUE(s.pages == -1 || s.pages == 4 || s.pages == 0) << cut;
        EXPECT_TRUE(s.title.empty() || s.title == "One-word") << cut;
    }
}

// qpdf writes cross-reference and object streams the way today's producers
// do; pages, title and authors must come through them.
TEST(PdfStructure, FilesWrittenByQpdf) {
    if (!testutil::haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    testutil::TempDir dir;
    std::vector<std::string> pages;
    for (int i = 0; i < 7; ++i) pages.push_back(pdffix::stream("", "BT /F1 12 Tf 72 720 Td (Page) Tj ET"));
    const std::string file = pdffix::simplePdf(
        pages, {"<< /Title (Object Streams Everywhere) /Author (Ann Lee; Bo Ng) >>",
                "<< /Type /Outlines /Title (Exceptions for Individual Citations) >>"},
        true);
    testutil::writeFile(dir / "in.pdf", file);
    for (const char* mode : {"generate", "preserve", "disable"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir / (std::string(mode) + ".pdf");
        testutil::RunResult r = testutil::run({"qpdf", std::string("--object-streams=") + mode,
                                               "--compress-streams=y", dir / "in.pdf", out});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string bytes = testutil::readFile(out);
        if (std::string(mode) == "generate") {
            ASSERT_NE(bytes.find("/ObjStm"), std::string::npos);
            ASSERT_EQ(bytes.find("Object Streams"), std::string::npos) << "expected the title compressed";
        }
        Meta m = read(bytes);
        EXPECT_EQ(m.pages, 7);
        EXPECT_EQ(m.title, "Object Streams Everywhere");
        EXPECT_EQ(m.authors, (std::vector<std::string>{"Ann Lee", "Bo Ng"}));
        EXPECT_TRUE(m.fromInfo);
    }
    // Linearized, the first page's section comes first and /Prev leads on.
    testutil::RunResult lin = testutil::run(
        {"qpdf", "--linearize", "--object-streams=generate", dir / "in.pdf", dir / "lin.pdf"});
    ASSERT_EQ(lin.code, 0) << lin.err;
    Meta m = read(testutil::readFile(dir / "lin.pdf"));
    EXPECT_EQ(m.pages, 7);
    EXPECT_EQ(m.title, "Object Streams Everywhere");
}
