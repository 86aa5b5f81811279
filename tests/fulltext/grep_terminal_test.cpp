// --grep prints keys, page passages and paper names from the shelf with
// their control bytes escaped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/testutil.h"

namespace {

const char* kErae = "/usr/share/doc/texlive-doc/bibtex/economic/erae-ex.pdf";

TEST(GrepTerminal, HostileKeysAndPaperNamesAreEscaped) {
    if (!testutil::fileExists(kErae) || !testutil::haveTool("qpdf"))
        GTEST_SKIP() << "needs TeX Live's example paper and qpdf";
    testutil::TempDir dir;
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    // One paper to find words in and one encrypted, so not indexed, each
    // under a hostile key and name, in an archive made by Python.
    const std::string enc = dir / "enc.pdf", shelf = dir / "s.zeshelf";
    ASSERT_EQ(testutil::run({"qpdf", "--encrypt", "u", "o", "256", "--", kErae, enc}).code, 0);
    const testutil::RunResult made = testutil::run(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    z.writestr('shelf', 'zemlo cite 1\\n\\nentry evil\\x1b[2Jkey\\n  @doc erae\\x7f.pdf\\n'\n"
         "               '\\nentry other\\n  @doc enc\\x7f.pdf\\n')\n"
         "    z.write(sys.argv[2], 'docs/erae\\x7f.pdf')\n"
         "    z.write(sys.argv[3], 'docs/enc\\x7f.pdf')\n",
         shelf, kErae, enc});
    ASSERT_EQ(made.code, 0) << made.err;

    const testutil::RunResult r = testutil::runZemlo({"--grep", shelf, "agricultural"});
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "enc\\x7f.pdf: not indexed: encrypted\n");
    ASSERT_FALSE(r.out.empty());
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("evil\\x1b[2Jkey\t")) << line;
    for (const char c : r.out) EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << r.out;
}

}  // namespace
