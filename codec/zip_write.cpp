// Zip writing. Each member goes to the file as a local header, its name and
// its data, straight from the caller's string (or copied file to file when
// the data is a member of a mapped archive, or made in pieces as it is
// written, for a member too large to hold whole); only the central
// directory is gathered in memory and written after the last member,
// followed by the end records. All members are stored with the same fixed
// time stamp, so the same members always give the same bytes. Sizes and
// offsets that do not fit the classic 32-bit fields, and member counts
// beyond 65535, get the standard Zip64 extra fields and end records;
// archives within the classic limits have none of them.
#include "codec/zip.h"

#include <algorithm>

#include "base/files.h"
#include "base/filewrite.h"
#include "codec/zip_records.h"

namespace zemlo::zip {
namespace records {
namespace {

constexpr uint16_t kDosDate = 0x0021;  // 1 January 1980
constexpr uint16_t kVersion = 20, kVersionZip64 = 45;

void put16(std::string& out, uint64_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string& out, uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}

void put64(std::string& out, uint64_t v) {
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}

uint64_t clip32(uint64_t v) { return v >= kMax32 ? kMax32 : v; }

// Names are UTF-8; general-purpose bit 11 tells zip tools so, which they
// need for any name beyond ASCII (without it they take CP437). Info-ZIP's
// unzip still turns the name of a member made on MS-DOS from the OEM code
// page whatever the flag says, so such a member is marked as made on Unix,
// with the plain file mode 0644 that Unix tools then give it. Pure ASCII
// names keep the MS-DOS marks, so those archives stay byte for byte as
// they were.
bool utf8Name(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

uint16_t nameFlags(std::string_view name) { return utf8Name(name) ? 0x0800 : 0; }
constexpr uint16_t kMadeOnUnix = 3 << 8;
constexpr uint32_t kUnixFileMode = 0100644u << 16;

}  // namespace

void putLocal(std::string& out, const Member& m) {
    const bool zip64 = m.size >= kMax32;
    put32(out, 0x04034b50);
    put16(out, zip64 ? kVersionZip64 : kVersion);
    put16(out, nameFlags(m.name));
    put16(out, 0);  // method: stored
    put16(out, 0);  // time
    put16(out, kDosDate);
    put32(out, m.crc);
    put32(out, clip32(m.size));
    put32(out, clip32(m.size));
    put16(out, m.name.size());
    put16(out, zip64 ? 20 : 0);
    out += m.name;
    if (zip64) {
        put16(out, 0x0001);
        put16(out, 16);
        put64(out, m.size);
        put64(out, m.size);
    }
}

void putCentral(std::string& out, const Member& m) {
    // The Zip64 extra field holds exactly the values whose classic field is
    // saturated, in the order uncompressed size, compressed size, offset.
    std::string extra;
    if (m.size >= kMax32) {
        put64(extra, m.size);
        put64(extra, m.size);
    }
    if (m.offset >= kMax32) put64(extra, m.offset);
    const uint16_t version = extra.empty() ? kVersion : kVersionZip64;
    put32(out, 0x02014b50);
    put16(out, version | (utf8Name(m.name) ? kMadeOnUnix : 0));  // made by (MS-DOS or Unix attributes)
    put16(out, version);  // needed to extract
    put16(out, nameFlags(m.name));
    put16(out, 0);  // method: stored
    put16(out, 0);
    put16(out, kDosDate);
    put32(out, m.crc);
    put32(out, clip32(m.size));
    put32(out, clip32(m.size));
    put16(out, m.name.size());
    put16(out, extra.empty() ? 0 : extra.size() + 4);
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, utf8Name(m.name) ? kUnixFileMode : 0);  // external attributes
    put32(out, clip32(m.offset));
    out += m.name;
    if (!extra.empty()) {
        put16(out, 0x0001);
        put16(out, extra.size());
        out += extra;
    }
}

void putEnd(std::string& out, uint64_t count, uint64_t cdSize, uint64_t cdOffset) {
    if (count > kMax16 || cdSize >= kMax32 || cdOffset >= kMax32) {
        const uint64_t zip64End = cdOffset + cdSize;
        put32(out, 0x06064b50);
        put64(out, 44);  // size of the rest of this record
        put16(out, kVersionZip64);
        put16(out, kVersionZip64);
        put32(out, 0);  // this disk
        put32(out, 0);  // disk of the central directory
        put64(out, count);
        put64(out, count);
        put64(out, cdSize);
        put64(out, cdOffset);
        put32(out, 0x07064b50);
        put32(out, 0);  // disk of the Zip64 end record
        put64(out, zip64End);
        put32(out, 1);  // number of disks
    }
    const uint64_t count16 = count > kMax16 ? kMax16 : count;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count16);
    put16(out, count16);
    put32(out, clip32(cdSize));
    put32(out, clip32(cdOffset));
    put16(out, 0);  // comment length
}

}  // namespace records

bool write(const std::string& path, const std::vector<Entry>& members, std::string& err) {
    std::vector<MemberRef> refs;
    refs.reserve(members.size());
    for (const Entry& e : members) refs.push_back(MemberRef{e.name, e.data});
    return writeRefs(path, refs, err);
}

namespace {

// Writes the archive. A made member's header is written with room for its
// size and CRC-32, which are filled in once its bytes are written; with
// `measureFirst` they are found by a first run of `make` instead, which a
// member of 4 GiB or more needs (its header holds a Zip64 extra field).
// `tooLarge` tells that such a member was met without it; `error` why the
// file could not be written (an errno value, 0 when not known).
bool writeArchive(const std::string& path, const std::vector<MemberRef>& members, const MappedFile* from,
                  const Step& step, bool measureFirst, bool& tooLarge, int& error) {
    AtomicFile file(path);
    bool ok = file.open();
    std::string central, header;
    uint64_t offset = 0;
    struct Made {
        uint64_t size = 0;
        uint32_t crc = 0;
    };
    std::vector<Made> made(members.size());
    uint64_t total = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].make && measureFirst) {
            members[i].make([&made, i](std::string_view piece) {
                made[i].crc = crc32(piece.data(), piece.size(), made[i].crc);
                made[i].size += piece.size();
            });
        }
        total += members[i].make ? (measureFirst ? made[i].size : members[i].sizeHint) : members[i].data.size();
    }
    uint64_t done = 0;
    const auto heard = [&](std::size_t n) {
        done += n;
        return !step || step(std::size_t(done), std::size_t(std::max(done, total)));
    };
    // Large members go in pieces, so that the step hears of them now and then.
    constexpr std::size_t kPiece = std::size_t(16) << 20;
    const auto writeData = [&](const MemberRef& e, bool copy, uint64_t at) {
        std::size_t sent = 0;
        do {
            const std::string_view piece = e.data.substr(sent, kPiece);
            if (!(copy ? file.copyFrom(from->fd(), at + sent, piece) : file.write(piece))) return false;
            sent += piece.size();
            if (!heard(piece.size())) return false;
        } while (sent < e.data.size());
        return true;
    };
    const auto writeMade = [&](const MemberRef& e, Made& m) {
        bool going = true;
        Made now;
        e.make([&](std::string_view piece) {
            going = going && file.write(piece);
            now.crc = crc32(piece.data(), piece.size(), now.crc);
            now.size += piece.size();
            if (going) going = heard(piece.size());
        });
        if (measureFirst) return going && now.size == m.size && now.crc == m.crc;
        m = now;
        return going;
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberRef& e = members[i];
        // A name longer than its 16-bit length field cannot be expressed.
        if (!ok || e.name.size() > records::kMax16) {
            ok = false;
            break;
        }
        uint64_t at = 0;
        uint32_t crc = made[i].crc;
        const bool copy = !e.make && from && from->recorded(e.data, at, crc);
        if (!copy && !e.make && e.recorded) {
            matches(*e.recorded, e.data);
            crc = e.recorded->crc;
        } else if (!copy && !e.make) {
            crc = crc32(e.data.data(), e.data.size());
        }
        records::Member m{e.name, e.make ? made[i].size : e.data.size(), crc, offset};
        header.clear();
        records::putLocal(header, m);
        ok = file.write(header) && (e.make ? writeMade(e, made[i]) : writeData(e, copy, at));
        if (ok && e.make && !measureFirst) {
            if (made[i].size >= records::kMax32) {
                tooLarge = true;
                return false;
            }
            m.size = made[i].size;
            m.crc = made[i].crc;
            header.clear();
            records::putLocal(header, m);
            ok = file.writeAt(offset, header);
        }
        records::putCentral(central, m);
        offset += header.size() + m.size;
    }
    if (ok) {
        records::putEnd(central, members.size(), central.size(), offset);
        ok = file.write(central) && file.commit();
    }
    error = file.error();
    return ok;
}

}  // namespace

bool writeRefs(const std::string& path, const std::vector<MemberRef>& members, std::string& err,
               const MappedFile* from, const Step& step) {
    bool tooLarge = false;
    int error = 0;
    if (writeArchive(path, members, from, step, false, tooLarge, error) ||
        (tooLarge && writeArchive(path, members, from, step, true, tooLarge, error)))
        return true;
    err = cannotWrite(path, error);
    return false;
}

}  // namespace zemlo::zip
