// The actions the jobs and the window share, called as both call them.
#include <gtest/gtest.h>

#include "app/actions.h"
#include "library/shelf.h"
#include "support/testutil.h"

namespace zemlo {
namespace {

// The three names are a plain one, one that starts with a parent-folder step and still lands as
// escape.pdf inside the folder, and ".." on its own, which is stored under whatever
// plainFileName("..") gives. The last check shows nothing was written one level above the folder.
TEST(ExtractPapers, EveryPaperLandsInsideTheFolderUnderAPlainName) {
    testutil::TempDir dir;
    Shelf shelf;
    shelf.docs.push_back(Doc{"smith2020.pdf", "first"});
    shelf.docs.push_back(Doc{"../escape.pdf", "second"});
    shelf.docs.push_back(Doc{"..", "third"});
    const Extracted count = extractPapers(shelf, dir / "out/papers");
    EXPECT_EQ(count.written, 3u);
    EXPECT_EQ(count.failed, 0u);
    EXPECT_EQ(testutil::readFile(dir / "out/papers/smith2020.pdf"), "first");
    EXPECT_EQ(testutil::readFile(dir / "out/papers/escape.pdf"), "second");
    EXPECT_EQ(testutil::readFile(dir / "out/papers/" + plainFileName("..")), "third");
    EXPECT_FALSE(testutil::fileExists(dir / "out/escape.pdf"));
}

TEST(ExtractPapers, CountsWhatCannotBeWritten) {
    testutil::TempDir dir;
    // A plain file stands where the folder should be, so the one paper cannot be written there; it
    // is counted as failed rather than ending the run.
    testutil::writeFile(dir / "file", "not a folder");
    Shelf shelf;
    shelf.docs.push_back(Doc{"a.pdf", "bytes"});
    const Extracted count = extractPapers(shelf, dir / "file");
    EXPECT_EQ(count.written, 0u);
    EXPECT_EQ(count.failed, 1u);
}

}  // namespace
}  // namespace zemlo
