// Hostile archives against the zip reader: members that inflate far past
// what they declare and end records that claim astronomically many members.
// Both must fail with their message after bounded work, keeping what was
// read before the fault. And the writer's clean-up after a save that was
// killed midway.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "codec/zip.h"
#include "support/testutil.h"

namespace {

using namespace zemlo;

struct HostileCase {
    const char* file;
    std::string message;
    std::vector<std::string> readFirst;  // members appended before the fault
};

TEST(ZipHardening, HostileArchivesFailWithTheirMessage) {
    const std::vector<HostileCase> cases = {
        // 64 MiB of zeros declared as 1000 bytes: stopped right after 1000.
        {"past_declared.zip", "docs/bomb.pdf: inflates past its declared size", {"shelf"}},
        // Zip64 end records claiming 2^62 members in a 351-byte file.
        {"many_members.zip", "malformed central directory", {"shelf", "docs/a.pdf"}},
    };
    for (const HostileCase& c : cases) {
        std::vector<zip::Entry> members;
        std::string err;
        EXPECT_FALSE(zip::read(testutil::dataDir() + "/hardening/" + c.file, members, err)) << c.file;
        EXPECT_EQ(err, c.message) << c.file;
        std::vector<std::string> names;
        for (const zip::Entry& m : members) {
            names.push_back(m.name);
            EXPECT_LE(m.data.size(), 1000u) << c.file << ": " << m.name;
        }
        EXPECT_EQ(names, c.readFirst) << c.file;
    }
}

// The limit of inflate holds however far a stream would expand: a 64 KiB
// stream of 64 MiB gives exactly the limit, not a byte more, for limits on
// and around the edges of its blocks.
TEST(ZipHardening, InflateStopsExactlyAtItsLimit) {
    const std::string file = testutil::readFile(testutil::dataDir() + "/hardening/past_declared.zip");
    // The bomb's raw stream, found by its local header (the second one; the
    // fixture writes true compressed sizes there).
    const std::size_t at = file.find(std::string("PK\x03\x04", 4), 4);
    ASSERT_NE(at, std::string::npos);
    const auto u16 = [&](std::size_t p) { return std::size_t(uint8_t(file[p])) | std::size_t(uint8_t(file[p + 1])) << 8; };
    const auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
    const std::size_t size = u32(at + 18), data = at + 30 + u16(at + 26) + u16(at + 28);
    ASSERT_LE(data + size, file.size());
    for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(257), std::size_t(1) << 20}) {
        std::string out, err;
        EXPECT_FALSE(zip::inflate(file.data() + data, size, 0, limit, out, err)) << limit;
        EXPECT_EQ(err, zip::kPastLimit) << limit;
        EXPECT_EQ(out.size(), limit);
        EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos) << limit;
    }
    std::string all, err;
    EXPECT_TRUE(zip::inflate(file.data() + data, size, 0, std::size_t(64) << 20, all, err)) << err;
    EXPECT_EQ(all.size(), std::size_t(64) << 20);
}

// A save killed midway leaves its temporary file; the next successful save
// of the same file removes it, but not the temporary file of a process that
// still runs, nor files that only look similar.
TEST(ZipHardening, SuccessfulSaveRemovesTemporariesOfDeadSaves) {
    testutil::TempDir dir;
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead), live = std::to_string(getppid());
    const std::vector<std::string> stale = {"s.zeshelf.tmp-" + d + "-12345", "s.zeshelf.tmp-" + d + "-0"};
    const std::vector<std::string> kept = {"s.zeshelf.tmp-" + live + "-7", "s.zeshelf.tmp-" + d + "-7x",
                                           "s.zeshelf.tmp-" + d, "t.zeshelf.tmp-" + d + "-7",
                                           "xs.zeshelf.tmp-" + d + "-7"};
    for (const std::string& name : stale) testutil::writeFile(dir / name, "partial");
    for (const std::string& name : kept) testutil::writeFile(dir / name, "other");

    std::string err;
    ASSERT_TRUE(zip::write(dir / "s.zeshelf", {{"shelf", "text"}}, err)) << err;
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) left.push_back(f.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = kept;
    want.push_back("s.zeshelf");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
}

}  // namespace
