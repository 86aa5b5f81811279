// The program's own zip archive reader and writer, its raw DEFLATE decoder
// and the CRC-32 they share with the PNG writer.
//
// Archives are written with stored members (no compression); any zip tool
// opens them. The reader takes stored and deflated members, from this writer
// and from common zip tools, including Zip64 archives.
#pragma once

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

// One archive member: its path inside the archive and its uncompressed
// bytes, held in `data`, or for a member that readMapped left in place,
// viewed in the archive's file mapping (then `data` is empty).
struct Entry {
    std::string name;
    std::string data;
    std::string_view view = {};
    std::string_view bytes() const { return view.data() ? view : std::string_view(data); }
};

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
struct MemberRef {
    std::string_view name;
    std::string_view data;
    MakeBytes make = {};
    uint64_t sizeHint = 0;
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
// the message and the members read so far stay appended.
bool read(const std::string& path, std::vector<Entry>& members, std::string& err);

// The same, but the file is mapped read-only and its stored members are left
// in place as views into the mapping, which `mapping` then keeps alive and
// where they are recorded with their CRC-32; only deflated members are
// decoded into `data`. Where the file cannot be mapped every member is read
// as by read(). Nothing is copied, so a job that reads a large archive once
// and finishes is quick; but the views see whatever happens to the file
// afterwards, so a program that keeps the members while other programs may
// rewrite the file in place reads copies instead.
bool readMapped(const std::string& path, std::vector<Entry>& members, std::shared_ptr<const MappedFile>& mapping,
                std::string& err);
// The same for a program that keeps the members: the file is mapped only
// under a read lease (MappedFile::keep), and read as by read() where no
// lease is to be had.
bool readKept(const std::string& path, std::vector<Entry>& members, std::shared_ptr<const MappedFile>& mapping,
              std::string& err);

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

// The message of a decode stopped by its limit.
inline constexpr std::string_view kPastLimit = "output passes its size limit";

// CRC-32 as zip, gzip and PNG use it; 0 for no bytes. Passing the CRC of
// earlier bytes as `crc` continues it over more bytes.
uint32_t crc32(const void* bytes, std::size_t length, uint32_t crc = 0);

}  // namespace zemlo::zip
