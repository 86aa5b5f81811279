/*
 * Maps a non-empty regular file whole and read-only, and keeps its descriptor open so readAt() can
 * still copy bytes by offset. mapFileKept() opens the file without blocking, takes a FileLease
 * first, and only then reads the size. keep() then ties that lease to the mapping, and the
 * destructor drops the lease before unmapping.
 */
#include "base/mappedfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo {

bool readFileAt(int fd, uint64_t offset, void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        // Each read asks for at most INT_MAX bytes. A read interrupted by a signal is retried, and
        // a zero return (the file ended first) fails like an error.
        const ssize_t got = pread(fd, p, std::min<std::size_t>(n, INT_MAX), off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= std::size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

MappedFile::MappedFile(int fd, uint64_t size) : fd_(fd), size_(std::size_t(size)) {
    // A zero size, or one that does not fit size_t (the cast changed it), leaves at_ null, so
    // mapped() is false.
    if (size_ == 0 || size_ != size) return;
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.get(), 0);
    if (p != MAP_FAILED) at_ = static_cast<const char*>(p);
}

MappedFile::~MappedFile() {
    lease_.reset();  // its watcher may be copying the mapping
    if (at_) munmap(const_cast<char*>(at_), size_);
}

bool MappedFile::keep(std::unique_ptr<FileLease> lease) {
    if (!at_ || !lease || !lease->guard(at_, size_)) return false;
    lease_ = std::move(lease);
    return true;
}

bool MappedFile::recorded(std::string_view bytes, uint64_t& offset, uint32_t& crc) const {
    const auto start = reinterpret_cast<uintptr_t>(at_), p = reinterpret_cast<uintptr_t>(bytes.data());
    // Bytes from outside the mapping give false, not an offset. The members_ keys are exact
    // offsets, so only a view that starts at a recorded region and has its recorded size matches.
    if (!at_ || p < start || p - start > size_) return false;
    const uint64_t at = p - start;
    const auto it = members_.find(at);
    if (it == members_.end() || it->second.first != bytes.size()) return false;
    offset = at;
    crc = it->second.second;
    return true;
}

std::unique_ptr<MappedFile> mapFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return nullptr;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    auto file = std::make_unique<MappedFile>(fd.release(), uint64_t(st.st_size));
    if (!file->mapped()) return nullptr;
    return file;
}

std::unique_ptr<MappedFile> mapFileKept(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return nullptr;
    // The size is taken under the lease: a file cut short before it would
    // leave the mapping longer than the file, with no break to come.
    auto lease = std::make_unique<FileLease>(fd.get());
    struct stat st {};
    if (!lease->held() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    auto file = std::make_unique<MappedFile>(fd.release(), uint64_t(st.st_size));
    if (!file->keep(std::move(lease))) return nullptr;
    return file;
}

}  // namespace zemlo
