// A whole file mapped read-only, for reading large archives without copying
// their members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zemlo::zip {

// The file stays open while it is mapped, so bytes viewed in the mapping can
// also be copied from the file by offset. Besides the bytes it keeps a table
// of the members read from it: where each one's data lies and the CRC-32
// the archive records for it.
class MappedFile {
public:
    // Maps the open file `fd` of `size` bytes and takes over `fd`; mapped()
    // is false when the system does not allow it.
    MappedFile(int fd, uint64_t size);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool mapped() const { return at_ != nullptr; }
    const char* data() const { return at_; }
    int fd() const { return fd_; }

    // Notes that the member data at [offset, offset + size) has CRC-32 `crc`.
    void record(uint64_t offset, uint64_t size, uint32_t crc) { members_[offset] = {size, crc}; }
    // Whether `bytes` are exactly the data of a recorded member; if so sets
    // its offset in the file and its recorded CRC-32.
    bool recorded(std::string_view bytes, uint64_t& offset, uint32_t& crc) const;

private:
    int fd_;
    std::size_t size_;
    const char* at_ = nullptr;
    std::unordered_map<uint64_t, std::pair<uint64_t, uint32_t>> members_;
};

}  // namespace zemlo::zip
