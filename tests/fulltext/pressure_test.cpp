// The papers' index under pressure, through --grep: two jobs indexing the
// same new papers at once each find all of them, and an index that cannot
// be written (a full disk, a file size limit) is said to be so, with the
// reason, instead of finding nothing.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fulltext/ftsquery.h"
#include "fulltext/index.h"
#include "fulltext/textpdf.h"
#include "library/shelf.h"
#include "support/testutil.h"

namespace {

// A shelf of `count` papers, k1..kN, each of a few pages of its own words
// with "quokkaword" on its last page.
void makeShelf(const std::string& path, int count, int pagesEach = 3, int wordsEach = 300) {
    zemlo::Shelf shelf;
    for (int i = 1; i <= count; ++i) {
        zemlo::Entry e;
        e.key = "k" + std::to_string(i);
        ASSERT_EQ(shelf.add(e), e.key);
        std::vector<std::string> pages;
        for (int p = 0; p < pagesEach; ++p) pages.push_back(testpdf::madeUpWords(static_cast<unsigned>(i * 100 + p), wordsEach));
        pages.back() += " quokkaword";
        ASSERT_FALSE(shelf.attach(e.key, e.key + ".pdf", testpdf::makePdf(pages)).empty());
    }
    std::string err;
    ASSERT_TRUE(shelf.save(path, err)) << err;
}

std::set<std::string> keysListed(const std::string& out) {
    std::set<std::string> keys;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) keys.insert(line.substr(0, line.find('\t')));
    return keys;
}

class IndexPressure : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    testutil::TempDir dir;
    std::string shelf = dir / "s.zeshelf";
};

TEST_F(IndexPressure, TwoJobsIndexingTheSamePapersAtOnceBothFindAll) {
    makeShelf(shelf, 12);
    for (int round = 0; round < 4; ++round) {
        const std::string cache = dir / ("cache" + std::to_string(round));
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        testutil::RunResult a, b;
        std::thread other([&] { b = testutil::runZemlo({"--grep", shelf, "quokkaword"}); });
        a = testutil::runZemlo({"--grep", shelf, "quokkaword"});
        other.join();
        for (const testutil::RunResult* r : {&a, &b}) {
            EXPECT_EQ(r->code, 0) << "round " << round << ": " << r->err;
            EXPECT_EQ(r->err, "") << "round " << round;
            EXPECT_EQ(keysListed(r->out).size(), 12u) << "round " << round << ":\n" << r->out;
        }
    }
}

// A tmpfs of 256 KiB in a mount namespace of its own, filled up after a
// first --grep made the index: the second shelf's papers cannot be added.
TEST_F(IndexPressure, AFullDiskIsSaidNotNoMatch) {
    makeShelf(dir / "one.zeshelf", 1, 1, 20);
    makeShelf(shelf, 12);
    const std::string cache = dir / "cache";
    std::filesystem::create_directories(cache);
    const char* script =
        "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 77\n"
        "touch \"$1.mounted\"\n"
        "\"$2\" --grep \"$3\" quokkaword > /dev/null || exit 78\n"
        "head -c 1048576 /dev/zero > \"$1/filler\" 2> /dev/null\n"
        "exec \"$2\" --grep \"$4\" quokkaword\n";
    testutil::RunResult r;
    for (const char* how : {"-rm", "-m"}) {  // as anyone in a user namespace, else as root
        r = testutil::run({"env", "XDG_CACHE_HOME=" + cache, "unshare", how, "sh", "-c", script, "sh", cache, ZEMLO_EXE,
                           dir / "one.zeshelf", shelf});
        if (testutil::fileExists(cache + ".mounted")) break;
    }
    if (!testutil::fileExists(cache + ".mounted")) GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
    ASSERT_NE(r.code, 78) << "the first index, on an empty disk: " << r.err;
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, "the papers' index cannot be written: no space left\n");
}

// Files may not grow past 48 KiB, and the signal for it is ignored, so the
// index's writes fail with EFBIG: an error with its reason, not a crash.
TEST_F(IndexPressure, AFileSizeLimitIsAnErrorNotACrash) {
    makeShelf(shelf, 12);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    auto r = testutil::run({"bash", "-c", "trap '' XFSZ; ulimit -f 48; exec \"$0\" \"$@\"", ZEMLO_EXE, "--grep", shelf,
                            "quokkaword"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, "the papers' index cannot be written: file too large\n");
    // Without the limit the same index takes the papers.
    r = testutil::runZemlo({"--grep", shelf, "quokkaword"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(keysListed(r.out).size(), 12u);
}

// A write that fails for the file size limit is rolled back whole, says
// why, and leaves the index able to take the same paper once there is room;
// another program's write transaction is waited for.
TEST_F(IndexPressure, AFailedWriteLeavesTheIndexWholeAndUsable) {
    const std::string path = dir / "fulltext.db";
    zemlo::fulltext::TextIndex index;
    std::string err;
    ASSERT_TRUE(index.open(path, err)) << err;
    ASSERT_TRUE(index.put("small", {"a first paper about quokkas"}, err)) << err;
    std::vector<std::string> big;
    for (unsigned p = 0; p < 40; ++p) big.push_back(testpdf::madeUpWords(p, 400));
    big.back() += " quokkas";

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    std::uintmax_t largest = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path + suffix, ec);
        if (!ec) largest = std::max(largest, size);
    }
    rlimit small = old;
    small.rlim_cur = largest + (16 << 10);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool stored = index.put("big", big, err);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(stored);
    EXPECT_EQ(err, "the papers' index cannot be written: file too large");

    int64_t id = 0;
    ASSERT_TRUE(index.find("big", id, err)) << err;
    EXPECT_EQ(id, -1) << "no paper without its pages";
    std::vector<zemlo::fulltext::TextIndex::Hit> hits;
    ASSERT_TRUE(index.search(zemlo::fulltext::ftsQuery("quokkas"), hits, err)) << err;
    EXPECT_EQ(hits.size(), 1u);

    // Another connection writing for a while: the next write waits for it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr);
    });
    const bool again = index.put("big", big, err);
    commit.join();
    ASSERT_TRUE(again) << err;
    ASSERT_TRUE(index.search(zemlo::fulltext::ftsQuery("quokkas"), hits, err)) << err;
    EXPECT_EQ(hits.size(), 2u);
}

}  // namespace
