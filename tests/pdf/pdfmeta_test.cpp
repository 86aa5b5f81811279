// The PDF metadata reader: string decoding, the XMP helpers, findDoi, and
// read() on files built in memory, on PDFs rewritten by qpdf, on PDFs that
// Debian ships, and on hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "codec/zip.h"
#include "pdf/pdffixtures.h"
#include "pdf/pdfmeta.h"
#include "pdf/pdfstrings.h"
#include "support/testutil.h"

using namespace zemlo;
using namespace zemlo::pdfmeta;

namespace {

// findDoi exactly as described, walking every candidate in full: the
// reference the linear implementation is checked against.
std::string naiveFindDoi(const std::string& t) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto doiByte = [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) ||
               (c != 0 && std::string("-._;()/:<>+[]").find(c) != std::string::npos);
    };
    for (size_t p = t.find("10."); p != std::string::npos; p = t.find("10.", p + 3)) {
        size_t q = p + 3;
        while (q < t.size() && digit(t[q])) ++q;
        if (q - p - 3 < 4 || q - p - 3 > 9 || q >= t.size() || t[q] != '/') continue;
        if (p > 0 && (digit(t[p - 1]) || t[p - 1] == '.')) continue;
        size_t e = q + 1;
        while (e < t.size() && doiByte(t[e])) ++e;
        std::string c = t.substr(p, e - p);
        for (;;) {
            char last = c.back();
            auto count = [&](char ch) { return std::count(c.begin(), c.end(), ch); };
            if (std::string(",-.:;").find(last) != std::string::npos) {
                c.pop_back();
            } else if ((last == ')' && count('(') < count(')')) || (last == ']' && count('[') < count(']')) ||
                       (last == '>' && count('<') < count('>'))) {
                c.pop_back();
            } else {
                break;
            }
        }
        if (c.size() >= 9 && c.size() <= 199) return c;
    }
    return {};
}

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

const std::string kXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:prism=\"http://prismstandard.org/namespaces/basic/2.0/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
    "   <dc:title><rdf:Alt>\n"
    "     <rdf:li xml:lang=\"x-default\">Fast   Shelves &amp; Slow\n Papers</rdf:li>\n"
    "     <rdf:li xml:lang=\"de\">Schnelle Regale</rdf:li>\n"
    "   </rdf:Alt></dc:title>\n"
    "   <dc:creator><rdf:Seq><rdf:li>Ana Garc&#xED;a</rdf:li><rdf:li> </rdf:li>"
    "<rdf:li>Bo Li</rdf:li></rdf:Seq></dc:creator>\n"
    "   <prism:doi>https://doi.org/10.5555/shelf.2024.17</prism:doi>\n"
    "   <prism:publicationName>Journal of &lt;Shelving&gt;</prism:publicationName>\n"
    "   <prism:coverDate>2024-03-01</prism:coverDate>\n"
    "   <xmp:CreateDate>1999-01-01T00:00:00Z</xmp:CreateDate>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

std::string textContent(const std::string& body) {
    return "BT /F1 12 Tf 72 720 Td " + body + " ET";
}

// Runs the reader over a file written by a tool (or read from disk).
Meta readFile(const std::string& path) { return read(testutil::readFile(path)); }

}  // namespace

TEST(PdfStrings, ReadsLiteralAndHexStrings) {
    struct Case {
        std::string text;
        size_t pos;
        bool ok;
        std::string out;
        size_t end;
    };
    const Case cases[] = {
        {"(Hello) rest", 0, true, "Hello", 7},
        {"x(a(b)c)d", 1, true, "a(b)c", 8},
        {"(a\\(b\\)c\\\\)", 0, true, "a(b)c\\", 11},
        {"(\\b\\f\\n\\r\\t)", 0, true, "\b\f\n\r\t", 12},
        {"(caf\\351)", 0, true, "caf\xC3\xA9", 9},
        {"(\\0533)", 0, true, "+3", 7},   // at most three octal digits
        {"(\\501)", 0, true, "A", 6},     // 0501 keeps its low 8 bits
        {"(a\\\nb)", 0, true, "ab", 6},   // line continuation
        {"(a\\\rb)", 0, true, "a\rb", 6}, // a carriage return stays
        {"(\\q)", 0, true, "q", 4},
        {"(abc\\", 0, true, "abc\\", 5},
        {"(never closed", 0, true, "never closed", 13},
        {"<48 65\n6c6C6f>", 0, true, "Hello", 14},
        {"<4>", 0, true, "@", 3},
        {"<4869", 0, true, "Hi", 5},
        {"<<", 0, false, "", 0},
        {"<", 0, false, "", 0},
        {"abc", 0, false, "", 0},
        {"(x)", 3, false, "", 3},
    };
    for (const Case& c : cases) {
        size_t pos = c.pos;
        std::string out = "untouched";
        EXPECT_EQ(readPdfString(c.text, pos, out), c.ok) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
        EXPECT_EQ(out, c.ok ? c.out : "untouched") << c.text;
    }
}

// findBytes tests sixteen positions at a time: it must agree with a plain
// search at every start, near both ends of the text and for every needle
// length, over an alphabet small enough that partial matches abound.
TEST(PdfStrings, FindBytesAgreesWithPlainSearch) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::string hay(rng() % 70, 'a');
        for (char& c : hay) c = "ab/\0"[rng() % 4];
        std::string needle(rng() % 7, 'a');
        for (char& c : needle) c = "ab/"[rng() % 3];
        if (round % 5 == 0 && hay.size() >= needle.size())
            hay.replace(hay.size() - needle.size(), needle.size(), needle);  // a match at the very end
        for (size_t from = 0; from <= hay.size() + 1; ++from) {
            const size_t want = from > hay.size() ? std::string::npos : std::string_view(hay).find(needle, from);
            ASSERT_EQ(findBytes(hay, needle, from), want) << hay << " / " << needle << " from " << from;
        }
    }
    // A needle that ends on the last byte of a long text, and one that would
    // run past it.
    std::string big(100000, 'x');
    big += "/Type";
    EXPECT_EQ(findBytes(big, "/Type"), 100000u);
    EXPECT_EQ(findBytes(big, "/Types"), std::string::npos);
    EXPECT_EQ(findBytes(std::string_view(big).substr(0, big.size() - 1), "/Type"), std::string::npos);
}

TEST(PdfStrings, DecodesTextStrings) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {bytes({0xFE, 0xFF, 0x00, 'H', 0x00, 0xE9}), "H\xC3\xA9"},
        {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},  // surrogate pair
        {bytes({0xFE, 0xFF, 0x00, 'A', 0x00}), "A"},                        // odd byte dropped
        {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0x00, 'A'}), "\xEF\xBF\xBD" "A"},   // lone surrogate
        {bytes({0xFE, 0xFF, 0xDC, 0x00}), "\xEF\xBF\xBD"},
        {bytes({0xFE, 0xFF, 0x20, 0xAC}), "\xE2\x82\xAC"},
        {bytes({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 0xFF}), "a\xC3\xA9\xEF\xBF\xBD"},
        {"plain", "plain"},
        {bytes({0xE9, 't', 0xE9}), "\xC3\xA9t\xC3\xA9"},                // Latin-1 range
        {bytes({0x93, 'x', 0x84, 0x8D, 0xA0}), "\xEF\xAC\x81x\xE2\x80\x94\xE2\x80\x9C\xE2\x82\xAC"},
        {bytes({0x18, 0x9F}), "\xCB\x98\xC2\x9F"},                      // breve; undefined code
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeTextString(c.in), c.out) << testing::PrintToString(c.in);

    std::string out;
    appendUtf8(out, 0x7F);
    appendUtf8(out, 0x80);
    appendUtf8(out, 0xFFFF);
    appendUtf8(out, 0x10000);
    EXPECT_EQ(out, "\x7F\xC2\x80\xEF\xBF\xBF\xF0\x90\x80\x80");
    EXPECT_EQ(trim(" \t\n\v\f\ra b\r\n"), "a b");
    EXPECT_EQ(squeeze("\n  a \t\t b  c\r\n"), "a b c");
    EXPECT_EQ(squeeze(" \n "), "");
}

TEST(PdfStrings, DictStringKeepsLongestValue) {
    // An incremental update appends a second /Title; the longer one wins,
    // and on equal length the earlier one.
    EXPECT_EQ(dictString("<< /Title (Draft) >> ... << /Title (Final   Version) >>", "/Title"),
              "Final Version");
    EXPECT_EQ(dictString("/Title(abc) /Title(xyz)", "/Title"), "abc");
    EXPECT_EQ(dictString("/TitleX (Not me) /Title_2 (nor me) /Title\n<4869>", "/Title"), "Hi");
    EXPECT_EQ(dictString("/Title 12 0 R /Author /Name", "/Title"), "");
    EXPECT_EQ(dictString("/Title", "/Title"), "");
    // A key written inside a string value is text, not another key.
    EXPECT_EQ(dictString("/Title (see /Title (x) here) /Title (short)", "/Title"),
              "see /Title (x) here");
}

TEST(PdfXml, TagsEntitiesAndRdfItems) {
    EXPECT_EQ(xmlTag("<a><dc:title x='1'> raw &amp; </dc:title>", "dc:title"), " raw &amp; ");
    // The name matches by prefix.
    EXPECT_EQ(xmlTag("<dc:titleX>long</dc:titleX><dc:title>t</dc:title>", "dc:title"), "long</dc:titleX><dc:title>t");
    EXPECT_EQ(xmlTag("<dc:title/><dc:title>t</dc:title>", "dc:title"), "");
    EXPECT_EQ(xmlTag("<dc:title>t</dc:title>", "dc:creator"), "");
    EXPECT_EQ(xmlTag("<dc:title>never closed", "dc:title"), "");
    EXPECT_EQ(xmlTag("<dc:title", "dc:title"), "");

    struct Case {
        std::string in, out;
    };
    const Case entities[] = {
        {"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;", "a & b <c> \"d\" 'e'"},
        {"&#233;&#xE9;&#XE9;", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"x&#0;y", "xy"},
        {"&nbsp;gone&;", "gone"},
        {"&#12a;", ""},
        {"AT&T and more", "AT&T and more"},  // no ";" within ten bytes
        {"a & b; c", "a  c"},
        {"&#x110000;&#xD800;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"tail &", "tail &"},
    };
    for (const Case& c : entities) EXPECT_EQ(unescapeXml(c.in), c.out) << c.in;

    using Items = std::vector<std::string>;
    EXPECT_EQ(rdfItems("<rdf:Seq><rdf:li>A  B</rdf:li><rdf:li>\n</rdf:li><rdf:li x='y'>C&amp;D</rdf:li></rdf:Seq>"),
              (Items{"A B", "C&D"}));
    EXPECT_EQ(rdfItems("  Plain &amp; simple \n"), (Items{"Plain & simple"}));
    EXPECT_EQ(rdfItems("<rdf:Bag><foo>x</foo></rdf:Bag>"), Items{});
    EXPECT_EQ(rdfItems("<rdf:li>open only"), Items{});
    EXPECT_EQ(rdfItems(" "), Items{});
}

TEST(FindDoi, CandidatesAndTrimming) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"see doi:10.1000/xyz123).", "10.1000/xyz123"},
        {"https://doi.org/10.1002/(SICI)1097-4636(199706)35:4<521::AID-JBM12>3.0.CO;2-X, p. 4",
         "10.1002/(SICI)1097-4636(199706)35:4<521::AID-JBM12>3.0.CO;2-X"},
        {"(doi 10.1016/j.cell.2009.01.042)", "10.1016/j.cell.2009.01.042"},
        {"[10.1234/abc(def)]).", "10.1234/abc(def)"},
        {"<10.1234/abcdef>>", "10.1234/abcdef"},
        {"110.1234/abcdef", ""},
        {"1.10.1234/abcdef", ""},
        {"10.123/abcdef", ""},
        {"10.1234567890/abcdef", ""},
        {"10.1234 /abcdef", ""},
        {"10.1234/", ""},
        {"10.12345/", "10.12345/"},
        {"10.1234/;:. then 10.5555/long-enough", "10.5555/long-enough"},
        {"10.1234/a", "10.1234/a"},
        {"10.1234/" + std::string(191, 'x'), "10.1234/" + std::string(191, 'x')},
        {"10.1234/" + std::string(192, 'x') + " 10.4321/ok-doi", "10.4321/ok-doi"},
        {"10.1234/abc" + std::string(5000, '.') + ")", "10.1234/abc"},
        {"no doi at all", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findDoi(c.in), c.out) << c.in.substr(0, 80);
        EXPECT_EQ(naiveFindDoi(c.in), c.out) << "reference: " << c.in.substr(0, 80);
    }
}

// Random strings over the bytes that matter: the linear implementation must
// agree with the candidate-by-candidate reference everywhere.
TEST(FindDoi, AgreesWithReferenceOnRandomText) {
    const std::string alphabet = "10.1/234()[]<>,;:-x 9.";
    std::mt19937 rng(12345);
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        size_t len = rng() % 300;
        for (size_t i = 0; i < len; ++i) {
            if (rng() % 8 == 0) s += "10.12345/";
            else s += alphabet[rng() % alphabet.size()];
        }
        std::string expect = naiveFindDoi(s);
        found += !expect.empty();
        ASSERT_EQ(findDoi(s), expect) << s;
    }
    EXPECT_GT(found, 1000);  // the generator does reach the interesting cases
}

TEST(FindDoi, StaysLinearOnOverlappingCandidates) {
    std::string repeated;
    for (int i = 0; i < 400000; ++i) repeated += "10.1234/";
    // Only the candidates within 199 bytes of the run's end are short enough.
    std::string last24;
    for (int i = 0; i < 24; ++i) last24 += "10.1234/";
    EXPECT_EQ(findDoi(repeated), last24);
    const std::string longEnd = repeated + std::string(200, 'x');
    EXPECT_EQ(findDoi(longEnd), "");
    EXPECT_EQ(findDoi(longEnd + " 10.5555/found-it"), "10.5555/found-it");

    // Many closing brackets after the candidate: all but the two that
    // balance the opening ones are trimmed.
    std::string closers = "10.1234/((abc" + std::string(1000000, ')');
    EXPECT_EQ(findDoi(closers), "10.1234/((abc))");
    std::string dots = "10.1234/abc" + std::string(3000000, '.');
    EXPECT_EQ(findDoi(dots), "10.1234/abc");
}

TEST(PdfMetaRead, XmpPacketGivesEverything) {
    std::string file = pdffix::simplePdf(
        {pdffix::stream("", textContent("(Body text with 10.9999/not.this.one) Tj"))},
        {pdffix::stream("/Type /Metadata /Subtype /XML", kXmp),
         "<< /Title (Information Title Words) /Author (Someone Else) >>"},
        false);
    Meta m = read(file);
    EXPECT_EQ(m.title, "Fast Shelves & Slow Papers");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Ana Garc\xC3\xAD" "a", "Bo Li"}));
    EXPECT_EQ(m.doi, "10.5555/shelf.2024.17");
    EXPECT_EQ(m.journal, "Journal of <Shelving>");
    EXPECT_EQ(m.year, "2024");
    EXPECT_EQ(m.pages, 1);
    EXPECT_TRUE(m.fromXmp);
    EXPECT_FALSE(m.fromInfo);
    EXPECT_FALSE(m.doiInText);
}

TEST(PdfMetaRead, XmpFallbacks) {
    struct Case {
        std::string packet;
        std::string title, doi, year;
        bool fromXmp;
    };
    const Case cases[] = {
        // dc:identifier, plain-text title, xmp:CreateDate; no closing
        // x:xmpmeta, so the packet ends at </rdf:RDF>.
        {"<rdf:RDF><dc:title>Plain &amp; Title</dc:title>"
         "<dc:identifier>doi:10.1145/3368089.3409680.</dc:identifier>"
         "<xmp:CreateDate>2020-11-08</xmp:CreateDate></rdf:RDF>",
         "Plain & Title", "10.1145/3368089.3409680", "2020", true},
        // prism:doi that is not a DOI is kept as written; markup-only title.
        {"<x:xmpmeta><dc:title><rdf:Alt><b>x</b></rdf:Alt></dc:title>"
         "<prism:doi> odd-identifier </prism:doi><prism:coverDate>n.d.</prism:coverDate></x:xmpmeta>",
         "", "odd-identifier", "", false},
        // Empty-element title and a too-short date.
        {"<x:xmpmeta><dc:title/><prism:coverDate>202</prism:coverDate></x:xmpmeta>", "", "", "", false},
    };
    for (const Case& c : cases) {
        Meta m = read(pdffix::simplePdf({}, {pdffix::stream("/Type /Metadata", c.packet)}));
        EXPECT_EQ(m.title, c.title) << c.packet;
        EXPECT_EQ(m.doi, c.doi) << c.packet;
        EXPECT_EQ(m.year, c.year) << c.packet;
        EXPECT_EQ(m.fromXmp, c.fromXmp) << c.packet;
        EXPECT_FALSE(m.doiInText) << c.packet;
    }
    // An unclosed packet is read, but only over its first 200,000 bytes.
    std::string head = "%PDF-1.4\n<x:xmpmeta><dc:title>Near Title</dc:title>";
    std::string far = std::string(200000, ' ') + "<dc:creator>Too Far</dc:creator>";
    Meta m = read(head + far);
    EXPECT_EQ(m.title, "Near Title");
    EXPECT_TRUE(m.authors.empty());
}

TEST(PdfMetaRead, InformationDictionary) {
    struct Case {
        std::string info;
        std::string title;
        std::vector<std::string> authors;
        bool fromInfo;
    };
    const std::string utf16Title = pdffix::utf16Hex({'Z', 0xFC, 'r', 'i', 'c', 'h', ' ', 'N', 'o', 't', 'e', 's'});
    const Case cases[] = {
        {"<< /Title " + utf16Title + " /Author (Ann Lee; Bo Ng and Cy Ov) >>", "Z\xC3\xBCrich Notes",
         {"Ann Lee", "Bo Ng", "Cy Ov"}, true},
        {"<< /Title (paper_final_v2.pdf draft) /Author (Lee, Ann) >>", "paper_final_v2.pdf draft", {"Lee, Ann"},
         true},
        {"<< /Title (Untitled) /Author (AB) >>", "", {}, false},          // a placeholder; too short
        {"<< /Title (A b) /Author ( ; and ; ) >>", "A b", {}, true},      // only separators
        {"<< /Title (Caf\\351 \\223Society\\224) >>", "Caf\xC3\xA9 \xEF\xAC\x81Society\xEF\xAC\x82", {}, true},
        {"<< /Title 9 0 R /Author 10 0 R >>", "", {}, false},
    };
    for (const Case& c : cases) {
        Meta m = read(pdffix::simplePdf({pdffix::stream("", textContent("(x) Tj"))}, {c.info}, true));
        EXPECT_EQ(m.title, c.title) << c.info;
        EXPECT_EQ(m.authors, c.authors) << c.info;
        EXPECT_EQ(m.fromInfo, c.fromInfo) << c.info;
        EXPECT_FALSE(m.fromXmp);
    }
}

// The page dictionaries, the first raw DOI and the XMP packet are found in
// one pass that looks at sixteen positions at a time: each must be found at
// every offset, including in the last bytes of the file.
TEST(PdfMetaRead, LandmarksAtEveryOffset) {
    const std::string xmp = "<x:xmpmeta><dc:title>Shelf Notes</dc:title></x:xmpmeta>";
    // Read whole and through pieces of 16 bytes, so that every landmark
    // also runs across two pieces at some offset.
    auto read = [](const std::string& doc) {
        auto readAt = [&](size_t offset, char* to, size_t n) {
            std::copy_n(doc.data() + offset, n, to);
            return true;
        };
        const Meta whole = pdfmeta::read(doc), pieces = pdfmeta::read(doc, readAt, 16);
        EXPECT_EQ(pieces.title, whole.title);
        EXPECT_EQ(pieces.pages, whole.pages);
        EXPECT_EQ(pieces.doi, whole.doi);
        return whole;
    };
    for (size_t pad = 0; pad < 40; ++pad) {
        const std::string head = "%PDF-1.7\n" + std::string(pad, 'q');
        Meta page = read(head + "/Type/Page");
        EXPECT_EQ(page.pages, 1) << pad;
        Meta doi = read(head + "10.5555/ab");
        EXPECT_EQ(doi.doi, "10.5555/ab") << pad;
        EXPECT_TRUE(doi.doiInText) << pad;
        Meta both = read(head + "/Type /Page 10.5555/ab /Type/Pages" + xmp);
        EXPECT_EQ(both.pages, 1) << pad;
        EXPECT_EQ(both.doi, "10.5555/ab") << pad;
        EXPECT_EQ(both.title, "Shelf Notes") << pad;
        // The first "<x:xmpmeta" counts, even when a "<rdf:RDF" comes before.
        Meta order = read(head + "<rdf:RDF><dc:title>Not This One</dc:title></rdf:RDF>" + xmp);
        EXPECT_EQ(order.title, "Shelf Notes") << pad;
        EXPECT_EQ(read(head + "/Type/Pag").pages, 0) << pad;
        EXPECT_EQ(read(head + "10.5555/").doi, "") << pad;
    }
}

namespace {

// read() as a series of plain searches, each from the start of the file, as
// the reader worked before its single pass: document information values,
// page dictionaries, the raw DOI and then the compressed streams. It covers
// files without an XMP packet, whose /Author values hold one name, and whose
// compressed streams hold no strings.
Meta plainRead(std::string_view bytes) {
    Meta m;
    if (bytes.size() <= 7 || bytes.substr(0, 5) != "%PDF-") return m;
    const std::string t = dictString(bytes, "/Title");
    if (t.size() > 6 && t.find(' ') != std::string::npos) {
        m.title = t;
        m.fromInfo = true;
    }
    const std::string a = dictString(bytes, "/Author");
    if (a.size() > 2) {
        m.authors = {a};
        m.fromInfo = true;
    }
    for (size_t p = 0; (p = findBytes(bytes, "/Type", p)) != std::string_view::npos; ++p) {
        size_t v = p + 5;
        while (v < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[v]))) ++v;
        if (bytes.compare(v, 5, "/Page") == 0 && (v + 5 >= bytes.size() || !std::isalpha(static_cast<unsigned char>(bytes[v + 5]))))
            ++m.pages;
    }
    m.doi = findDoi(bytes);
    m.doiInText = !m.doi.empty();
    if (m.doiInText) return m;
    int counted = 0;
    size_t total = 0, pos = 0, l;
    while ((l = findBytes(bytes, "stream", pos)) != std::string_view::npos) {
        const size_t lo = l > 900 ? l - 900 : 0;
        const bool compressed = findBytes(bytes.substr(lo, l - lo), "/FlateDecode") != std::string_view::npos;
        size_t data = l + 6;
        if (data < bytes.size() && bytes[data] == '\r') ++data;
        if (data < bytes.size() && bytes[data] == '\n') ++data;
        const size_t end = findBytes(bytes, "endstream", data);
        if (end == std::string_view::npos) break;
        pos = end + 9;
        if (!compressed || end == data) continue;
        std::string_view raw = bytes.substr(data, end - data);
        if (raw.size() > 1 && (uint8_t(raw[0]) & 0x0F) == 8 && ((uint8_t(raw[0]) << 8) | uint8_t(raw[1])) % 31 == 0)
            raw.remove_prefix(2);
        std::string out, err;
        if (zip::inflate(raw.data(), raw.size(), 0, 12582912 - total, out, err) || err == zip::kPastLimit) {
            total += out.size();
            m.doi = findDoi(out);
            if (!m.doi.empty()) {
                m.doiInText = true;
                break;
            }
        }
        if (++counted >= 60 || total > 12582911) break;
    }
    return m;
}

// A file of landmarks in random order and spacing: information keys (some
// inside other values, some longer names), page dictionaries, DOIs, and
// streams compressed or not, empty, nested or never closed.
std::string landmarkSoup(std::mt19937& rng) {
    static const std::vector<std::string> kBits = {
        "/Title (Some Long Title)", "/Title(Longer Title Than That One)", "/Titles (Not A Title At All)",
        "/Title 12 0 R", "/Title\n(Words In It)", "(a value /Title (Inside Value Here) )",
        "/Title <FEFF0041 /Title (A Much Longer Inner Title)>", "/Author (Ann Lee)",
        "/Author(Bob Ray Longer)", "/Author_x (No One)", "/Type /Page", "/Type/Page>>", "/Type /Pages",
        "/Type\n/Page/", "10.5555/first.raw", "x110.1234/nope", "doi:10.1000/xyz123).", "stream\r\n", "stream\n",
        "stream", "endstream", "endstream\n", "end", "/FlateDecode", "<< /Filter /FlateDecode >>\nstream\n",
        " ", "\n", "q", "BT", "e", "s"};
    // Half the files have no DOI in their raw bytes, so the streams are read.
    const bool rawDois = rng() % 2 == 0;
    std::string doc = "%PDF-1.7\n";
    const int count = int(rng() % 60);
    for (int i = 0; i < count; ++i) {
        const unsigned pick = rng() % (kBits.size() + 5);
        if (pick < kBits.size()) {
            if (rawDois || kBits[pick].find("10.") == std::string::npos) doc += kBits[pick];
        } else if (pick == kBits.size()) {
            doc += std::string(rng() % 1200, ' ');  // pushes /FlateDecode out of a stream's reach
        } else if (pick == kBits.size() + 4) {
            // A stream near the edge of the 900 bytes in which /FlateDecode marks it compressed.
            doc += "/FlateDecode" + std::string(880 + rng() % 20, ' ') + "stream\n" +
                   pdffix::zlib("10.5555/edge." + std::to_string(i)) + "endstream";
        } else {
            const std::string content = rng() % 3 == 0 ? "BT 1 0 0 1 0 0 Tm 10.5555/in.stream." + std::to_string(i) + " ET"
                                                       : "BT 0 0 Td ET";
            if (pick == kBits.size() + 1) doc += pdffix::zlib(content);
            else doc += pdffix::flateStream(content);
        }
    }
    return doc;
}

}  // namespace

TEST(PdfMetaRead, OnePassFindsWhatSeparateSearchesFind) {
    std::mt19937 rng(7);
    int withStreamDoi = 0, withTitle = 0, withPages = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string doc = landmarkSoup(rng);
        const Meta want = plainRead(doc);
        withStreamDoi += want.doiInText && doc.find(want.doi) == std::string::npos;
        withTitle += !want.title.empty();
        withPages += want.pages > 0;
        auto readAt = [&](size_t offset, char* to, size_t n) {
            if (offset + n > doc.size()) return false;
            std::copy_n(doc.data() + offset, n, to);
            return true;
        };
        // Whole, and through pieces small enough that landmarks straddle them.
        for (size_t piece : {size_t(0), size_t(1), size_t(13), size_t(64), size_t(4096)}) {
            const Meta got = piece == 0 ? read(doc) : read(doc, readAt, piece);
            ASSERT_EQ(got.title, want.title) << round << " piece " << piece << "\n" << doc;
            ASSERT_EQ(got.authors, want.authors) << round << " piece " << piece << "\n" << doc;
            ASSERT_EQ(got.pages, want.pages) << round << " piece " << piece << "\n" << doc;
            ASSERT_EQ(got.doi, want.doi) << round << " piece " << piece << "\n" << doc;
            ASSERT_EQ(got.doiInText, want.doiInText) << round << " piece " << piece;
            ASSERT_EQ(got.fromInfo, want.fromInfo) << round << " piece " << piece;
        }
    }
    // The soup reaches every path: DOIs found only by inflating, titles, pages.
    EXPECT_GT(withStreamDoi, 200);
    EXPECT_GT(withTitle, 400);
    EXPECT_GT(withPages, 400);
}

// A file that cannot be read to its end (cut short while it is read) gives
// what was found before the failure.
TEST(PdfMetaRead, FailingReadEndsThePass) {
    const std::string doc = "%PDF-1.7\n/Type /Page" + std::string(5000, ' ') + "/Type /Page 10.5555/late.doi";
    auto firstPieceOnly = [&](size_t offset, char* to, size_t n) {
        if (offset > 0) return false;
        std::copy_n(doc.data(), n, to);
        return true;
    };
    const Meta m = read(doc, firstPieceOnly, 1024);
    EXPECT_EQ(m.pages, 1);
    EXPECT_EQ(m.doi, "");
    EXPECT_EQ(read(doc).pages, 2);
}

// A hostile file may name millions of authors; the list keeps the first
// 10,000 from either source, in order, and no more.
TEST(PdfMetaRead, AuthorListIsBounded) {
    auto names = [](const char* sep, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += (i ? sep : "") + ("P" + std::to_string(i));
        return s;
    };
    for (const char* sep : {";", " and "}) {
        for (size_t n : {size_t(9999), size_t(10000), size_t(10001), size_t(300000)}) {
            Meta m = read(pdffix::simplePdf({pdffix::stream("", "q Q")}, {"<< /Author (" + names(sep, n) + ") >>"},
                                            true));
            ASSERT_EQ(m.authors.size(), std::min<size_t>(n, 10000)) << sep << n;
            EXPECT_EQ(m.authors.front(), "P0");
            EXPECT_EQ(m.authors.back(), "P" + std::to_string(m.authors.size() - 1));
            EXPECT_TRUE(m.fromInfo);
        }
    }
    // Empty pieces do not count towards the bound.
    Meta sparse = read("%PDF-1.7 /Author (;;;;" + names(";;", 10001) + ")");
    EXPECT_EQ(sparse.authors.size(), 10000u);
    EXPECT_EQ(sparse.authors.back(), "P9999");

    for (size_t n : {size_t(10000), size_t(200000)}) {
        std::string items;
        for (size_t i = 0; i < n; ++i) items += "<rdf:li>P" + std::to_string(i) + "</rdf:li><rdf:li> </rdf:li>";
        Meta m = read("%PDF-1.7 <x:xmpmeta><dc:creator><rdf:Seq>" + items + "</rdf:Seq></dc:creator></x:xmpmeta>");
        ASSERT_EQ(m.authors.size(), 10000u) << n;
        EXPECT_EQ(m.authors.back(), "P9999");
        EXPECT_TRUE(m.fromXmp);
    }
}

TEST(PdfMetaRead, CountsPageDictionaries) {
    EXPECT_EQ(read(pdffix::simplePdf({pdffix::stream("", "q Q"), pdffix::stream("", "q Q"),
                                      pdffix::stream("", "q Q")}))
                  .pages,
              3);
    EXPECT_EQ(read("%PDF-1.1 /Type/Page /Type\r\n/Page>> /Type /Pages /Type /PageLabel /Type /Page").pages, 3);
    EXPECT_EQ(read("%PDF-1.1 /Type /Catalog /Type /Pages").pages, 0);
}

TEST(PdfMetaRead, DoiFromRawBytesAndStreams) {
    // In the raw file (an uncompressed content stream).
    Meta raw = read(pdffix::simplePdf({pdffix::stream("", textContent("(doi:10.1371/journal.pone.0000001) Tj"))}));
    EXPECT_EQ(raw.doi, "10.1371/journal.pone.0000001");
    EXPECT_TRUE(raw.doiInText);

    // Only inside a compressed stream, split over the strings of a TJ array
    // (hex and literal), after a few streams without one.
    std::vector<std::string> pages;
    for (int i = 0; i < 5; ++i) pages.push_back(pdffix::flateStream(textContent("(Page) Tj")));
    pages.push_back(pdffix::flateStream(
        textContent("[(https://doi.org/10.10)-250(38/s41586-)<3032302D323634392D78> 12 (.)] TJ")));
    Meta split = read(pdffix::simplePdf(pages));
    EXPECT_EQ(split.doi, "10.1038/s41586-020-2649-x");
    EXPECT_TRUE(split.doiInText);
    EXPECT_EQ(split.pages, 6);

    // The text of the strings is searched before the stream's raw bytes,
    // where the operators after a string would stick to the DOI.
    Meta tj = read(pdffix::simplePdf(
        {pdffix::flateStream("BT /F56 10.9 Tf 90 299.9 Td [(https://dx.doi.org/10.6028/NIST.FIPS.202)]TJ\nET")}));
    EXPECT_EQ(tj.doi, "10.6028/NIST.FIPS.202");
    // Strings of different text objects are not glued together; strings of
    // one text object are, also across separate text operators.
    Meta apart = read(pdffix::simplePdf({pdffix::flateStream(
        "BT [(see 10.6028/NIST.FIPS.202)]TJ ET BT [(Note)-333(that)]TJ (more) Tj T* (text)' ET")}));
    EXPECT_EQ(apart.doi, "10.6028/NIST.FIPS.202");
    Meta lines = read(pdffix::simplePdf(
        {pdffix::flateStream("BT (doi: 10.485) Tj 0 -12 Td (50/arXiv.2101.00001) Tj ET")}));
    EXPECT_EQ(lines.doi, "10.48550/arXiv.2101.00001");

    // Raw DEFLATE without the zlib header works too.
    Meta bare = read(pdffix::simplePdf(
        {pdffix::stream("/Filter /FlateDecode", pdffix::deflate(textContent("(10.5555/bare-deflate) Tj")))}));
    EXPECT_EQ(bare.doi, "10.5555/bare-deflate");
}

TEST(PdfMetaRead, StreamScanLimits) {
    const std::string doiPage = pdffix::flateStream(textContent("(10.5555/late.doi) Tj"));
    auto withFillers = [&](int fillers, const std::string& filler) {
        std::vector<std::string> pages(size_t(fillers), filler);
        pages.push_back(doiPage);
        return pdffix::simplePdf(pages);
    };
    const std::string plain = pdffix::flateStream(textContent("(nothing) Tj"));
    const std::string broken = pdffix::stream("/Filter /FlateDecode", "\x78\x01 not deflate data");
    const std::string unpacked = pdffix::stream("", textContent("(plain) Tj"));

    EXPECT_EQ(read(withFillers(59, plain)).doi, "10.5555/late.doi");
    EXPECT_EQ(read(withFillers(60, plain)).doi, "");
    EXPECT_EQ(read(withFillers(60, broken)).doi, "");             // failures count too
    EXPECT_EQ(read(withFillers(100, unpacked)).doi, "10.5555/late.doi");  // plain streams do not count

    // The byte budget: the scan stops once more than 12,582,911 bytes were
    // inflated in all.
    const std::string big = pdffix::stream("/Filter /FlateDecode", pdffix::zlibRun(' ', 12582912));
    EXPECT_EQ(read(withFillers(1, big)).doi, "");
    // Under the budget, the next stream is decoded as far as the budget
    // goes: here that is far enough.
    const std::string under = pdffix::stream("/Filter /FlateDecode", pdffix::zlibRun(' ', 12582800));
    EXPECT_EQ(read(withFillers(1, under)).doi, "10.5555/late.doi");
    // One byte of budget left: the next stream is cut off after one byte.
    const std::string exact = pdffix::stream("/Filter /FlateDecode", pdffix::zlibRun(' ', 12582911));
    EXPECT_EQ(read(withFillers(1, exact)).doi, "");
}

TEST(PdfMetaRead, InflationStopsAtTheBudget) {
    // A DOI just inside the budget is found; one just past it is never
    // decoded, even though the stream itself is intact.
    const size_t budget = 12582912;
    for (size_t pad : {budget - 40, budget + 1}) {
        std::string content = std::string(pad, ' ') + "(10.5555/deep.doi) Tj";
        std::string file = pdffix::simplePdf({pdffix::flateStream(content)});
        EXPECT_EQ(read(file).doi, pad < budget ? "10.5555/deep.doi" : "") << pad;
    }
    // A bomb: 1 GB of zeros from under 7 MB of input, then a good stream
    // that the scan must not reach.
    std::string bomb = pdffix::stream("/Filter /FlateDecode", pdffix::zlibRun('0', size_t(1) << 30));
    Meta m = read(pdffix::simplePdf({bomb, pdffix::flateStream("(10.5555/after.bomb) Tj")}));
    EXPECT_EQ(m.doi, "");
    EXPECT_EQ(m.pages, 2);
}

TEST(PdfMetaRead, HostileInputGivesEmptyResults) {
    std::mt19937 rng(7);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = char(rng());
    auto repeat = [](const std::string& s, size_t n) {
        std::string out = "%PDF-1.7\n";
        out.reserve(s.size() * n + 9);
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string good = pdffix::simplePdf({pdffix::flateStream(textContent("(10.5555/x.y) Tj"))},
                                               {"<< /Title (A Real Title) /Author (Ann Lee) >>"}, true);
    struct Case {
        const char* name;
        std::string bytes;
        int pages = 0;
    };
    const Case cases[] = {
        {"empty", ""},
        {"seven bytes", "%PDF-1."},
        {"no dash", "%PDF1.7 /Title (Some Long Title) 10.1234/abcdef"},
        {"not at start", " %PDF-1.7 /Title (Some Long Title) 10.1234/abcdef"},
        {"noise", noise},
        {"pdf then noise", "%PDF-1.7\n" + noise},
        {"cut inside the stream", good.substr(0, good.find("stream") + 12), 1},
        {"nested dictionaries", repeat("<<", 2000000) + repeat(">>", 2000000)},
        {"nested titles", repeat("/Title(", 500000)},
        {"nested hex titles", repeat("/Title <", 500000)},
        {"xmp items", repeat("<x:xmpmeta><dc:title><rdf:li>", 300000)},
        {"streams without end", repeat("/FlateDecode stream\n", 300000)},
        {"empty streams", repeat("/FlateDecode stream\nendstream", 300000)},
        {"type keys", repeat("/Type", 1000000) + "        "},
        {"entities", repeat("<x:xmpmeta><dc:title>&&&&&&&&&;", 200000)},
    };
    for (const Case& c : cases) {
        Meta m = read(c.bytes);
        EXPECT_EQ(m.title, "") << c.name;
        EXPECT_TRUE(m.authors.empty()) << c.name;
        EXPECT_EQ(m.doi, "") << c.name;
        EXPECT_EQ(m.pages, c.pages) << c.name;
        EXPECT_FALSE(m.fromXmp || m.fromInfo || m.doiInText) << c.name;
    }
    // Cutting the good file anywhere never crashes and never invents data.
    for (size_t cut = 0; cut <= good.size(); cut += 7) {
        Meta m = read(good.substr(0, cut));
        EXPECT_TRUE(m.doi.empty() || m.doi == "10.5555/x.y") << cut;
        EXPECT_EQ(std::string("A Real Title").compare(0, m.title.size(), m.title), 0) << cut;
    }
}

// qpdf rewrites the fixtures the way real producers write files: zlib
// compression of its own, and page dictionaries moved into object streams.
TEST(PdfMetaReal, FilesRewrittenByQpdf) {
    if (!testutil::haveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    testutil::TempDir dir;
    const std::string ours = pdffix::zlib(textContent("[(Cite as 10.48550/ar)30(Xiv.2101.00001)] TJ"));
    std::string file = pdffix::simplePdf(
        {pdffix::stream("", textContent("(Intro) Tj")), pdffix::stream("/Filter /FlateDecode", ours)},
        {"<< /Title " + pdffix::utf16Hex({'Q', ' ', 'P', 'D', 'F', ' ', 0x2014, ' ', 'T', 'e', 's', 't'}) +
         " /Author (Ann Lee and Bo Ng) >>"},
        true);
    testutil::writeFile(dir / "in.pdf", file);
    testutil::RunResult check = testutil::run({"qpdf", "--check", dir / "in.pdf"});
    ASSERT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(readFile(dir / "in.pdf").doi, "10.48550/arXiv.2101.00001");

    // Every stream compressed again by qpdf's own zlib.
    testutil::RunResult packRun = testutil::run({"qpdf", "--stream-data=compress", "--recompress-flate",
                                                 "--object-streams=disable", dir / "in.pdf", dir / "packed.pdf"});
    ASSERT_EQ(packRun.code, 0) << packRun.err;
    std::string packedBytes = testutil::readFile(dir / "packed.pdf");
    EXPECT_EQ(packedBytes.find(ours.substr(2, 40)), std::string::npos);
    EXPECT_EQ(packedBytes.find("(Intro)"), std::string::npos);
    Meta packed = read(packedBytes);
    EXPECT_EQ(packed.doi, "10.48550/arXiv.2101.00001");
    EXPECT_TRUE(packed.doiInText);
    EXPECT_EQ(packed.title, "Q PDF \xE2\x80\x94 Test");
    EXPECT_EQ(packed.authors, (std::vector<std::string>{"Ann Lee", "Bo Ng"}));
    EXPECT_EQ(packed.pages, 2);

    // With object streams the page tree and the information dictionary are
    // compressed; they are read through the cross-reference stream, and the
    // DOI is still found by inflating.
    testutil::RunResult objRun = testutil::run(
        {"qpdf", "--object-streams=generate", "--stream-data=compress", dir / "in.pdf", dir / "objstm.pdf"});
    ASSERT_EQ(objRun.code, 0) << objRun.err;
    Meta objstm = readFile(dir / "objstm.pdf");
    EXPECT_EQ(objstm.doi, "10.48550/arXiv.2101.00001");
    EXPECT_EQ(objstm.pages, 2);
    EXPECT_EQ(objstm.title, "Q PDF \xE2\x80\x94 Test");
    EXPECT_EQ(objstm.authors, (std::vector<std::string>{"Ann Lee", "Bo Ng"}));

    // Encrypted (even with an empty user password) every string and stream
    // is ciphertext: nothing is taken from them, never the scrambled bytes.
    for (const char* bits : {"40", "128", "256"}) {
        SCOPED_TRACE(bits);
        const std::string enc = dir / (std::string("enc") + bits + ".pdf");
        testutil::RunResult encRun =
            testutil::run({"qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "", "owner", bits,
                           "--", dir / "in.pdf", enc});
        ASSERT_EQ(encRun.code, 0) << encRun.err;
        Meta e = readFile(enc);
        EXPECT_EQ(e.title, "");
        EXPECT_TRUE(e.authors.empty()) << e.authors.front();
        EXPECT_FALSE(e.fromInfo);
        EXPECT_EQ(e.pages, 2);
    }
}

// Ghostscript as the producer: compressed page streams, an information
// dictionary from pdfmark and an XMP packet of its own.
TEST(PdfMetaReal, FileMadeByGhostscript) {
    if (!testutil::haveTool("gs")) GTEST_SKIP() << "ghostscript is not installed";
    testutil::TempDir dir;
    testutil::writeFile(dir / "in.ps",
                        "%!PS\n"
                        "[ /Title <FEFF005A00FC00720069006300680020005300680065006C00760065007300200061"
                        "002000530074007500640079> /Author (Ann Lee; Bo Ng) /DOCINFO pdfmark\n"
                        "/Helvetica findfont 12 scalefont setfont\n"
                        "72 720 moveto (A paper typeset through PostScript.) show\n"
                        "72 700 moveto (doi: 10.1000/gs.test-42.) show showpage\n"
                        "72 720 moveto (Second page.) show showpage\n");
    testutil::RunResult gs = testutil::run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                                            "-sOutputFile=" + dir / "out.pdf", dir / "in.ps"});
    ASSERT_EQ(gs.code, 0) << gs.err;
    std::string file = testutil::readFile(dir / "out.pdf");
    ASSERT_EQ(file.find("gs.test-42"), std::string::npos) << "expected compressed page streams";
    Meta m = read(file);
    EXPECT_EQ(m.title, "Z\xC3\xBCrich Shelves a Study");
    // Ghostscript copies the author text into one dc:creator item.
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Ann Lee; Bo Ng"}));
    EXPECT_TRUE(m.fromXmp);
    EXPECT_EQ(m.doi, "10.1000/gs.test-42");
    EXPECT_TRUE(m.doiInText);
    EXPECT_EQ(m.pages, 2);
    EXPECT_EQ(m.year.size(), 4u);
}

// PDF manuals shipped by Debian packages (pdfTeX, Apache FOP), checked
// against poppler's pdfinfo and pdftotext.
TEST(PdfMetaReal, DebianManuals) {
    if (!testutil::haveTool("pdfinfo") || !testutil::haveTool("pdftotext")) GTEST_SKIP() << "no poppler tools";
    const std::vector<std::string> files = {
        "/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
        "/usr/share/doc/bzip2/manual.pdf.gz",       "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz",
        "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz",
        "/usr/share/doc/nettle-dev/nettle.pdf.gz",  "/usr/share/doc/gnucobol3/gnucobol.pdf.gz"};
    testutil::TempDir dir;
    int tried = 0;
    for (const std::string& path : files) {
        if (!testutil::fileExists(path)) continue;
        const std::string local = dir / "f.pdf";
        if (path.compare(path.size() - 3, 3, ".gz") == 0) {
            testutil::RunResult r = testutil::run({"gzip", "-dc", path});
            ASSERT_EQ(r.code, 0) << path;
            testutil::writeFile(local, r.out);
        } else {
            testutil::writeFile(local, testutil::readFile(path));
        }
        testutil::RunResult info = testutil::run({"pdfinfo", local});
        ASSERT_EQ(info.code, 0) << path;
        ++tried;
        Meta m = readFile(local);
        size_t at = info.out.find("Pages:");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(m.pages, std::atoi(info.out.c_str() + at + 6)) << path;
        // A DOI found in the file is one a reader sees on the page.
        if (!m.doi.empty()) {
            testutil::RunResult text = testutil::run({"pdftotext", local, "-"});
            ASSERT_EQ(text.code, 0) << path;
            EXPECT_NE(text.out.find(m.doi), std::string::npos) << path << ": " << m.doi;
        }
        if (m.fromXmp) {
            size_t t = info.out.find("Title:");
            ASSERT_NE(t, std::string::npos) << path;
            EXPECT_EQ(squeeze(info.out.substr(t + 6, info.out.find('\n', t) - t - 6)), m.title) << path;
        }
    }
    if (tried == 0) GTEST_SKIP() << "no Debian PDF manuals on this machine";
}
