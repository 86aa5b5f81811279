// The shelf lock is an flock(2) on the shelf file itself. A save does not
// write that file: it renames a new one over it (AtomicFile), so a program
// that waited for the lock on the old file may find, once it has it, that
// the path names another file by now. acquire() therefore compares the file
// it locked (fstat) with what the path names after locking (stat, device
// and inode) and starts again on the new file when they differ. A shelf
// path that is a symbolic link is saved through (the file it names is
// replaced), so the lock is taken on the file it names; opening follows the
// link for the same reason, and O_NONBLOCK keeps a FIFO from hanging the
// open, after which anything but a regular file is refused.
//
// Two gaps remain that the file alone cannot close, and the shelf's folder
// closes both, locked with flock on an O_DIRECTORY descriptor:
// - A shelf that does not exist yet has no file to lock. Its folder is
//   locked instead, and the path checked again once the folder is held: a
//   file that appeared meanwhile is locked in its place. The creating
//   program keeps the folder for its whole read-change-write.
// - Right after a save renames its new file into place, that file is not
//   locked, yet the saving program goes on (it rewrites its kept exports).
//   So a program saving holds the folder exclusively from before the save
//   until release() (holdThroughSave), and acquire(), once it holds a file,
//   waits until nobody holds the folder so (a shared lock taken and dropped
//   at once).
// The order is always file, then folder, and nobody holding the folder
// waits for a file, so no two programs can wait for each other. Nothing is
// ever created: no lock file, no empty shelf. Waiting polls LOCK_NB, at
// first every few milliseconds, so that the first second can be told apart.
#include "base/shelflock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "base/files.h"

namespace zemlo {
namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save of `path` replaces: the one a symbolic link names.
std::string savedFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

// Takes flocks, waiting as long as it takes, and calls `waiting` when the
// waits of one call add up to more than a second, unless `told` says it was
// called already for this hold of the lock.
class Waiter {
public:
    Waiter(const std::function<void()>& waiting, bool& told) : waiting_(waiting), told_(told) {}

    bool lock(int fd, int op) {
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (flock(fd, op | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return false;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(25));
            if (!told_ && std::chrono::steady_clock::now() - start_ > std::chrono::seconds(1)) {
                told_ = true;
                if (waiting_) waiting_();
            }
        }
    }

private:
    const std::function<void()>& waiting_;
    bool& told_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

UniqueFd openFolder(const std::string& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string cannotLock(const std::string& path, int error) {
    const std::string why = errorReason(error);
    return "cannot lock " + path + (why.empty() ? "" : ": " + why);
}

}  // namespace

bool ShelfLock::acquire(const std::string& path, std::string& err, const std::function<void()>& waiting) {
    release();
    path_ = path;
    told_ = false;
    Waiter waiter(waiting, told_);
    for (;;) {
        const std::string file = savedFile(path);
        const std::string folderPath = folderOf(file);
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fd) {
            struct stat locked, now;
            if (fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) {
                err = "cannot lock " + path + ": not a regular file";
                return false;
            }
            if (!waiter.lock(fd.get(), LOCK_EX)) {
                err = cannotLock(path, errno);
                return false;
            }
            if (stat(file.c_str(), &now) != 0 || now.st_dev != locked.st_dev || now.st_ino != locked.st_ino)
                continue;  // replaced while we waited
            // Wait for a program still finishing the save that put this file
            // in place.
            UniqueFd folder = openFolder(folderPath);
            if (!folder || !waiter.lock(folder.get(), LOCK_SH)) {
                err = cannotLock(path, errno);
                return false;
            }
            fd_ = std::move(fd);
            folder_ = FolderHold::none;
            return true;
        }
        if (errno != ENOENT) {
            err = cannotLock(path, errno);
            return false;
        }
        // A shelf that cannot be made there cannot be written either.
        UniqueFd folder = openFolder(folderPath);
        if (!folder) {
            err = cannotWrite(path, errno);
            return false;
        }
        if (!waiter.lock(folder.get(), LOCK_EX)) {
            err = cannotLock(path, errno);
            return false;
        }
        struct stat st;
        if (stat(file.c_str(), &st) != 0 && errno == ENOENT && savedFile(path) == file) {
            fd_ = std::move(folder);
            folder_ = FolderHold::instead;
            return true;
        }
        // It appeared (or the link now names another file): lock that.
    }
}

bool ShelfLock::holdThroughSave(std::string& err, const std::function<void()>& waiting) {
    if (!fd_) {
        err = "cannot lock " + path_;
        return false;
    }
    if (folder_ != FolderHold::none) return true;
    UniqueFd folder = openFolder(folderOf(savedFile(path_)));
    Waiter waiter(waiting, told_);
    if (!folder || !waiter.lock(folder.get(), LOCK_EX)) {
        err = cannotLock(path_, errno);
        return false;
    }
    folderFd_ = std::move(folder);
    folder_ = FolderHold::also;
    return true;
}

void ShelfLock::release() {
    // Closing the descriptors lets go of their locks.
    folderFd_.reset();
    fd_.reset();
    folder_ = FolderHold::none;
}

std::string waitingForMessage(const std::string& path) {
    return "waiting for " + path + ": another program is writing it";
}

}  // namespace zemlo
