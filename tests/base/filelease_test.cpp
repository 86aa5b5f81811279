// A file mapped under a read lease: other programs that open the file to
// write it, or cut it short, go on only once the mapping holds a private
// copy, at the same address, of the bytes it showed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>

#include "base/filelease.h"
#include "base/mappedfile.h"
#include "support/testutil.h"

namespace {

using zemlo::FileLease;
using zemlo::MappedFile;

// Three pages and a little more, so the copy's last page is only partly the
// file's.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
    return s;
}

TEST(FileLease, MappingKeepsItsBytesWhenOthersRewriteTheFile) {
    // What another program does to the file: a rewrite shorter, longer, and
    // a cut to nothing.
    const char* rewrites[] = {"printf 'short' > '%s'", "head -c 300000 /dev/zero > '%s'", ": > '%s'"};
    for (const char* rewrite : rewrites) {
        testutil::TempDir dir;
        const std::string path = dir / "held", bytes = pattern(3 * 4096 + 100);
        testutil::writeFile(path, bytes);
        std::unique_ptr<MappedFile> file = zemlo::mapFile(path);
        ASSERT_TRUE(file);
        auto lease = std::make_unique<FileLease>(file->fd());
        ASSERT_TRUE(lease->held());
        FileLease* watch = lease.get();
        ASSERT_TRUE(file->keep(std::move(lease)));
        const char* at = file->data();

        char command[256];
        std::snprintf(command, sizeof command, rewrite, path.c_str());
        ASSERT_EQ(std::system(command), 0) << command;
        EXPECT_TRUE(watch->broken()) << command;
        EXPECT_EQ(file->data(), at);
        EXPECT_EQ(std::string_view(file->data(), file->size()), bytes) << command;
        EXPECT_NE(testutil::readFile(path), bytes) << command;
    }
}

TEST(FileLease, NoneWhileTheFileIsOpenForWriting) {
    testutil::TempDir dir;
    const std::string path = dir / "busy";
    testutil::writeFile(path, "bytes");
    zemlo::UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    std::unique_ptr<MappedFile> file = zemlo::mapFile(path);
    ASSERT_TRUE(writer && file);
    auto lease = std::make_unique<FileLease>(file->fd());
    EXPECT_FALSE(lease->held());
    EXPECT_FALSE(lease->guard(file->data(), file->size()));
    EXPECT_FALSE(file->keep(std::move(lease)));
}

}  // namespace
