// Writing a file in full or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zemlo {

// Copies n bytes of the open file `from` at `offset` to the open file `to`
// at its position, inside the kernel (copy_file_range), in steps of tens of
// megabytes; `step` hears the bytes of each. Returns the bytes copied, n
// unless something failed. `unsupported` is set when nothing could be
// copied because the system cannot copy between these two files; the
// caller then writes the bytes itself.
std::size_t copyFileRange(int from, uint64_t offset, int to, std::size_t n, bool& unsupported,
                          const std::function<void(std::size_t)>& step = {});

// Writes the new contents of `path` into a temporary file in the same
// folder; commit() flushes and syncs it and renames it over `path`. Until
// then, and whenever anything fails, the old file stays as it was; a
// temporary file that was not committed is removed by the destructor. A
// `path` that is a symbolic link is written through: the file it names is
// replaced and the link kept.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false when it cannot be created.
    bool open();
    // Buffered; false once any write so far has failed.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Appends `bytes`, which are also the file `fd`'s bytes from `offset`:
    // they are copied from that file inside the kernel, or written from
    // memory where the system cannot copy between the two files. False, as
    // for write(), on failure, including a source file now too short.
    bool copyFrom(int fd, uint64_t offset, std::string_view bytes);
    // Writes `bytes` over what was written at `offset`, which they must not
    // pass; false, as for write(), on failure.
    bool writeAt(uint64_t offset, std::string_view bytes);
    // Completes the file and puts it in place; false (old file untouched)
    // when any step or any earlier write failed.
    bool commit();
    // Why the first failing step failed (an errno value such as ENOSPC or
    // EFBIG); 0 while nothing failed, or when the reason is not known (a
    // source file cut short under copyFrom).
    int error() const { return error_; }

private:
    // Notes a failure and its errno, keeping the first.
    void fail(int error);
    bool flush();
    bool writeAll(const char* data, std::size_t size);
    void handOver();
    void abandon();

    std::string path_, target_, temp_;
    int fd_ = -1;
    bool failed_ = false;
    int error_ = 0;
    uint64_t written_ = 0;     // bytes in the temporary file so far
    uint64_t handedOver_ = 0;  // of which already handed to the disk
    std::string buffer_;
};

}  // namespace zemlo
