// A whole file mapped read-only, for reading large files (archives, PDFs)
// without copying them. A job that reads a file once and ends maps it; a
// program that keeps the bytes while other programs may rewrite the file
// maps it only under a read lease (FileLease), and otherwise copies the
// bytes, since a mapping sees such changes (and a file cut short under a
// mapping cannot be read at all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/fd.h"
#include "base/filelease.h"

namespace zemlo {

// Reads exactly n bytes of the open file fd at offset (pread); false on an
// error or when the file ends first.
bool readFileAt(int fd, uint64_t offset, void* to, std::size_t n);

// The file stays open while it is mapped, so bytes viewed in the mapping can
// also be copied from the file by offset. Besides the bytes it keeps a table
// of regions of the file whose CRC-32 is known (the members of an archive
// read from it, with the CRC-32 the archive records for each).
class MappedFile {
public:
    // Maps the open file `fd` of `size` bytes and takes over `fd`; mapped()
    // is false when the system does not allow it.
    MappedFile(int fd, uint64_t size);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool mapped() const { return at_ != nullptr; }
    // Keeps the mapping under `lease`, taken on this file before its bytes
    // were read; false when the lease is not held (any longer). A kept file
    // records no regions: once the lease is broken, the file's bytes may
    // differ from the mapping's.
    bool keep(std::unique_ptr<FileLease> lease);
    // Whether the mapping is kept under a lease still held: false once
    // another program opened the file to write it.
    bool leaseHeld() const { return lease_ && lease_->held(); }
    // Copies n bytes at offset out of the file itself, not the mapping.
    bool readAt(uint64_t offset, void* to, std::size_t n) const { return readFileAt(fd_.get(), offset, to, n); }
    const char* data() const { return at_; }
    std::size_t size() const { return size_; }
    int fd() const { return fd_.get(); }

    // Notes that the bytes at [offset, offset + size) have CRC-32 `crc`.
    void record(uint64_t offset, uint64_t size, uint32_t crc) {
        if (!lease_) members_[offset] = {size, crc};
    }
    // Whether `bytes` are exactly a recorded region; if so sets its offset in
    // the file and its CRC-32.
    bool recorded(std::string_view bytes, uint64_t& offset, uint32_t& crc) const;

private:
    UniqueFd fd_;
    std::size_t size_;
    const char* at_ = nullptr;
    std::unordered_map<uint64_t, std::pair<uint64_t, uint32_t>> members_;
    std::unique_ptr<FileLease> lease_;
};

// The regular, non-empty file at `path` mapped whole; null when it cannot be
// opened or mapped (a pipe, a folder, an empty file).
std::unique_ptr<MappedFile> mapFile(const std::string& path);
// The same, kept under a read lease (MappedFile::keep), so the bytes stay
// readable whatever another program does to the file; null also where no
// lease is to be had, and the caller then reads the file into memory.
std::unique_ptr<MappedFile> mapFileKept(const std::string& path);

}  // namespace zemlo
