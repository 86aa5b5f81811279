// AtomicFile: the temporary file is created with O_EXCL under a fresh name
// beside the target (so the final rename stays within one file system), takes
// over the permissions of the file it replaces, and is renamed over the
// target only after every write, the flush and fsync have succeeded. Small
// writes gather in a buffer; large ones go straight to the file. Where the
// system offers it (Linux's sync_file_range), every few tens of megabytes
// written are handed to the disk at once, without waiting, so that writing
// a large file to the disk overlaps with copying the rest into the file and
// the closing fsync has little left to do; the fsync alone still decides
// whether the file is safe. Bytes that already lie in another file are
// copied from it with copy_file_range, inside the kernel.
//
// A process killed in the middle of a save cannot remove its temporary
// file. Each successful commit therefore removes the temporary files of the
// same target left by processes that no longer run; the process id in the
// name tells which.
#include "base/filewrite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr uint64_t kWritebackStep = 32 << 20;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes "<name>.tmp-<pid>-<number>" files in the target's folder whose
// process is gone.
void removeStaleTemps(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::size_t slash = target.rfind('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* p = name + prefix.size();
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(p, &end, 10);
        if (errno || end == p || *end != '-' || pid <= 0 || pid == long(getpid())) continue;
        const char* q = end + 1;
        if (*q == '\0' || std::strspn(q, "0123456789") != std::strlen(q)) continue;
        if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
}

}  // namespace

std::size_t copyFileRange(int from, uint64_t offset, int to, std::size_t n, bool& unsupported,
                          const std::function<void(std::size_t)>& step) {
    unsupported = false;
    std::size_t done = 0;
#ifdef __linux__
    off_t at = off_t(offset);
    while (done < n) {
        const ssize_t got = copy_file_range(from, &at, to, nullptr, std::min<std::size_t>(n - done, kWritebackStep), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            unsupported = true;
            break;
        }
        if (got <= 0) break;
        done += std::size_t(got);
        if (step) step(std::size_t(got));
    }
#else
    (void)from;
    (void)offset;
    (void)to;
    (void)step;
    unsupported = n > 0;
#endif
    return done;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::fail(int error) {
    if (!failed_) error_ = error;
    failed_ = true;
}

bool AtomicFile::open() {
    abandon();
    failed_ = false;
    error_ = 0;
    target_ = path_;
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const bool replacing = stat(target_.c_str(), &st) == 0;
    if (replacing && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return false;
    }

    unsigned long long salt = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = target_ + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(salt++ % 1000000007ULL);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        fail(errno);
        temp_.clear();
        return false;
    }
    if (replacing && fchmod(fd_, st.st_mode & 07777) != 0) {
        fail(errno);
        abandon();
        return false;
    }
    written_ = handedOver_ = 0;
    buffer_.reserve(kBufferSize);
    return true;
}

void AtomicFile::handOver() {
#ifdef SYNC_FILE_RANGE_WRITE
    if (written_ - handedOver_ >= kWritebackStep) {
        // Only a head start for the fsync in commit(): a failure here is
        // found again there.
        sync_file_range(fd_, off_t(handedOver_), off_t(written_ - handedOver_), SYNC_FILE_RANGE_WRITE);
        handedOver_ = written_;
    }
#endif
}

bool AtomicFile::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t chunk = size < std::size_t(INT_MAX) ? size : std::size_t(INT_MAX);
        const ssize_t n = ::write(fd_, data, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= std::size_t(n);
        written_ += uint64_t(n);
    }
    handOver();
    return true;
}

bool AtomicFile::flush() {
    if (failed_ || fd_ < 0) return false;
    writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return !failed_;
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (failed_ || fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    if (buffer_.size() + size <= kBufferSize) {
        buffer_.append(p, size);
        return true;
    }
    if (!flush()) return false;
    if (size < kBufferSize) {
        buffer_.append(p, size);
        return true;
    }
    writeAll(p, size);
    return !failed_;
}

bool AtomicFile::copyFrom(int fd, uint64_t offset, std::string_view bytes) {
    if (!flush()) return false;
    bool unsupported = false;
    errno = 0;
    const std::size_t done = copyFileRange(fd, offset, fd_, bytes.size(), unsupported, [&](std::size_t n) {
        written_ += n;
        handOver();
    });
    if (done < bytes.size() && !unsupported) fail(errno);
    else if (done < bytes.size()) writeAll(bytes.data() + done, bytes.size() - done);
    return !failed_;
}

bool AtomicFile::writeAt(uint64_t offset, std::string_view bytes) {
    if (!flush()) return false;
    if (offset > written_ || bytes.size() > written_ - offset) fail(0);
    for (std::size_t done = 0; !failed_ && done < bytes.size();) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        else done += std::size_t(n);
    }
    return !failed_;
}

bool AtomicFile::commit() {
    if (!flush()) {
        abandon();
        return false;
    }
    if (fsync(fd_) != 0) {
        fail(errno);
        abandon();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || std::rename(temp_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    // Make the rename itself durable. The new file is complete and in place
    // whatever this gives, so a failure here is not a failed save.
    const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    removeStaleTemps(target_);
    return true;
}

void AtomicFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    buffer_.clear();
}

}  // namespace zemlo
