// The extractor process on real papers, on damaged and hostile ones, and
// under its limits. Page texts are checked word by word against pdftotext.
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fulltext/extractor.h"
#include "support/testutil.h"

using zemlo::fulltext::ExtractLimits;
using zemlo::fulltext::extractText;
using zemlo::fulltext::PaperText;

namespace {

// Runs extractText against a child process and checks the PaperText it returns: either ok with one
// string per page, or not ok with a reason and no pages. The Extractor fixture gives each test a
// fresh temporary directory and the sample paper's bytes. Tests compare pages with pdftotext,
// build damaged copies with qpdf and gs, and generate hostile PDFs with python3. Others pass tight
// ExtractLimits, a hanging shell script or a cancel flag, so that each limit yields its own
// reason. The Framing test checks the form-feed page encoding on its own.
const char* kPaper = "/usr/share/doc/texlive-doc/bibtex/econ-bst/econ-example.pdf";

// Splits on runs of any whitespace, so line breaks and spacing differences between the extractor
// and pdftotext are ignored and only the words and their order count; "a  b\nc" gives {"a", "b",
// "c"}.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Every call here runs the program built as ZEMLO_EXE; a default-constructed ExtractLimits keeps
// the default limits.
PaperText extract(const std::string& bytes, ExtractLimits limits = {}) {
    return extractText(ZEMLO_EXE, bytes, limits);
}

class Extractor : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the whole test body when the paper isn't installed.
        if (!testutil::fileExists(kPaper)) GTEST_SKIP() << "no " << kPaper;
        paper = testutil::readFile(kPaper);
    }
    testutil::TempDir dir;
    std::string paper;
};

TEST_F(Extractor, PagesMatchPdftotextWordForWord) {
    if (!testutil::haveTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
    PaperText text = extract(paper);
    ASSERT_TRUE(text.ok) << text.reason;
    ASSERT_EQ(text.pages.size(), 22u);
    // Spot-checks the first, second, a middle and the last page; pdftotext numbers pages from 1,
    // while pages is indexed from 0, hence page - 1.
    for (int page : {1, 2, 11, 22}) {
        auto want = testutil::run({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), kPaper, "-"});
        ASSERT_EQ(want.code, 0);
        EXPECT_EQ(words(text.pages[page - 1]), words(want.out)) << "page " << page;
    }
}

// Each page is written followed by a form feed, so 22 pages give 22 form feeds and the output ends
// on one; reading "-" from stdin must give the same bytes as reading the file.
TEST_F(Extractor, TextJobFramesPagesWithFormFeeds) {
    auto fromFile = testutil::runZemlo({"--text", kPaper});
    auto fromStdin = testutil::runZemlo({"--text", "-"}, paper);
    EXPECT_EQ(fromFile.code, 0);
    EXPECT_EQ(fromFile.out, fromStdin.out);
    EXPECT_EQ(std::count(fromFile.out.begin(), fromFile.out.end(), '\f'), 22);
    EXPECT_EQ(fromFile.out.back(), '\f');
}

TEST_F(Extractor, ReasonsForPapersWithoutText) {
    std::string encrypted, imageOnly;
    // The encrypted and image-only inputs are built only when qpdf or gs is present; otherwise
    // they stay empty and the loop below skips them.
    if (testutil::haveTool("qpdf")) {
        ASSERT_EQ(testutil::run({"qpdf", "--encrypt", "user", "owner", "256", "--", kPaper, dir / "enc.pdf"}).code, 0);
        encrypted = testutil::readFile(dir / "enc.pdf");
    }
    if (testutil::haveTool("gs")) {
        // Renders the first two pages at 30 dpi into a PDF made only of images, so there is no
        // text layer to extract.
        ASSERT_EQ(testutil::run({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dLastPage=2", "-r30", "-sDEVICE=pdfimage8",
                                 "-sOutputFile=" + (dir / "img.pdf"), kPaper})
                      .code,
                  0);
        imageOnly = testutil::readFile(dir / "img.pdf");
    }
    std::string noise;
    // Junk bytes that are the same on every run, so a failure reproduces.
    for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"truncated", paper.substr(0, 3000), "broken"},
        {"random bytes", noise, "broken"},
        {"empty", "", "broken"},
        {"a pdf header and nothing else", "%PDF-1.4\n%%EOF\n", "broken"},
        {"encrypted", encrypted, "encrypted"},
        {"image only", imageOnly, "no text (image only)"},
    };
    for (const auto& c : cases) {
        // Only the "empty" case is meant to have no bytes; any other empty case means its tool was
        // missing.
        if (c.bytes.empty() && std::string(c.what) != "empty") continue;  // tool missing
        PaperText text = extract(c.bytes);
        EXPECT_FALSE(text.ok) << c.what;
        EXPECT_EQ(text.reason, c.reason) << c.what;
        EXPECT_TRUE(text.pages.empty()) << c.what;
    }
}

TEST_F(Extractor, LimitsEndTheProcessWithAReason) {
    ExtractLimits quick;
    // One millisecond leaves no time for the child to finish, and 100 output bytes is far less
    // than the paper's text.
    quick.milliseconds = 1;
    EXPECT_EQ(extract(paper, quick).reason, "timed out");

    ExtractLimits small;
    small.outputBytes = 100;
    EXPECT_EQ(extract(paper, small).reason, "too large");

    // Here the exact reason isn't pinned down, only that 16 MiB (16 << 20 bytes) makes it fail
    // with some reason.
    if (zemlo::fulltext::kMemoryLimited) {
        ExtractLimits tight;
        tight.memoryBytes = 16u << 20;  // too little to even load the libraries
        PaperText text = extract(paper, tight);
        EXPECT_FALSE(text.ok);
        EXPECT_FALSE(text.reason.empty());
    }

    // A path that can't be run yields its own reason instead of an error or a crash.
    EXPECT_EQ(extractText(dir / "no-such-program", paper, {}).reason, "cannot start the extractor");

    // A process that hangs: killed at the deadline, or sooner when the
    // caller cancels (the window closing while it indexes).
    testutil::writeFile(dir / "hang", "#!/bin/sh\nexec sleep 30\n");
    // The script needs its execute bits, or starting it would fail with a different reason.
    ASSERT_EQ(chmod((dir / "hang").c_str(), 0755), 0);
    ExtractLimits second;
    second.milliseconds = 1000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(extractText(dir / "hang", paper, second).reason, "timed out");
    // The script sleeps 30 s, so finishing within 3 s under a 1 s deadline shows the child is
    // killed at the deadline rather than waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    std::atomic<bool> cancel{false};
    // Sets the flag after 200 ms; extractText, running with default limits, must notice it and
    // return "cancelled" within 2 s.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(extractText(dir / "hang", paper, {}, &cancel).reason, "cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Joined only after the call returns; the lambda holds a reference to cancel, which must
    // outlive it.
    closer.join();
}

// A content stream that inflates to 512 MiB, and objects nested a hundred
// thousand deep: each costs at most the limits, and the caller goes on.
TEST_F(Extractor, HostilePapersCostAtMostTheLimits) {
    if (!testutil::haveTool("python3")) GTEST_SKIP() << "no python3";
    // The bomb feeds a 36-byte line repeated 30000 times (1,080,000 bytes) into one compressor 500
    // times, which inflates to 540,000,000 bytes while the file stays small. The deep kind nests
    // 100000 arrays in the stream dictionary. Both are wrapped in a minimal four-object PDF with a
    // correct xref table.
    const char* kMake = R"(
import sys, zlib
kind, out = sys.argv[1], sys.argv[2]
if kind == 'bomb':
    c = zlib.compressobj(9)
    chunk = b'BT /F1 12 Tf 72 720 Td (boom) Tj ET\n' * 30000
    data = b''.join(c.compress(chunk) for _ in range(500)) + c.flush()
    content = b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream'
else:
    content = b'<< /Length 0 /Deep ' + b'[' * 100000 + b']' * 100000 + b' >>\nstream\n\nendstream'
objs = [b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R'
        b' /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>',
        content]
pdf = b'%PDF-1.4\n'
offs = []
for i, o in enumerate(objs):
    offs.append(len(pdf))
    pdf += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
x = len(pdf)
pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
for o in offs:
    pdf += b'%010d 00000 n \n' % o
pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, x)
open(out, 'wb').write(pdf)
)";
    // 5 s, 512 MiB and 8 MiB of output; the bomb's inflated text is far beyond 8 MiB.
    ExtractLimits limits;
    limits.milliseconds = 5000;
    limits.memoryBytes = 512u << 20;
    limits.outputBytes = 8u << 20;
    for (const char* kind : {"bomb", "deep"}) {
        ASSERT_EQ(testutil::run({"python3", "-c", kMake, kind, dir / "hostile.pdf"}).code, 0);
        const auto start = std::chrono::steady_clock::now();
        PaperText text = extract(testutil::readFile(dir / "hostile.pdf"), limits);
        const auto took = std::chrono::steady_clock::now() - start;
        // Allows 2000 ms beyond the deadline, which is 7000 ms here, for starting and killing the
        // child.
        EXPECT_LT(took, std::chrono::milliseconds(limits.milliseconds + 2000)) << kind;
        if (std::string(kind) == "bomb") {
            EXPECT_TRUE(text.reason == "too large" || text.reason == "timed out") << text.reason;
        } else if (text.ok) {
            size_t size = 0;
            for (const std::string& p : text.pages) size += p.size();
            EXPECT_LE(size, limits.outputBytes) << kind;
        } else {
            EXPECT_FALSE(text.reason.empty()) << kind;
        }
    }
}

// A form feed inside a page becomes a space, so "two\fthree" comes back as "two three" and the
// round trip isn't exact. An empty page gives two adjacent form feeds, and text without a final
// form feed still unframes as one page.
TEST(Framing, PagesRoundTripAndFormFeedsInsideAPageBecomeSpaces) {
    using zemlo::fulltext::framePages;
    using zemlo::fulltext::unframePages;
    std::vector<std::string> pages{"one", "", "two\fthree"};
    std::string framed = framePages(pages);
    EXPECT_EQ(framed, "one\f\ftwo three\f");
    EXPECT_EQ(unframePages(framed), (std::vector<std::string>{"one", "", "two three"}));
    EXPECT_EQ(unframePages("cut sh"), std::vector<std::string>{"cut sh"});
}

}  // namespace
