// The program's own zip archive reader and writer, its raw DEFLATE decoder
// and the CRC-32 they share with the PNG writer (faster here than zlib's
// crc32, which bench/crc_bench.cpp compares).
//
// Archives are written with stored members (no compression); any zip tool
// opens them. The reader takes stored and deflated members, from this writer
// and from common zip tools, including Zip64 archives.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/mappedfile.h"
#include "base/step.h"

namespace zemlo::zip {

// Whether a member's bytes were found to match the size and CRC-32 its
// archive records for them: not looked at yet, matching, or not.
enum class Check : uint8_t { unchecked, good, bad };

// One archive member: its path inside the archive and its uncompressed
// bytes, held in `data`, or for a member that readMapped left in place,
// viewed in the archive's file mapping (then `data` is empty). A member the
// reader was told not to read is listed with its name, size and CRC-32 only
// (`held` false, no bytes). Bytes the reader had to read anyway (copied or
// unpacked) are checked as they are read; bytes left in place are not.
struct Entry {
    std::string name;
    std::string data;
    std::string_view view = {};
    uint32_t crc = 0;   // as the archive records it
    uint64_t size = 0;  // uncompressed, as the archive records it
    Check check = Check::unchecked;
    bool held = true;
    std::string_view bytes() const { return view.data() ? view : std::string_view(data); }
};

// Deflated members are unpacked into memory up to this many bytes in all
// (by their declared sizes, before anything is allocated); an archive that
// claims more fails with a message naming the member that passes it.
inline constexpr uint64_t kMaxUnpacked = uint64_t(256) << 20;

// Which members a read takes in. Members for which `wanted` says false are
// listed without their bytes; with `checkOthers` each of them is checked on
// the way, read (and unpacked) in pieces that are not kept, so that a member
// of any declared size costs about a megabyte of memory.
struct ReadOptions {
    std::function<bool(std::string_view name)> wanted = {};
    bool checkOthers = false;
};

// What an archive recorded for bytes read from it: their CRC-32 and whether
// they were found to match it. Kept beside the bytes by their owner and
// shared by every copy of them, so a check made through one holds for all.
struct RecordedCrc {
    explicit RecordedCrc(uint32_t c, Check known = Check::unchecked) : crc(c), check(known) {}
    const uint32_t crc;
    std::atomic<Check> check;
};

// Checks `bytes` against `recorded` unless that was done before; true when
// they match.
bool matches(RecordedCrc& recorded, std::string_view bytes);

// Makes a member's bytes on demand, handing them to `put` in pieces.
using MakeBytes = std::function<void(const std::function<void(std::string_view)>& put)>;

// A member to write, by reference: the bytes stay where their owner keeps
// them while the archive is written. Or, when `make` is set, the bytes are
// made by it as they are written and `data` is not used: `make` is called
// once, and its size and CRC-32 are filled into the header before the bytes
// afterwards; only a member of 4 GiB or more, whose header has to be larger,
// makes the archive be written again with `make` called twice, so it must
// give the same bytes every time. `sizeHint` is about how many bytes it
// makes, for the step's total.
//
// `recorded` is the CRC-32 the bytes had in the file they were read from,
// with what is known of their match (null: fresh bytes). Bytes known good
// are written with it, unread; bytes known bad are written with it too, so
// that their damage stays visible to every tool; unchecked bytes are checked
// as they are written, and written with their old CRC-32 if they fail it.
struct MemberRef {
    std::string_view name;
    std::string_view data;
    MakeBytes make = {};
    uint64_t sizeHint = 0;
    RecordedCrc* recorded = nullptr;
};

// Writes the members, in order, as an archive of stored members. The file is
// written beside `path` under a temporary name and renamed over `path` only
// once it is complete and synced, so a failure leaves any old file as it was.
// On failure: err = "cannot write " + path. Members whose data is exactly
// a member recorded in `from` are copied from that file inside the kernel,
// as `cp` does, and get the CRC-32 recorded for them without being read.
// `step` hears how many bytes are written; when it answers false the
// archive is given up like a failed one.
bool writeRefs(const std::string& path, const std::vector<MemberRef>& members, std::string& err,
               const MappedFile* from = nullptr, const Step& step = {});
bool write(const std::string& path, const std::vector<Entry>& members, std::string& err);

// Appends the archive's stored and deflated members, in central-directory
// order, to `members`; directory entries are skipped. On failure `err` holds
// the message and the members read so far stay appended. A member whose
// bytes fail their CRC-32 is read all the same (its `check` says so); sizes
// that lie fail the read with a message naming the member: a stored member
// whose two sizes differ, a deflated one that unpacks to more or fewer bytes
// than declared, or deflated members claiming more than kMaxUnpacked.
bool read(const std::string& path, std::vector<Entry>& members, std::string& err, const ReadOptions& options = {});

// The same, but the file is mapped read-only and its stored members are left
// in place as views into the mapping, which `mapping` then keeps alive and
// where they are recorded with their CRC-32; only deflated members are
// decoded into `data`. Where the file cannot be mapped every member is read
// as by read(). Nothing is copied, so a job that reads a large archive once
// and finishes is quick; but the views see whatever happens to the file
// afterwards, so a program that keeps the members while other programs may
// rewrite the file in place reads copies instead.
bool readMapped(const std::string& path, std::vector<Entry>& members, std::shared_ptr<const MappedFile>& mapping,
                std::string& err, const ReadOptions& options = {});
// The same for a program that keeps the members: the file is mapped only
// under a read lease (MappedFile::keep), and read as by read() where no
// lease is to be had.
bool readKept(const std::string& path, std::vector<Entry>& members, std::shared_ptr<const MappedFile>& mapping,
              std::string& err, const ReadOptions& options = {});
// Lists every member, each checked against its size and CRC-32 by reading
// it in pieces that are not kept. Only a broken archive fails; a member
// whose bytes do not match (or that does not unpack) is listed as bad.
bool checkAll(const std::string& path, std::vector<Entry>& members, std::string& err);

// Decodes a raw DEFLATE stream (no zlib or gzip wrapper), appending the bytes
// to `out`; back-references may reach into what `out` held before.
// `expectedSize` is only a hint for how much to reserve (0: none). On failure
// `err` is set and `out` holds what was decoded before the error.
bool inflate(const void* data, std::size_t size, std::size_t expectedSize,
             std::string& out, std::string& err);

// The same, but decoding stops once `limit` bytes have been appended: if the
// stream holds more, `out` gets exactly the first `limit` of them, `err` is
// kPastLimit and false is returned.
bool inflate(const void* data, std::size_t size, std::size_t expectedSize,
             std::size_t limit, std::string& out, std::string& err);

// The same, but the decoded bytes are not held: they are handed to `put` in
// pieces of about a megabyte, and decoding keeps only the last 32 KiB that
// back-references may reach. `limit` as above.
bool inflate(const void* data, std::size_t size, std::size_t limit,
             const std::function<void(std::string_view)>& put, std::string& err);

// The message of a decode stopped by its limit.
inline constexpr std::string_view kPastLimit = "output passes its size limit";

// CRC-32 as zip, gzip and PNG use it; 0 for no bytes. Passing the CRC of
// earlier bytes as `crc` continues it over more bytes.
uint32_t crc32(const void* bytes, std::size_t length, uint32_t crc = 0);

}  // namespace zemlo::zip
