// The file helpers of base/: whole files read and written, trim, percent-
// encoding and the owning file descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "base/fd.h"
#include "base/files.h"
#include "base/text.h"
#include "support/testutil.h"

namespace {

// The cases fix the unit boundaries. Sizes below 1024 count bytes, with "byte" for one, yet zero
// reads "0 KB". From 1024 the size is shown as whole KB, so 1047552 (1023 × 1024) is "1023 KB".
// One byte short of 1024 KB, 1048575 already reads "1.0 MB", so no size is ever shown as 1024 KB.
// Megabytes keep one decimal and never move up a unit: 5 << 30 is 5120.0 MB.
TEST(Files, HumanBytes) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 KB"},          {1, "1 byte"},           {500, "500 bytes"},
        {1023, "1023 bytes"}, {1024, "1 KB"},          {1047552, "1023 KB"},
        {1048575, "1.0 MB"},  {1048576, "1.0 MB"},  {1572864, "1.5 MB"},     {5ull << 30, "5120.0 MB"},
    };
    for (auto [n, text] : cases) EXPECT_EQ(zemlo::humanBytes(n), text) << n;
}

// Slashes and backslashes both separate path parts, even mixed in one path. The stem drops only
// the suffix after the last dot, so "notes.tar.gz" gives "notes.tar". A leading dot starts a
// suffix, so ".bib" has an empty stem. A dot in a folder name is ignored, and a trailing separator
// leaves the base name empty.
TEST(Files, BaseNameAndStem) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/home/me/paper.pdf", "paper.pdf", "paper"},
        {"C:\\Users\\me\\shelf.zeshelf", "shelf.zeshelf", "shelf"},
        {"mixed/dir\\file.txt", "file.txt", "file"},
        {"notes.tar.gz", "notes.tar.gz", "notes.tar"},
        {".bib", ".bib", ""},
        {"dir.2/file", "file", "file"},
        {"plain", "plain", "plain"},
        {"ends/", "", ""},
    };
    for (auto [path, base, st] : cases) {
        EXPECT_EQ(zemlo::baseName(path), base) << path;
        EXPECT_EQ(zemlo::stem(path), st) << path;
    }
}

// slurpFile must return the bytes unchanged: CR LF, an embedded NUL and 0xFF all survive. On
// success the old content of out is replaced, not appended to.
TEST(Files, SlurpFileReadsBytesExactly) {
    testutil::TempDir dir;
    std::string bytes("a\r\nb\0c\xff", 7);
    testutil::writeFile(dir / "f", bytes);
    std::string out = "old";
    ASSERT_TRUE(zemlo::slurpFile(dir / "f", out));
    EXPECT_EQ(out, bytes);

    // An empty file is a success with an empty result, not a failure.
    testutil::writeFile(dir / "empty", "");
    ASSERT_TRUE(zemlo::slurpFile(dir / "empty", out));
    EXPECT_EQ(out, "");

    // When the read fails, for a missing file or a directory, out keeps what it held before.
    out = "untouched";
    EXPECT_FALSE(zemlo::slurpFile(dir / "missing", out));
    EXPECT_FALSE(zemlo::slurpFile(dir.path(), out));
    EXPECT_EQ(out, "untouched");
}

// Unlike slurpFile, readAll appends to out, so the "x" stays in front. It reads up to end of file,
// which a pipe reports only once its write end is closed. Closing writeEnd before the read is what
// lets readAll return instead of blocking.
TEST(Files, ReadAllTakesAPipeToItsEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    zemlo::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    ASSERT_EQ(::write(writeEnd.get(), "chosen/path\n", 12), 12);
    ASSERT_TRUE(writeEnd.close());
    std::string out = "x";
    ASSERT_TRUE(zemlo::readAll(readEnd.get(), out));
    EXPECT_EQ(out, "xchosen/path\n");
}

TEST(Files, WritesReplaceOrFailWhole) {
    testutil::TempDir dir;
    const std::string bytes("new\0bytes", 9);
    // The unary plus turns each captureless lambda into a plain function pointer, so the three
    // share one type in the braced list. Each writer must fully replace a longer old content with
    // a shorter new one, leaving no tail. Each must also fail when the parent folder is missing or
    // the target is a directory.
    for (auto write : {+[](const std::string& p, std::string_view b) { return zemlo::writeInPlace(p, b); },
                       +[](const std::string& p, std::string_view b) { return zemlo::writeAtomically(p, b); },
                       +[](const std::string& p, std::string_view b) { return zemlo::replaceFile(p, b); }}) {
        testutil::writeFile(dir / "f", "an older and longer content");
        ASSERT_TRUE(write(dir / "f", bytes));
        EXPECT_EQ(testutil::readFile(dir / "f"), bytes);
        EXPECT_FALSE(write(dir / "no/such/folder/f", bytes));
        EXPECT_FALSE(write(dir.path(), bytes));
    }
    // A device is written in place, never replaced by a regular file.
    EXPECT_TRUE(zemlo::replaceFile("/dev/null", bytes));
    // The stat after the write shows /dev/null is still a character device.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(Text, Trim) {
    // Only the given blank characters are stripped, and only from the two ends, so the space in "a
    // b" stays. A string made only of blanks trims to empty. Any character outside the set stops
    // the trim, as "\n" does when the set holds only space, tab and CR.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {" \t\n\v\f\ra b\r\n", " \t\n\v\f\r", "a b"},
        {"  ", " \t\n\v\f\r", ""},
        {"", " ", ""},
        {"\n x \n", " \t\r", "\n x \n"},
        {"\t key = v \r", " \t\r", "key = v"},
    };
    for (auto [in, blanks, out] : cases) EXPECT_EQ(zemlo::trim(in, blanks), out) << in;
    // The default blank set covers at least \v, space and \f.
    EXPECT_EQ(zemlo::trim("\v a \f"), "a");
}

TEST(Text, PercentEncodeWritesUpperCaseHexForWhatIsNotKept) {
    // Bytes the predicate rejects become % followed by two upper-case hex digits: space gives %20,
    // the percent sign itself gives %25, 0xFF gives %FF and 0x01 gives %01.
    const auto letters = [](unsigned char b) { return (b >= 'a' && b <= 'z') || b == '/'; };
    EXPECT_EQ(zemlo::percentEncode("a/b c%\xff\x01", letters), "a/b%20c%25%FF%01");
    EXPECT_EQ(zemlo::percentEncode("", letters), "");
}

TEST(UniqueFd, ClosesOnceAndReleases) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        // A move hands the descriptor to b and leaves a empty. The descriptor is closed once, by
        // b, when the scope ends, and fcntl then failing on raw shows it is closed.
        zemlo::UniqueFd a(raw);
        zemlo::UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
    }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed by b
    zemlo::UniqueFd c(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // release hands the descriptor back without closing it and leaves c empty, so the caller must
    // close it.
    const int kept = c.release();
    EXPECT_FALSE(c);
    EXPECT_NE(::fcntl(kept, F_GETFD), -1);  // still open
    ::close(kept);
}

}  // namespace
