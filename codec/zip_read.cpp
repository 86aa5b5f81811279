// Zip reading. The file is not slurped: the end record is looked for in the
// file's last 66000 bytes, the central directory (from its offset to the end
// of the file) is read in one piece, and each member's local header and data
// are then read from their own offsets, stored data into the member's
// string through a small cache-sized buffer (its CRC-32 taken on the way,
// while the piece is in the cache). The member's string is reserved at its
// full size and prepared for filling (huge pages, mapped in one go:
// reserveForFill), and is never zero-filled first. Sizes, offsets and CRCs
// come from the central directory, with the Zip64 end record and extra
// fields taking over where the classic fields are saturated; local header
// sizes, CRCs, flags and the comment are ignored. readMapped maps the file
// instead and leaves stored members in place as views into the mapping.
//
// Against hostile input: nothing is reserved on the strength of a claimed
// count or size before it is checked against the file size; a deflated
// member may not inflate past its declared size nor stop short of it, and
// no more than kMaxUnpacked bytes are unpacked into memory in all (members
// that are only checked are unpacked in pieces that are not kept); and no
// two members may share bytes of the file, which is how small archives
// would otherwise unfold into terabytes.
#include "codec/zip.h"

#include "base/bigbuffer.h"

#include <algorithm>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::zip {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50, kZip64LocatorSig = 0x07064b50;
constexpr uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
constexpr std::size_t kZip64EndSize = 56, kZip64LocatorSize = 20;
constexpr uint64_t kSearchSpan = 66000;

uint64_t get16(const unsigned char* p) { return p[0] | unsigned(p[1]) << 8; }
uint64_t get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }
uint64_t get64(const unsigned char* p) { return get32(p) | get32(p + 4) << 32; }

class InputFile {
public:
    explicit InputFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

    bool isOpen() const { return bool(fd_); }
    int fd() const { return fd_.get(); }

    // Reads exactly `n` bytes at `offset`; false on an error or a short file.
    bool readAt(uint64_t offset, void* dst, std::size_t n) const { return readFileAt(fd_.get(), offset, dst, n); }
    // Replaces `out` by `n` bytes at `offset`. The bytes pass through a small
    // buffer that stays in the processor's cache and are appended to `out`,
    // so a large member's memory is written once rather than zero-filled and
    // then overwritten (a string cannot grow without setting its bytes).
    // With `crc`, the bytes' CRC-32 is taken from the buffer on the way.
    bool readAt(uint64_t offset, std::size_t n, std::string& out, uint32_t* crc = nullptr) {
        reserveForFill(out, n);
        return readPieces(offset, n, [&](std::string_view piece) {
            out.append(piece);
            if (crc) *crc = crc32(piece.data(), piece.size(), *crc);
        });
    }
    // Hands `n` bytes at `offset` to `put`, a buffer at a time.
    template <typename Put>
    bool readPieces(uint64_t offset, uint64_t n, const Put& put) {
        if (!chunk_) chunk_.reset(new char[kChunk]);  // no zero fill: it is only ever written before read
        while (n > 0) {
            const std::size_t step = std::size_t(std::min<uint64_t>(n, kChunk));
            if (!readAt(offset, chunk_.get(), step)) return false;
            put(std::string_view(chunk_.get(), step));
            offset += step;
            n -= step;
        }
        return true;
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    UniqueFd fd_;
    std::unique_ptr<char[]> chunk_;
};

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The central directory's record count and offset, from the Zip64 end record
// when a locator stands right before the classic end record at `end`.
void applyZip64End(InputFile& file, uint64_t size, uint64_t end, uint64_t& count, uint64_t& cdOffset) {
    std::string buf;
    if (end < kZip64LocatorSize || !file.readAt(end - kZip64LocatorSize, kZip64LocatorSize, buf) ||
        get32(bytes(buf)) != kZip64LocatorSig)
        return;
    const uint64_t at = get64(bytes(buf) + 8);
    if (size < kZip64EndSize || at > size - kZip64EndSize || !file.readAt(at, kZip64EndSize, buf) ||
        get32(bytes(buf)) != kZip64EndSig)
        return;
    count = get64(bytes(buf) + 32);
    cdOffset = get64(bytes(buf) + 48);
}

// Replaces saturated sizes and offset by the values of the Zip64 extra field
// in `extra`; false when that field is too short for them.
bool applyZip64Extra(const unsigned char* extra, std::size_t len, uint64_t& uncompressed, uint64_t& compressed,
                     uint64_t& offset) {
    std::size_t at = 0;
    while (len - at >= 4) {
        const uint64_t id = get16(extra + at), size = get16(extra + at + 2);
        at += 4;
        if (size > len - at) return true;  // a stray tail after the last field: not ours to judge
        if (id == 0x0001) {
            const unsigned char* p = extra + at;
            std::size_t left = size;
            for (uint64_t* v : {&uncompressed, &compressed, &offset}) {
                if (*v != kMax32) continue;
                if (left < 8) return false;
                *v = get64(p);
                p += 8;
                left -= 8;
            }
            return true;
        }
        at += size;
    }
    return true;
}

// Keeps the file ranges taken by members; false when [from, to) meets one.
class Spans {
public:
    bool claim(uint64_t from, uint64_t to) {
        auto next = spans_.lower_bound(from);
        if (next != spans_.end() && next->first < to) return false;
        if (next != spans_.begin() && std::prev(next)->second > from) return false;
        spans_.emplace_hint(next, from, to);
        return true;
    }

private:
    std::map<uint64_t, uint64_t> spans_;
};

// Reads the archive; with `mapping` set, the file is mapped and stored
// members become views into it. To `keep` the mapping, the file is leased
// before anything is read from it, and mapped only if the lease is held.
bool readArchive(const std::string& path, std::vector<Entry>& members,
                 std::shared_ptr<const MappedFile>* mapping, bool keep, const ReadOptions& options, std::string& err) {
    InputFile file(path);
    std::unique_ptr<FileLease> lease;
    if (mapping && keep && file.isOpen()) {
        lease = std::make_unique<FileLease>(file.fd());
        if (!lease->held()) mapping = nullptr;
    }
    struct stat st;
    if (!file.isOpen() || fstat(file.fd(), &st) != 0 || S_ISDIR(st.st_mode)) {
        err = "cannot read " + path;
        return false;
    }
    const uint64_t size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    if (size == 0) {
        err = path + " is empty";
        return false;
    }

    const uint64_t tailStart = size > kSearchSpan ? size - kSearchSpan : 0;
    std::string tail;
    if (!file.readAt(tailStart, std::size_t(size - tailStart), tail)) {
        err = "cannot read " + path;
        return false;
    }
    uint64_t end = UINT64_MAX;
    for (uint64_t at = size >= kEndSize ? size - kEndSize + 1 : 0; at-- > tailStart;) {
        if (get32(bytes(tail) + (at - tailStart)) == kEndSig) {
            end = at;
            break;
        }
    }
    if (end == UINT64_MAX) {
        err = path + ": truncated or not a shelf (no zip directory at its end)";
        return false;
    }
    const unsigned char* rec = bytes(tail) + (end - tailStart);
    uint64_t count = get16(rec + 10), cdOffset = get32(rec + 16);
    applyZip64End(file, size, end, count, cdOffset);
    if (cdOffset >= size) {
        err = "central directory is out of range";
        return false;
    }
    if (count == 0) return true;

    // Shared before any member views it, so that views appended before a
    // failure stay valid; members are recorded in it as they are read.
    std::shared_ptr<MappedFile> map;
    if (mapping) {
        const int fd = fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) map = std::make_shared<MappedFile>(fd, size);
        if (map && map->mapped() && (!keep || map->keep(std::move(lease))))
            *mapping = map;
        else
            map.reset();
    }
    // Once a kept mapping stands, what is left is read from it: after a break
    // of the lease the file may change, the mapping does not.
    const MappedFile* kept = keep && map ? map.get() : nullptr;
    const auto readAt = [&](uint64_t at, std::size_t n, std::string& out) {
        if (!kept) return file.readAt(at, n, out);
        if (at > kept->size() || n > kept->size() - at) return false;
        out.assign(kept->data() + at, n);
        return true;
    };

    std::string cd;
    if (!readAt(cdOffset, std::size_t(size - cdOffset), cd)) {
        err = "cannot read " + path;
        return false;
    }
    const unsigned char* p = bytes(cd);
    const std::size_t cdLen = cd.size();
    members.reserve(members.size() + std::size_t(std::min<uint64_t>(count, cdLen / kCentralSize)));

    Spans spans;
    uint64_t unpackable = kMaxUnpacked;
    std::string packed, header;
    std::size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (pos > cdLen || cdLen - pos < kCentralSize || get32(p + pos) != kCentralSig ||
            get16(p + pos + 28) > cdLen - pos - kCentralSize) {
            err = "malformed central directory";
            return false;
        }
        const unsigned char* r = p + pos;
        const uint64_t method = get16(r + 10), nameLen = get16(r + 28), extraLen = get16(r + 30),
                       commentLen = get16(r + 32);
        uint64_t compressed = get32(r + 20), uncompressed = get32(r + 24), local = get32(r + 42);
        std::string name(reinterpret_cast<const char*>(r + kCentralSize), nameLen);
        const std::size_t next = pos + kCentralSize + nameLen + extraLen + commentLen;
        pos = next;
        if (!name.empty() && name.back() == '/') continue;

        if (compressed == kMax32 || uncompressed == kMax32 || local == kMax32) {
            const std::size_t extraAt = kCentralSize + nameLen;
            const std::size_t extraHave = std::min<std::size_t>(extraLen, cdLen - (r - p) - extraAt);
            if (!applyZip64Extra(r + extraAt, extraHave, uncompressed, compressed, local)) {
                err = "malformed central directory";
                return false;
            }
        }

        if (local > size || size - local < kLocalSize || !readAt(local, kLocalSize, header) ||
            get32(bytes(header)) != kLocalSig) {
            err = "malformed local header for " + name;
            return false;
        }
        const uint64_t dataStart = local + kLocalSize + get16(bytes(header) + 26) + get16(bytes(header) + 28);
        if (dataStart > size || compressed > size - dataStart) {
            err = "entry data runs past the end: " + name;
            return false;
        }
        if (!spans.claim(local, dataStart + compressed)) {
            err = name + ": overlaps another member";
            return false;
        }

        Entry entry{std::move(name), {}};
        entry.crc = uint32_t(get32(r + 16));
        entry.size = uncompressed;
        if (method != 0 && method != 8) {
            err = entry.name + ": unsupported compression method " + std::to_string(method);
            return false;
        }
        const bool deflated = method == 8;
        // The packed bytes of a deflated member, from the mapping where
        // there is one.
        const auto packedBytes = [&](std::string_view& out) {
            if (map) {
                out = std::string_view(map->data() + dataStart, std::size_t(compressed));
                return true;
            }
            if (!readAt(dataStart, std::size_t(compressed), packed)) return false;
            out = packed;
            return true;
        };
        std::string_view in;
        if (options.wanted && !options.wanted(entry.name)) {
            entry.held = false;
            if (options.checkOthers) {
                uint64_t got = 0;
                uint32_t crc = 0;
                const auto take = [&](std::string_view piece) {
                    got += piece.size();
                    crc = crc32(piece.data(), piece.size(), crc);
                };
                std::string why;
                const std::size_t limit = std::size_t(std::min<uint64_t>(uncompressed, SIZE_MAX));
                const bool read = !deflated ? file.readPieces(dataStart, compressed, take)
                                            : packedBytes(in) && inflate(in.data(), in.size(), limit, take, why);
                if (!read && why.empty()) {
                    err = "entry data runs past the end: " + entry.name;
                    return false;
                }
                entry.check = read && got == uncompressed && crc == entry.crc ? Check::good : Check::bad;
            }
        } else if (!deflated && compressed != uncompressed) {
            err = entry.name + ": its two sizes differ";
            return false;
        } else if (!deflated && map) {
            entry.view = std::string_view(map->data() + dataStart, std::size_t(compressed));
            map->record(dataStart, compressed, entry.crc);
        } else if (!deflated) {
            uint32_t crc = 0;
            if (!file.readAt(dataStart, std::size_t(compressed), entry.data, &crc)) {
                err = "entry data runs past the end: " + entry.name;
                return false;
            }
            entry.check = crc == entry.crc ? Check::good : Check::bad;
        } else {
            if (uncompressed > unpackable) {
                err = entry.name + ": unpacks to more than " + std::to_string(kMaxUnpacked >> 20) +
                      " MB, too much to hold in memory";
                return false;
            }
            unpackable -= uncompressed;
            if (!packedBytes(in)) {
                err = "entry data runs past the end: " + entry.name;
                return false;
            }
            std::string why;
            if (!inflate(in.data(), in.size(), std::size_t(uncompressed), std::size_t(uncompressed), entry.data,
                         why)) {
                err = entry.name + ": " + (why == kPastLimit ? "inflates past its declared size" : why);
                return false;
            }
            if (entry.data.size() != uncompressed) {
                err = entry.name + ": unpacks to fewer bytes than its declared size";
                return false;
            }
            entry.check = crc32(entry.data.data(), entry.data.size()) == entry.crc ? Check::good : Check::bad;
        }
        members.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

bool read(const std::string& path, std::vector<Entry>& members, std::string& err, const ReadOptions& options) {
    return readArchive(path, members, nullptr, false, options, err);
}

bool readMapped(const std::string& path, std::vector<Entry>& members, std::shared_ptr<const MappedFile>& mapping,
                std::string& err, const ReadOptions& options) {
    return readArchive(path, members, &mapping, false, options, err);
}

bool readKept(const std::string& path, std::vector<Entry>& members, std::shared_ptr<const MappedFile>& mapping,
              std::string& err, const ReadOptions& options) {
    return readArchive(path, members, &mapping, true, options, err);
}

bool checkAll(const std::string& path, std::vector<Entry>& members, std::string& err) {
    // Mapped, so that packed members are unpacked straight from the file;
    // stored ones are read in pieces, which keeps the mapping untouched.
    std::shared_ptr<const MappedFile> mapping;
    const ReadOptions options{[](std::string_view) { return false; }, true};
    return readArchive(path, members, &mapping, false, options, err);
}

}  // namespace zemlo::zip
