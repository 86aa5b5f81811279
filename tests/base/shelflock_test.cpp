// The shelf lock between processes: a second program waits while the first
// holds the shelf, also when the shelf does not exist yet and when the first
// program's save renames a new file into place; and it never creates a file.
// The lock is a plain flock on the shelf file, so other programs can take
// part with flock(1), and the tests look at it that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/shelflock.h"
#include "support/testutil.h"

namespace {

using testutil::TempDir;
using zemlo::ShelfLock;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether some process holds an flock on the file `path` names now.
bool lockedNow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// A child process that takes the lock on `path` and, holding it, writes one
// byte ('w' if it was told to wait first, else 'a') to a pipe the parent
// reads; it lets go when the parent closes its end.
class Contender {
public:
    explicit Contender(const std::string& path) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            // Without the parent's descriptors, and so its locks.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != up[1] && fd != down[0]) ::close(fd);
            ShelfLock lock;
            bool waited = false;
            std::string err;
            if (!lock.acquire(path, err, [&] { waited = true; })) _exit(3);
            const char c = waited ? 'w' : 'a';
            if (::write(up[1], &c, 1) != 1) _exit(4);
            char ignored;
            while (::read(down[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        from_ = up[0];
        to_ = down[1];
    }
    ~Contender() {
        ::close(to_);
        ::close(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // What the child said within `ms` milliseconds: 0 when nothing yet.
    char heard(int ms) {
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return 0;
        char c = 0;
        return ::read(from_, &c, 1) == 1 ? c : 0;
    }
    void letGo() {
        ::close(to_);
        to_ = -1;
    }

private:
    pid_t pid_ = -1;
    int from_ = -1, to_ = -1;
};

TEST(ShelfLock, SecondProgramWaitsForTheFirst) {
    TempDir dir;
    const std::string path = dir / "s.zeshelf";
    testutil::writeFile(path, "old");
    ShelfLock lock;
    std::string err;
    ASSERT_TRUE(lock.acquire(path, err)) << err;
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(lockedNow(path));
    Contender other(path);
    EXPECT_EQ(other.heard(300), 0) << "took a held lock";
    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(other.heard(3000), 'a');
}

TEST(ShelfLock, WaitingIsToldOnceAfterASecond) {
    TempDir dir;
    const std::string path = dir / "s.zeshelf";
    testutil::writeFile(path, "old");
    ShelfLock lock;
    std::string err;
    ASSERT_TRUE(lock.acquire(path, err)) << err;
    Contender other(path);
    EXPECT_EQ(other.heard(1400), 0);
    lock.release();
    EXPECT_EQ(other.heard(3000), 'w');
    EXPECT_EQ(zemlo::waitingForMessage(path), "waiting for " + path + ": another program is writing it");
}

// The holder saves by renaming a new file over the old one; the program
// that waited on the old file must end up holding the new one.
TEST(ShelfLock, FollowsTheFileASaveRenamedIntoPlace) {
    TempDir dir;
    const std::string path = dir / "s.zeshelf";
    testutil::writeFile(path, "old");
    ShelfLock lock;
    std::string err;
    ASSERT_TRUE(lock.acquire(path, err)) << err;
    Contender other(path);
    EXPECT_EQ(other.heard(200), 0);
    ASSERT_TRUE(lock.holdThroughSave(err)) << err;
    ASSERT_TRUE(zemlo::writeAtomically(path, "new"));
    // The new file is not locked by anyone, yet the waiting program still
    // waits: the holder has not finished.
    EXPECT_EQ(other.heard(300), 0) << "took the shelf while its saver was still at work";
    lock.release();
    EXPECT_EQ(other.heard(3000), 'a');
    EXPECT_TRUE(lockedNow(path)) << "the program holds the replaced file, not the one in place";
}

TEST(ShelfLock, NewShelfLocksItsFolderAndCreatesNothing) {
    TempDir dir;
    const std::string path = dir / "new.zeshelf";
    ShelfLock lock;
    std::string err;
    ASSERT_TRUE(lock.acquire(path, err)) << err;
    EXPECT_TRUE(namesIn(dir.path()).empty());
    Contender other(path);
    EXPECT_EQ(other.heard(300), 0);
    // The creating program writes the shelf, then lets go; the other one
    // then locks the file that now exists.
    ASSERT_TRUE(lock.holdThroughSave(err)) << err;
    ASSERT_TRUE(zemlo::writeAtomically(path, "made"));
    EXPECT_EQ(other.heard(300), 0);
    lock.release();
    EXPECT_EQ(other.heard(3000), 'a');
    EXPECT_TRUE(lockedNow(path));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"new.zeshelf"});
}

TEST(ShelfLock, ALinkedShelfLocksTheFileItNames) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    const std::string target = dir / "real/s.zeshelf", link = dir / "s.zeshelf";
    testutil::writeFile(target, "old");
    std::filesystem::create_symlink(target, link);
    ShelfLock lock;
    std::string err;
    ASSERT_TRUE(lock.acquire(link, err)) << err;
    EXPECT_TRUE(lockedNow(target));
    Contender viaTarget(target);
    EXPECT_EQ(viaTarget.heard(300), 0);
    lock.release();
    EXPECT_EQ(viaTarget.heard(3000), 'a');
}

TEST(ShelfLock, RefusesWhatIsNoShelfFileWithoutHanging) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    ShelfLock lock;
    std::string err;
    EXPECT_FALSE(lock.acquire(dir / "fifo", err));
    EXPECT_EQ(err, "cannot lock " + (dir / "fifo") + ": not a regular file");
    EXPECT_FALSE(lock.acquire(dir / "folder", err));
    EXPECT_EQ(err, "cannot lock " + (dir / "folder") + ": not a regular file");
    EXPECT_FALSE(lock.acquire(dir / "no/such/s.zeshelf", err));
    EXPECT_EQ(err, "cannot write " + (dir / "no/such/s.zeshelf") + ": no such file or directory");
    EXPECT_FALSE(lock.held());
}

}  // namespace
