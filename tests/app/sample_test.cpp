// The sample shelf's papers: the PDFs examples/make_papers.py writes are
// accepted by PDF tools, and --add reads title, authors, DOI, journal and
// year out of each of them the way it reads a publisher's PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

TEST(SamplePapers, AreValidPdfsThatAddFilesWithTheirMetadata) {
    if (!testutil::fileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    testutil::TempDir dir;
    const std::string papers = dir / "papers";
    const auto made = testutil::run(
        {"/usr/bin/python3", std::string(ZEMLO_SOURCE_DIR) + "/examples/make_papers.py", papers});
    ASSERT_EQ(made.code, 0) << made.err;

    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(papers)) files.push_back(f.path());
    ASSERT_EQ(files.size(), 5u);
    const std::string shelf = dir / "sample.zeshelf";
    for (const std::string& pdf : files) {
        SCOPED_TRACE(pdf);
        if (testutil::haveTool("qpdf")) {
            EXPECT_EQ(testutil::run({"qpdf", "--check", pdf}).code, 0);
        }
        EXPECT_EQ(testutil::runZemlo({"--add", shelf, pdf}).code, 0);
    }

    const auto bib = testutil::runZemlo({"--export", shelf});
    ASSERT_EQ(bib.code, 0) << bib.err;
    for (const char* expect :
         {"{Deflate, Once More, by Hand}", "{10.5555/zemlo.2020.064}", "{Compression Letters}",
          "{2020}", "{Mei Yamada and Jonas Berg}", "Vald", "{10.5555/zemlo.2024.001}",
          "{10.5555/zemlo.2023.017}"})
        EXPECT_NE(bib.out.find(expect), std::string::npos) << expect << "\n" << bib.out;
    const auto list = testutil::runZemlo({"--list", shelf});
    std::size_t withPaper = 0;
    for (std::size_t at = list.out.find("[paper]"); at != std::string::npos;
         at = list.out.find("[paper]", at + 1))
        ++withPaper;
    EXPECT_EQ(withPaper, 5u) << list.out;
}

}  // namespace
