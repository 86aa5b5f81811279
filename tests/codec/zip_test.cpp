// Zip writing and reading: the writer's exact records, round trips, archives
// exchanged with Info-ZIP and Python's zipfile, Zip64, a table of broken and
// hostile archives, and saves that fail part-way.
#include "codec/zip.h"
#include "codec/zip_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testutil.h"

namespace {

namespace zip = zemlo::zip;
using testutil::TempDir;

// Little-endian byte builder for hand-made archives.
struct Raw {
    // Bytes built so far. Every method appends to it and returns *this, so calls chain.
    std::string s;
    // Appends the low 16 bits of v, least significant byte first as zip requires. Any higher bits
    // are dropped.
    Raw& u16(uint64_t v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
        return *this;
    }
    // u32 is two u16 halves with the low half first, and u64 is two u32 halves, so every width
    // comes out little-endian.
    Raw& u32(uint64_t v) { return u16(v & 0xFFFF).u16((v >> 16) & 0xFFFF); }
    Raw& u64(uint64_t v) { return u32(v & 0xFFFFFFFF).u32(v >> 32); }
    Raw& bytes(const std::string& b) {
        s += b;
        return *this;
    }
};

// One member of a hand-made archive; `payload` is stored as it stands.
struct RawMember {
    std::string name;
    std::string payload;
    // Compression method, written into both the local header and the central record. The tests use
    // 0 for stored and 8 for deflated.
    uint16_t method = 0;
    uint64_t size = UINT64_MAX;   // declared uncompressed size; payload size when unset
    int localOf = -1;             // share the local header of an earlier member
    // Written unchanged into both headers. The default 0 is right only for empty data; tests set
    // other values to provoke or avoid a CRC mismatch.
    uint32_t crc = 0;
};

// Lays out every local header with its payload first, then the central directory, then the end
// record. The directory starts right after the local part, so the end record's directory offset is
// local.s.size().
std::string build(const std::vector<RawMember>& members, const std::string& comment = "") {
    Raw local, central;
    std::vector<uint64_t> offsets;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const RawMember& m = members[i];
        // A member with localOf >= 0 reuses an earlier member's offset and gets no local header of
        // its own, so two central records point at the same bytes. localOf must index an earlier
        // member, since offsets only holds entries already pushed.
        offsets.push_back(m.localOf >= 0 ? offsets[m.localOf] : local.s.size());
        // Local header fields in order: signature, version needed 20, flags 0, method, time 0,
        // date, CRC, compressed size (the payload's), uncompressed size (declared or payload),
        // name length, extra length 0, name, payload.
        if (m.localOf < 0)
            local.u32(0x04034b50).u16(20).u16(0).u16(m.method).u16(0).u16(0x21).u32(m.crc).u32(m.payload.size())
                .u32(m.size == UINT64_MAX ? m.payload.size() : m.size).u16(m.name.size()).u16(0)
                .bytes(m.name).bytes(m.payload);
        // The central record repeats those fields and adds version made by, extra, comment, disk
        // and attribute fields, then the member's local header offset.
        central.u32(0x02014b50).u16(20).u16(20).u16(0).u16(m.method).u16(0).u16(0x21).u32(m.crc)
            .u32(m.payload.size()).u32(m.size == UINT64_MAX ? m.payload.size() : m.size).u16(m.name.size())
            .u16(0).u16(0).u16(0).u16(0).u32(0).u32(offsets.back()).bytes(m.name);
    }
    Raw end;
    // End record: disk numbers 0, the member count twice, directory size, directory offset and
    // comment. u16 truncates counts above 65535.
    end.u32(0x06054b50).u16(0).u16(0).u16(members.size()).u16(members.size()).u32(central.s.size())
        .u32(local.s.size()).u16(comment.size()).bytes(comment);
    return local.s + central.s + end.s;
}

// A raw DEFLATE stream made of one final stored block.
std::string storedDeflate(const std::string& data) {
    // The first byte is 1: BFINAL set, BTYPE 00 (stored). LEN and NLEN follow, so this suits data
    // of at most 65535 bytes, one stored block.
    Raw r;
    r.s += char(1);
    r.u16(data.size()).u16(~data.size() & 0xFFFF).bytes(data);
    return r.s;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    // Seeded, so every run makes the same bytes and a failure reproduces. Each char keeps the low
    // 8 bits of a 32-bit draw.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

std::vector<zip::Entry> readOk(const std::string& path) {
    std::vector<zip::Entry> got;
    std::string err;
    // A failure is recorded with its message, but whatever was read is still returned, so callers'
    // comparisons report too.
    EXPECT_TRUE(zip::read(path, got, err)) << err;
    return got;
}

void expectSame(const std::vector<zip::Entry>& got, const std::vector<zip::Entry>& want) {
    // ASSERT stops the helper before indexing past the shorter list. Data is compared inside
    // EXPECT_TRUE so a mismatch of megabytes is not printed.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_TRUE(got[i].data == want[i].data) << want[i].name;
    }
}

// Python's view of an archive: "name size crc" per member after testzip().
const char* const kPyList = R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad: sys.exit('bad member ' + bad)
for i in z.infolist():
    print(i.filename, i.file_size, zlib.crc32(z.read(i)))
)";

// Builds the very text kPyList prints, one "name size crc" line per member, with our CRC in
// decimal as Python's zlib.crc32 prints it.
std::string listing(const std::vector<zip::Entry>& members) {
    std::string s;
    for (const zip::Entry& e : members)
        s += e.name + " " + std::to_string(e.data.size()) + " " +
             std::to_string(zip::crc32(e.data.data(), e.data.size())) + "\n";
    return s;
}

TEST(Crc32, KnownValuesAndContinuation) {
    EXPECT_EQ(zip::crc32("", 0), 0u);
    EXPECT_EQ(zip::crc32("abc", 3), 0x352441C2u);
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(zip::crc32("123456789", 9), 0xCBF43926u);
    // Long runs take a faster path than short ones: pieces of every size and
    // alignment, chained, must give the CRC of the whole, and that must be
    // zlib's.
    const std::string data = randomBytes(300000, 7);
    const uint32_t whole = zip::crc32(data.data(), data.size());
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        // Passing the previous result as the third argument continues the CRC. Starting from 0
        // gives the same result as a single call over the whole data.
        uint32_t c = 0;
        for (std::size_t at = 0; at < data.size();) {
            // The first 100 rounds use pieces under 600 bytes and the rest up to 70000, so both
            // the short and long paths run and meet at odd offsets. A draw of 0 makes an empty
            // piece, which must leave the CRC unchanged.
            const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % (round < 100 ? 600 : 70000));
            c = zip::crc32(data.data() + at, n, c);
            at += n;
        }
        ASSERT_EQ(c, whole) << round;
    }
    TempDir dir;
    testutil::writeFile(dir / "d", data);
    // Python's zlib gives an independent reference; it prints the unsigned CRC in decimal.
    const testutil::RunResult py =
        testutil::run({"python3", "-c", "import sys,zlib; print(zlib.crc32(open(sys.argv[1],'rb').read()))", dir / "d"});
    EXPECT_EQ(py.out, std::to_string(whole) + "\n");
}

// Bit by bit, straight from the definition: the yardstick for the fast paths.
uint32_t slowCrc(const unsigned char* p, std::size_t n) {
    // One bit per step with the reflected polynomial, starting from all ones and inverting at the
    // end, which is the CRC-32 that zip and zlib use.
    uint32_t c = 0xFFFFFFFF;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheDefinition) {
    // Around and past the lengths where the folding paths take over, each
    // length leaves a different number of single blocks and tail bytes.
    const std::string data = randomBytes(70000, 11);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    // Every length from 0 to 1200 at offsets 0, 1, 7 and 13, so starts off every word alignment
    // are covered. 70000 bytes leave room for at + n.
    for (std::size_t n = 0; n <= 1200; ++n)
        for (std::size_t at : {0, 1, 7, 13})
            ASSERT_EQ(zip::crc32(p + at, n), slowCrc(p + at, n)) << "length " << n << " at " << at;
    // Lengths either side of 4096 and past 65536, up to one byte short of the buffer.
    for (std::size_t n : {4095, 4096, 4097, 65536 + 5, 69999})
        ASSERT_EQ(zip::crc32(p, n), slowCrc(p, n)) << "length " << n;
    // Runs of one byte value: all zero bits and all one bits through every path.
    for (const char fill : {'\0', '\xFF'}) {
        const std::string run(5000, fill);
        const auto* q = reinterpret_cast<const unsigned char*>(run.data());
        ASSERT_EQ(zip::crc32(q, run.size()), slowCrc(q, run.size()));
    }
}

TEST(ZipWrite, EmptyListIsABareEndRecord) {
    TempDir dir;
    std::string err;
    ASSERT_TRUE(zip::write(dir / "e.zip", {}, err)) << err;
    const std::string file = testutil::readFile(dir / "e.zip");
    // An empty archive is the end record alone: its signature, then 18 zero bytes for disks,
    // counts, directory size and offset, and comment length.
    EXPECT_EQ(file, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(readOk(dir / "e.zip").empty());
}

TEST(ZipWrite, RecordsAreExactlyTheClassicLayout) {
    TempDir dir;
    std::string err;
    const std::vector<zip::Entry> members{{"shelf", "abc"}, {"docs/x.pdf", ""}};
    ASSERT_TRUE(zip::write(dir / "a.zip", members, err)) << err;
    Raw want;
    // 0x352441C2 is the CRC of "abc" checked in Crc32.KnownValuesAndContinuation.
    want.u32(0x04034b50).u16(20).u16(0).u16(0).u16(0).u16(0x21).u32(0x352441C2).u32(3).u32(3).u16(5).u16(0)
        .bytes("shelfabc");
    want.u32(0x04034b50).u16(20).u16(0).u16(0).u16(0).u16(0x21).u32(0).u32(0).u32(0).u16(10).u16(0)
        .bytes("docs/x.pdf");
    // The central directory starts where the local part ends; cd is recorded for the end record's
    // offset field.
    const std::size_t cd = want.s.size();
    want.u32(0x02014b50).u16(20).u16(20).u16(0).u16(0).u16(0).u16(0x21).u32(0x352441C2).u32(3).u32(3).u16(5)
        .u16(0).u16(0).u16(0).u16(0).u32(0).u32(0).bytes("shelf");
    want.u32(0x02014b50).u16(20).u16(20).u16(0).u16(0).u16(0).u16(0x21).u32(0).u32(0).u32(0).u16(10).u16(0)
        .u16(0).u16(0).u16(0).u32(0).u32(38).bytes("docs/x.pdf");
    const std::size_t cdSize = want.s.size() - cd;
    want.u32(0x06054b50).u16(0).u16(0).u16(2).u16(2).u32(cdSize).u32(cd).u16(0);
    EXPECT_EQ(testutil::readFile(dir / "a.zip"), want.s);

    // Same members, same bytes.
    ASSERT_TRUE(zip::write(dir / "b.zip", members, err)) << err;
    // A second write gives identical bytes, so nothing varying (such as the current time) goes
    // into the file.
    EXPECT_EQ(testutil::readFile(dir / "b.zip"), want.s);
}

TEST(ZipWrite, RoundTripKeepsNamesBytesAndOrder) {
    TempDir dir;
    // Large members of odd sizes: their buffers start and end inside huge
    // pages and read chunks, and together they pass the point where the
    // writer hands finished parts of the file to the disk.
    std::vector<zip::Entry> members{{"shelf", "zemlo shelf 1\n"},
                                    {"docs/b.pdf", randomBytes(3 << 20, 1)},
                                    {"docs/empty", ""},
                                    {"docs/a.pdf", std::string("\0\x01\xff", 3)},
                                    {"shelf", "second shelf"},
                                    {"docs/" + std::string(300, 'n') + ".pdf", "long name"}};
    // Four members of 9 MiB plus 4097 * i + 5 bytes, each with its own seed. The duplicate name
    // "shelf" stays in the list and must come back in place.
    for (unsigned i = 0; i < 4; ++i)
        members.push_back({"docs/big" + std::to_string(i) + ".pdf", randomBytes((9 << 20) + 4097 * i + 5, 20 + i)});
    std::string err;
    ASSERT_TRUE(zip::write(dir / "r.zip", members, err)) << err;
    expectSame(readOk(dir / "r.zip"), members);
}

TEST(ZipWrite, NameTooLongForItsFieldIsRefused) {
    TempDir dir;
    std::string err;
    // 70000 does not fit the 16-bit name length field. The write is refused and leaves no file.
    EXPECT_FALSE(zip::write(dir / "n.zip", {{std::string(70000, 'n'), "x"}}, err));
    EXPECT_EQ(err, "cannot write " + (dir / "n.zip"));
    EXPECT_FALSE(testutil::fileExists(dir / "n.zip"));
}

TEST(ZipInterop, UnzipAndPythonAcceptWhatWeWrite) {
    if (!testutil::haveTool("unzip")) GTEST_SKIP() << "no unzip";
    TempDir dir;
    const std::vector<zip::Entry> members{{"shelf", "zemlo shelf 1\n@article{k,\n}\n"},
                                          {"docs/paper one.pdf", randomBytes(200000, 3)},
                                          {"docs/empty.pdf", ""},
                                          {"docs/R\xC3\xA9sum\xC3\xA9 (v2) \xE6\x95\xB0\xE5\xAD\xA6.pdf", "%PDF-1.7"}};
    std::string err;
    ASSERT_TRUE(zip::write(dir / "s.zeshelf", members, err)) << err;
    // unzip -t reads every member and checks its CRC; -q keeps the output to problems.
    const testutil::RunResult t = testutil::run({"unzip", "-t", "-q", dir / "s.zeshelf"});
    EXPECT_EQ(t.code, 0) << t.out << t.err;
    const testutil::RunResult py = testutil::run({"python3", "-c", kPyList, dir / "s.zeshelf"});
    EXPECT_EQ(py.code, 0) << py.err;
    // Python's listing must match ours line for line, so names, sizes, CRCs and order all agree.
    EXPECT_EQ(py.out, listing(members));
    const testutil::RunResult x = testutil::run({"unzip", "-q", dir / "s.zeshelf", "-d", dir / "out"});
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(testutil::readFile(dir / "out/docs/paper one.pdf") == members[1].data);
    // A name beyond ASCII carries the UTF-8 flag, so unzip lists and writes
    // it as it is (Python's listing above decodes it as UTF-8 only then).
    EXPECT_EQ(testutil::readFile(dir / "out/" + members[3].name), members[3].data);
    const testutil::RunResult l = testutil::run({"unzip", "-l", dir / "s.zeshelf"});
    EXPECT_NE(l.out.find(members[3].name), std::string::npos) << l.out;
    // Our own reader must also take the archive back, and keep the non-ASCII name unchanged.
    std::vector<zip::Entry> back;
    ASSERT_TRUE(zip::read(dir / "s.zeshelf", back, err)) << err;
    ASSERT_EQ(back.size(), members.size());
    EXPECT_EQ(back[3].name, members[3].name);
}

TEST(ZipInterop, ReadsInfoZipArchives) {
    if (!testutil::haveTool("zip")) GTEST_SKIP() << "no zip";
    TempDir dir;
    std::filesystem::create_directories(dir / "tree/docs/sub");
    const std::string text = [] {
        std::string s;
        for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i % 97) + " of the shelf text\n";
        return s;
    }();
    const std::string bin = randomBytes(100000, 9);
    testutil::writeFile(dir / "tree/shelf", text);
    testutil::writeFile(dir / "tree/docs/sub/r.bin", bin);
    testutil::writeFile(dir / "tree/docs/empty", "");
    // -9 deflates at the highest level and -0 stores, so the reader meets both methods.
    for (const char* level : {"-9", "-0"}) {
        const std::string out = dir / (std::string("t") + level + ".zip");
        const testutil::RunResult z = testutil::run(
            {"sh", "-c", "cd '" + (dir / "tree") + "' && zip -q -X " + level + " -r '" + out + "' shelf docs"});
        ASSERT_EQ(z.code, 0) << z.err;
        // Directory entries ("docs/", "docs/sub/") are skipped; zip takes the
        // files in the order the folder lists them.
        std::vector<zip::Entry> got = readOk(out);
        // Sorted by name, because the order depends on the directory listing.
        std::sort(got.begin(), got.end(), [](const zip::Entry& a, const zip::Entry& b) { return a.name < b.name; });
        expectSame(got, {{"docs/empty", ""}, {"docs/sub/r.bin", bin}, {"shelf", text}});
    }
    // Streamed from standard input: Zip64 local extra field and a data descriptor.
    const testutil::RunResult z = testutil::run({"zip", "-q", dir / "piped.zip", "-"}, text);
    ASSERT_EQ(z.code, 0) << z.err;
    expectSame(readOk(dir / "piped.zip"), {{"-", text}});
}

TEST(ZipInterop, ReadsPythonArchives) {
    TempDir dir;
    const char* const script = R"(
import sys, zipfile, io
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def tell(self): return self.f.tell()
    def seek(self, *a): raise OSError('unseekable')
    def flush(self): self.f.flush()
text = b''.join(b'reference %d\n' % (i % 50) for i in range(20000))
with open(sys.argv[1], 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('shelf', text)
        z.writestr('docs/', b'')
        z.writestr('docs/s.pdf', b'%PDF stored', compress_type=zipfile.ZIP_STORED)
        z.writestr('docs/d.pdf', text[:999], compresslevel=1)
        z.comment = b'c' * 100
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('shelf', 'w', force_zip64=True) as f: f.write(text)
    z.writestr('docs/e', b'')
)";
    // The script writes dd.zip through a stream that refuses to seek, so zipfile must put sizes
    // and CRCs in data descriptors after the data. z64.zip gets a member forced to Zip64.
    const testutil::RunResult py = testutil::run({"python3", "-c", script, dir / "dd.zip", dir / "z64.zip"});
    ASSERT_EQ(py.code, 0) << py.err;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "reference " + std::to_string(i % 50) + "\n";
    const std::string file = testutil::readFile(dir / "dd.zip");
    // Byte 6 of the first local header is the low flags byte. Bit 3 (value 8) says a data
    // descriptor follows the data.
    ASSERT_EQ(file[6] & 8, 8) << "expected a data descriptor";
    // The "docs/" directory entry is not in the expected list: the reader skips it.
    expectSame(readOk(dir / "dd.zip"), {{"shelf", text}, {"docs/s.pdf", "%PDF stored"}, {"docs/d.pdf", text.substr(0, 999)}});
    expectSame(readOk(dir / "z64.zip"), {{"shelf", text}, {"docs/e", ""}});
}

// Hand-made archives, each wrong in one way, and the message each gives.
TEST(ZipRead, BrokenAndHostileArchives) {
    TempDir dir;
    const std::string good = build({{"shelf", "hello world"}});
    // Copies the good archive and overwrites bytes from `at` onward, each int truncated to one
    // char.
    auto patched = [&](std::size_t at, std::initializer_list<int> bytes) {
        std::string s = good;
        for (int b : bytes) s[at++] = char(b);
        return s;
    };
    // In the one-member archive: 30-byte local header + 5 name + 11 data puts the central record
    // at 46. Its 46 bytes + 5 name put the end record at 97. Central field offsets: method at +10,
    // compressed size +20, name length +28, local offset +42. Local extra length is at 28. End
    // record: counts at +8 and +10, directory offset at +16.
    const std::size_t cd = 30 + 5 + 11, end = cd + 46 + 5;
    struct Case {
        const char* what;
        std::string file;
        std::string message;  // "@" stands for the path
    };
    // "21 bytes" is one short of a minimal end record. "end record too far back" leaves 66000
    // bytes after it, more than a 16-bit comment length can cover. In "corrupt deflate" the byte
    // 0x07 sets BFINAL and the reserved BTYPE 11. "deflate cut short" keeps 7 of the 10 stream
    // bytes. The bomb declares 11 bytes but inflates to 12. The last case points a second record
    // at the first member's local header.
    const std::vector<Case> cases = {
        {"empty file", "", "@ is empty"},
        {"21 bytes", std::string("PK\x05\x06", 4) + std::string(17, '\0'), "@: truncated or not a shelf (no zip directory at its end)"},
        {"no end record", randomBytes(100000, 5), "@: truncated or not a shelf (no zip directory at its end)"},
        {"end record too far back", std::string("PK\x05\x06", 4) + std::string(18, '\0') + std::string(66000, 'x'),
         "@: truncated or not a shelf (no zip directory at its end)"},
        {"directory offset at the end", patched(end + 16, {int(good.size()), 0, 0, 0}),
         "central directory is out of range"},
        {"directory offset beyond", patched(end + 16, {0xFF, 0xFF, 0xFF, 0x7F}), "central directory is out of range"},
        {"count larger than the records", patched(end + 10, {2, 0}), "malformed central directory"},
        {"count 65535 in a tiny file", patched(end + 8, {0xFF, 0xFF, 0xFF, 0xFF}), "malformed central directory"},
        {"central signature", patched(cd, {'P', 'K', 9, 9}), "malformed central directory"},
        {"name beyond the end", patched(cd + 28, {0xFF, 0x00}), "malformed central directory"},
        {"local header offset", patched(cd + 42, {0x00, 0x10, 0, 0}), "malformed local header for shelf"},
        {"local signature", patched(0, {'P', 'K', 3, 9}), "malformed local header for shelf"},
        {"data past the end", patched(cd + 20, {0x00, 0x10, 0, 0}), "entry data runs past the end: shelf"},
        {"local extra past the end", patched(28, {0x00, 0x10}), "entry data runs past the end: shelf"},
        {"method 12", patched(cd + 10, {12, 0}), "shelf: unsupported compression method 12"},
        {"method 99", patched(cd + 10, {99, 0}), "shelf: unsupported compression method 99"},
        {"corrupt deflate", build({{"a.txt", std::string("\x07\x00", 2), 8}}), "a.txt: reserved block type"},
        {"deflate cut short", build({{"b.txt", storedDeflate("hello").substr(0, 7), 8}}),
         "b.txt: stored block runs past the end"},
        {"inflates past its declared size", build({{"docs/bomb", storedDeflate("twelve bytes"), 8, 11}}),
         "docs/bomb: inflates past its declared size"},
        {"declared size zero", build({{"z", storedDeflate("x"), 8, 0}}), "z: inflates past its declared size"},
        {"two records share one member", build({{"a", "data"}, {"b", "data", 0, UINT64_MAX, 0}}),
         "b: overlaps another member"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "case.zip";
        testutil::writeFile(path, c.file);
        std::vector<zip::Entry> got;
        std::string err, want = c.message;
        // A message starting with "@" is completed with the temporary path.
        if (want[0] == '@') want = path + want.substr(1);
        EXPECT_FALSE(zip::read(path, got, err)) << c.what;
        EXPECT_EQ(err, want) << c.what;
        std::shared_ptr<const zemlo::MappedFile> map;
        err.clear();
        // The mapped reader must fail every case the same way, with the same message.
        EXPECT_FALSE(zip::readMapped(path, got, map, err)) << c.what;
        EXPECT_EQ(err, want) << c.what << " (mapped)";
    }

    std::vector<zip::Entry> got;
    std::string err;
    EXPECT_FALSE(zip::read(dir / "missing.zip", got, err));
    EXPECT_EQ(err, "cannot read " + (dir / "missing.zip"));
    // A directory given as the path fails like a missing file.
    EXPECT_FALSE(zip::read(dir.path(), got, err));
    EXPECT_EQ(err, "cannot read " + dir.path());
}

TEST(ZipRead, TolerancesOfTheReader) {
    TempDir dir;
    // A wrong CRC (read, and marked as failing its check), a comment of 100
    // bytes, a deflated member and a directory.
    const std::string file = build({{"shelf", "text", 0, UINT64_MAX, -1, 0xDEADBEEF},
                                    {"docs/", ""},
                                    {"docs/p.pdf", storedDeflate("%PDF-1.4"), 8, 8, -1, zip::crc32("%PDF-1.4", 8)}},
                                   std::string(100, 'c'));
    testutil::writeFile(dir / "t.zip", file);
    const std::vector<zip::Entry> read = readOk(dir / "t.zip");
    // The "docs/" entry is skipped, so two of the three records come back.
    expectSame(read, {{"shelf", "text"}, {"docs/p.pdf", "%PDF-1.4"}});
    ASSERT_EQ(read.size(), 2u);
    // A CRC mismatch does not stop the read; the entry is marked bad, and a matching one good.
    EXPECT_EQ(read[0].check, zip::Check::bad);
    EXPECT_EQ(read[1].check, zip::Check::good);
    // Zero members.
    testutil::writeFile(dir / "z.zip", build({}));
    EXPECT_TRUE(readOk(dir / "z.zip").empty());
    // Members already in the list stay; new ones are appended.
    std::vector<zip::Entry> list{{"before", "x"}};
    std::string err;
    ASSERT_TRUE(zip::read(dir / "t.zip", list, err)) << err;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "before");
}

TEST(ZipRead, EveryTruncationAndManyCorruptionsFailCleanly) {
    TempDir dir;
    const std::string text(5000, 'q');
    const std::string good = build({{"shelf", "zemlo shelf 1\n"},
                                    {"docs/a.pdf", storedDeflate(text.substr(0, 3000)), 8},
                                    {"docs/b.pdf", randomBytes(500, 1)}});
    // A fresh file each time: rewriting one file in place makes some file
    // systems flush it on every close.
    int serial = 0;
    // Removes the previous numbered file, then writes the bytes under the next number and returns
    // that path.
    auto fresh = [&](const std::string& bytes) {
        std::filesystem::remove(dir / std::to_string(serial));
        const std::string path = dir / std::to_string(++serial);
        testutil::writeFile(path, bytes);
        return path;
    };
    // The mapped reader must agree with the copying one on every file.
    auto expectMappedAgrees = [](const std::string& path, bool ok, const std::string& err,
                                 const std::vector<zip::Entry>& got) {
        std::vector<zip::Entry> mapped;
        std::shared_ptr<const zemlo::MappedFile> map;
        std::string mappedErr;
        EXPECT_EQ(zip::readMapped(path, mapped, map, mappedErr), ok);
        EXPECT_EQ(mappedErr, err);
        ASSERT_EQ(mapped.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(mapped[i].bytes(), got[i].data) << i;
    };
    // Every prefix shorter than the whole archive, including the empty one, must fail with a
    // nonempty message.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::string path = fresh(good.substr(0, n));
        std::vector<zip::Entry> got;
        std::string err;
        EXPECT_FALSE(zip::read(path, got, err)) << "cut at " << n;
        EXPECT_FALSE(err.empty());
        expectMappedAgrees(path, false, err, got);
    }
    std::mt19937 rng(99);
    int failed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bad = good;
        // Overwrites 1 to 4 random positions with random values. A position can repeat or keep its
        // old value, so some rounds leave the archive unchanged and read succeeds.
        for (int k = 1 + rng() % 4; k; --k) bad[rng() % bad.size()] = char(rng());
        const std::string path = fresh(bad);
        std::vector<zip::Entry> got;
        std::string err;
        const bool ok = zip::read(path, got, err);
        if (!ok) {
            ++failed;
            EXPECT_FALSE(err.empty());
        }
        // However the bytes are corrupted, no member read may exceed twice the archive's size.
        for (const zip::Entry& e : got) EXPECT_LE(e.data.size(), good.size() * 2);
        expectMappedAgrees(path, ok, err, got);
    }
    // At least 100 of 3000 rounds must fail, so the corruptions reach the checked fields.
    EXPECT_GT(failed, 100);
}

TEST(Zip64, RecordsSwitchOnlyBeyondTheClassicLimits) {
    namespace rec = zip::records;
    // 5 GiB and 6 GiB both exceed the 32-bit size and offset fields.
    const uint64_t big = 5ull << 30, far = 6ull << 30;
    std::string s;
    // The fields passed are name, uncompressed size, CRC and local header offset, as the expected
    // bytes below show.
    rec::putLocal(s, {"p", big, 0x11223344, 0});
    Raw want;
    // A size past 4 GiB saturates both size fields to 0xFFFFFFFF and raises version needed to 45.
    // It adds a Zip64 extra field (id 1, 16 bytes) holding uncompressed then compressed size.
    want.u32(0x04034b50).u16(45).u16(0).u16(0).u16(0).u16(0x21).u32(0x11223344).u32(0xFFFFFFFF).u32(0xFFFFFFFF)
        .u16(1).u16(20).bytes("p").u16(1).u16(16).u64(big).u64(big);
    EXPECT_EQ(s, want.s);

    s.clear();
    rec::putCentral(s, {"p", 10, 7, far});
    want = {};
    // Only the offset is too large, so only it saturates and only it goes in the extra field (8
    // bytes). Both sizes stay classic.
    want.u32(0x02014b50).u16(45).u16(45).u16(0).u16(0).u16(0).u16(0x21).u32(7).u32(10).u32(10).u16(1).u16(12)
        .u16(0).u16(0).u16(0).u32(0).u32(0xFFFFFFFF).bytes("p").u16(1).u16(8).u64(far);
    EXPECT_EQ(s, want.s);

    s.clear();
    rec::putCentral(s, {"p", big, 7, far});
    // With both sizes and the offset in the extra field: 46 fixed + 1 name + 4 extra header + 24 =
    // 75 bytes.
    EXPECT_EQ(s.size(), 46u + 1 + 4 + 24);
    EXPECT_EQ(s.substr(47), Raw().u16(1).u16(24).u64(big).u64(big).u64(far).s);

    // The largest classic values stay classic; one more switches.
    s.clear();
    rec::putLocal(s, {"p", 0xFFFFFFFE, 0, 0});
    // 0xFFFFFFFE is the largest size kept classic, since 0xFFFFFFFF marks a saturated field. The
    // record is 30 + 1 name = 31 bytes with no extra field.
    EXPECT_EQ(s.size(), 31u);
    s.clear();
    // 65535 members and an offset of 0xFFFFFFFE still fit the classic end record alone.
    rec::putEnd(s, 65535, 100, 0xFFFFFFFE);
    EXPECT_EQ(s, Raw().u32(0x06054b50).u16(0).u16(0).u16(65535).u16(65535).u32(100).u32(0xFFFFFFFE).u16(0).s);
    s.clear();
    rec::putEnd(s, 3, 100, far);
    Raw end;
    // Zip64 end record: 44 is its size after the leading 12 bytes. Both counts are 3, directory
    // size 100, offset far.
    end.u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0).u64(3).u64(3).u64(100).u64(far);
    // The locator points at the Zip64 record, which starts right after the directory at far + 100.
    // The disk total is 1.
    end.u32(0x07064b50).u32(0).u64(far + 100).u32(1);
    // The classic end record follows with real counts, since 3 fits, but a saturated directory
    // offset.
    end.u32(0x06054b50).u16(0).u16(0).u16(3).u16(3).u32(100).u32(0xFFFFFFFF).u16(0);
    EXPECT_EQ(s, end.s);
}

TEST(Zip64, MoreThan65535MembersRoundTrip) {
    TempDir dir;
    std::vector<zip::Entry> members;
    // 70000 members exceed the 16-bit count fields, so the writer must add a Zip64 end record.
    for (int i = 0; i < 70000; ++i) members.push_back({"docs/" + std::to_string(i), std::to_string(i * 7)});
    std::string err;
    ASSERT_TRUE(zip::write(dir / "many.zip", members, err)) << err;
    const std::string file = testutil::readFile(dir / "many.zip");
    EXPECT_NE(file.find(std::string("PK\x06\x06", 4)), std::string::npos);
    expectSame(readOk(dir / "many.zip"), members);

    const testutil::RunResult py = testutil::run(
        {"python3", "-c",
         "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); n=z.namelist(); "
         "print(len(n), n[-1], z.read(n[-1]).decode(), z.testzip())",
         dir / "many.zip"});
    EXPECT_EQ(py.code, 0) << py.err;
    // The last member's text is 69999 * 7 = 489993. testzip() returning None means no member
    // failed its check.
    EXPECT_EQ(py.out, "70000 docs/69999 489993 None\n");
    if (testutil::haveTool("unzip")) {
        const testutil::RunResult t = testutil::run({"unzip", "-t", "-q", dir / "many.zip"});
        EXPECT_EQ(t.code, 0) << t.out.substr(0, 500) << t.err;
    }
}

// Saturated classic fields with the real values in Zip64 extra fields and a
// Zip64 end record, as writers do for members and archives past 4 GiB.
TEST(Zip64, ReadsSaturatedFieldsFromExtraFields) {
    TempDir dir;
    const std::string data = "zip64 member";
    Raw f;
    // Both local sizes saturated. The extra length is 20: a 4-byte header plus two 8-byte sizes.
    f.u32(0x04034b50).u16(45).u16(0).u16(0).u16(0).u16(0x21).u32(zip::crc32(data.data(), data.size()))
        .u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(5).u16(20).bytes("shelf").u16(1).u16(16).u64(data.size())
        .u64(data.size()).bytes(data);
    const uint64_t cd = f.s.size();
    // The central extra is 28 bytes: a 4-byte header plus three 8-byte values (both sizes and
    // local offset 0), matching the three saturated fields.
    f.u32(0x02014b50).u16(45).u16(45).u16(0).u16(0).u16(0).u16(0x21).u32(zip::crc32(data.data(), data.size()))
        .u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(5).u16(28).u16(0).u16(0).u16(0).u32(0).u32(0xFFFFFFFF).bytes("shelf")
        .u16(1).u16(24).u64(data.size()).u64(data.size()).u64(0);
    const uint64_t cdSize = f.s.size() - cd, z64 = f.s.size();
    // The Zip64 end record holds the real counts, directory size and offset. The locator after it
    // points at z64.
    f.u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0).u64(1).u64(1).u64(cdSize).u64(cd);
    f.u32(0x07064b50).u32(0).u64(z64).u32(1);
    f.u32(0x06054b50).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(0);
    testutil::writeFile(dir / "z.zip", f.s);
    expectSame(readOk(dir / "z.zip"), {{"shelf", data}});
    const testutil::RunResult py = testutil::run({"python3", "-c", kPyList, dir / "z.zip"});
    EXPECT_EQ(py.code, 0) << py.err;
    EXPECT_EQ(py.out, listing({{"shelf", data}}));

    // The same with the extra field too short for the values it must hold.
    std::string bad = f.s;
    // cd + 46 + 5 + 2 is the data size of the central extra field, after its 2-byte id. 16 leaves
    // no room for the offset that the saturated offset field calls for.
    bad[cd + 46 + 5 + 2] = 16;
    testutil::writeFile(dir / "bad.zip", bad);
    std::vector<zip::Entry> got;
    std::string err;
    EXPECT_FALSE(zip::read(dir / "bad.zip", got, err));
    EXPECT_EQ(err, "malformed central directory");

    // A Zip64 end record claiming 2^40 members in a small file.
    bad = f.s;
    // Offset 32 in the Zip64 end record is the member count on this disk: 4 signature + 8 size + 2
    // + 2 versions + 4 + 4 disk numbers.
    bad.replace(z64 + 32, 8, Raw().u64(1ull << 40).s);
    testutil::writeFile(dir / "many.zip", bad);
    got.clear();
    EXPECT_FALSE(zip::read(dir / "many.zip", got, err));
    EXPECT_EQ(err, "malformed central directory");
}

TEST(ZipRead, FilesOf2GiBAndMoreAreRead) {
    TempDir dir;
    // 2.5 GiB of hole, then a small archive whose offsets point past it.
    const uint64_t hole = 5ull << 29;
    const std::string member = "far away";
    Raw tail;
    tail.u32(0x04034b50).u16(20).u16(0).u16(0).u16(0).u16(0x21).u32(zip::crc32(member.data(), member.size()))
        .u32(member.size()).u32(member.size()).u16(5).u16(0).bytes("shelf").bytes(member);
    const uint64_t cd = hole + tail.s.size();
    tail.u32(0x02014b50).u16(20).u16(20).u16(0).u16(0).u16(0).u16(0x21).u32(zip::crc32(member.data(), member.size()))
        .u32(member.size()).u32(member.size()).u16(5).u16(0).u16(0).u16(0).u16(0).u32(0).u32(hole).bytes("shelf");
    // Directory size 46 + 5: one central record with a 5-byte name.
    tail.u32(0x06054b50).u16(0).u16(0).u16(1).u16(1).u32(46 + 5).u32(cd).u16(0);
    const std::string path = dir / "big.zip";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail.s.data(), tail.s.size(), off_t(hole)), ssize_t(tail.s.size()));
    close(fd);
    expectSame(readOk(path), {{"shelf", member}});
}

// ---------------------------------------------------------------------------
// Saving never harms the file it replaces.

std::vector<std::string> folderContents(const std::string& dir) {
    std::vector<std::string> names;
    // Names are sorted so comparisons do not depend on directory order.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ZipSave, ReplacesTheFileKeepingItsModeAndLinks) {
    TempDir dir;
    std::string err;
    ASSERT_TRUE(zip::write(dir / "s.zeshelf", {{"shelf", "old"}}, err)) << err;
    // A mode other than the default, to see that the save keeps it.
    chmod((dir / "s.zeshelf").c_str(), 0640);
    ASSERT_EQ(symlink("s.zeshelf", (dir / "link.zeshelf").c_str()), 0);
    // Saving through the symlink must replace the file it names, keep it mode 0640, leave the link
    // a link, and leave no other file in the folder.
    ASSERT_TRUE(zip::write(dir / "link.zeshelf", {{"shelf", "new"}}, err)) << err;
    expectSame(readOk(dir / "s.zeshelf"), {{"shelf", "new"}});
    struct stat st;
    ASSERT_EQ(lstat((dir / "link.zeshelf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir / "s.zeshelf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderContents(dir.path()), (std::vector<std::string>{"link.zeshelf", "s.zeshelf"}));
}

// Reading an archive mapped and writing its members back: stored members
// are views into the file, and writing them copies them file to file with
// the CRC-32 the archive recorded, giving the very same archive; bytes that
// merely equal a member are read and summed as usual.
TEST(ZipMapped, StoredMembersAreViewsAndCopyBackByteForByte) {
    TempDir dir;
    std::string err;
    const std::vector<zip::Entry> members = {
        {"shelf", "zemlo cite 1\n"}, {"docs/a.pdf", randomBytes(300000, 5)}, {"docs/empty.pdf", ""}};
    const std::string original = dir / "a.zip";
    ASSERT_TRUE(zip::write(original, members, err)) << err;

    std::vector<zip::Entry> got;
    std::shared_ptr<const zemlo::MappedFile> map;
    ASSERT_TRUE(zip::readMapped(original, got, map, err)) << err;
    ASSERT_TRUE(map);
    ASSERT_EQ(got.size(), members.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, members[i].name);
        // A stored member read mapped has empty data; its bytes are a view into the mapping.
        EXPECT_TRUE(got[i].data.empty());
        EXPECT_EQ(got[i].view, members[i].data);
        uint64_t at = 0;
        uint32_t crc = 0;
        // recorded() accepts a view that is exactly one member's bytes in the map, and gives its
        // file offset and recorded CRC.
        EXPECT_TRUE(map->recorded(got[i].view, at, crc)) << i;
        EXPECT_EQ(crc, zip::crc32(members[i].data.data(), members[i].data.size())) << i;
        EXPECT_EQ(std::string_view(map->data() + at, got[i].view.size()), got[i].view) << i;
    }
    uint64_t at = 0;
    uint32_t crc = 0;
    // Equal bytes in another buffer, or part of a member, are not recognised as a member.
    EXPECT_FALSE(map->recorded(members[1].data, at, crc)) << "equal bytes elsewhere are not the member";
    EXPECT_FALSE(map->recorded(got[1].view.substr(1), at, crc)) << "part of a member is not the member";

    // Copied within the file system, and to memory-backed /dev/shm where
    // the system may refuse to copy between the two and bytes are written.
    std::vector<std::string> targets = {dir / "b.zip"};
    // /dev/shm is another file system, so this target exercises copying bytes when the
    // file-to-file copy is refused.
    if (std::filesystem::is_directory("/dev/shm")) targets.push_back("/dev/shm/zemlo-mapped-copy-test.zip");
    for (const std::string& target : targets) {
        std::vector<zip::MemberRef> refs;
        for (const zip::Entry& e : got) refs.push_back({e.name, e.view});
        ASSERT_TRUE(zip::writeRefs(target, refs, err, map.get())) << err;
        EXPECT_TRUE(testutil::readFile(target) == testutil::readFile(original)) << target;
        // The view is replaced by equal bytes held in memory. These are summed as usual, and the
        // archive must still be identical.
        refs[1].data = members[1].data;
        ASSERT_TRUE(zip::writeRefs(target, refs, err, map.get())) << err;
        EXPECT_TRUE(testutil::readFile(target) == testutil::readFile(original)) << target;
        // Removed so nothing is left in /dev/shm.
        std::filesystem::remove(target);
    }
}

// Another program cutting the file short under a mapped reader: writing
// the members out fails with its message (the bytes are gone) rather than
// crashing or writing a short archive, and no temporary file stays.
TEST(ZipMapped, ASourceCutShortFailsTheWrite) {
    TempDir dir;
    std::string err;
    const std::string source = dir / "a.zip";
    ASSERT_TRUE(zip::write(source, {{"shelf", "text"}, {"docs/big.pdf", randomBytes(1 << 20, 8)}}, err)) << err;
    std::vector<zip::Entry> got;
    std::shared_ptr<const zemlo::MappedFile> map;
    ASSERT_TRUE(zip::readMapped(source, got, map, err)) << err;
    // The file is cut to 4096 bytes after mapping, so most of the 1 MiB member's bytes are gone.
    ASSERT_EQ(truncate(source.c_str(), 4096), 0);

    std::vector<zip::MemberRef> refs;
    for (const zip::Entry& e : got) refs.push_back({e.name, e.view});
    EXPECT_FALSE(zip::writeRefs(dir / "b.zip", refs, err, map.get()));
    EXPECT_EQ(err, "cannot write " + (dir / "b.zip"));
    // The failed write leaves only the source: no b.zip and no temporary file.
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"a.zip"});
}

// The step hears the bytes written, large members in pieces, up to the
// whole; a step that answers false gives the archive up and the old file
// stays as it was.
TEST(ZipSave, StepHearsTheBytesAndCanStopTheWrite) {
    TempDir dir;
    std::string err;
    const std::string path = dir / "s.zeshelf";
    // 40 MiB, large enough that progress is reported in pieces.
    const std::string big(40u << 20, 'p');
    const std::vector<zip::MemberRef> refs = {{"shelf", "text"}, {"docs/big.pdf", big}};
    std::vector<std::size_t> heard;
    ASSERT_TRUE(zip::writeRefs(path, refs, err, nullptr, [&](std::size_t done, std::size_t total) {
        // The total counts member bytes only: 4 for "text" plus the big member.
        EXPECT_EQ(total, big.size() + 4);
        heard.push_back(done);
        return true;
    })) << err;
    // At least four reports, in order, with the first right after "text" and the last at the
    // total.
    ASSERT_GE(heard.size(), 4u);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_EQ(heard.front(), 4u);
    EXPECT_EQ(heard.back(), big.size() + 4);
    const std::string before = testutil::readFile(path);

    const std::vector<zip::MemberRef> other = {{"shelf", "other"}, {"docs/big.pdf", big}};
    EXPECT_FALSE(zip::writeRefs(path, other, err, nullptr,
                                [](std::size_t done, std::size_t) { return done < (20u << 20); }));
    EXPECT_EQ(err, "cannot write " + path);
    // The refused save leaves the old file byte for byte and no temporary file.
    EXPECT_TRUE(testutil::readFile(path) == before);
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"s.zeshelf"});
}

TEST(ZipSave, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    std::string err;
    std::filesystem::create_directory(dir / "adir");
    EXPECT_FALSE(zip::write(dir / "adir", {{"shelf", "x"}}, err));
    // The message names the reason.
    EXPECT_EQ(err, "cannot write " + (dir / "adir") + ": is a directory");
    EXPECT_FALSE(zip::write(dir / "no/such/folder.zeshelf", {{"shelf", "x"}}, err));
    EXPECT_EQ(err, "cannot write " + (dir / "no/such/folder.zeshelf") + ": no such file or directory");
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"adir"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "adir"));

    // A file size limit makes the writes fail part-way through a 4 MB save.
    const std::string path = dir / "s.zeshelf";
    ASSERT_TRUE(zip::write(path, {{"shelf", "old shelf"}}, err)) << err;
    const std::string before = testutil::readFile(path);
    // Forked so the file size limit and the ignored signal affect only the child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        // 1 MiB limit, well below the 4 MiB member.
        struct rlimit lim = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string childErr;
        const bool ok = zip::write(path, {{"shelf", "new"}, {"docs/big.pdf", std::string(4 << 20, 'p')}}, childErr);
        // The child exits 0 only if the save failed with exactly the expected message.
        _exit(!ok && childErr == "cannot write " + path + ": the file is too large for its limit" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save was not reported";
    // The parent sees the old file unchanged and no temporary file left.
    EXPECT_EQ(testutil::readFile(path), before);
    EXPECT_EQ(folderContents(dir.path()), (std::vector<std::string>{"adir", "s.zeshelf"}));
}

}  // namespace

// A member made in pieces as it is written gives the very archive that the
// same bytes held whole give, whatever the pieces (empty ones included),
// and its bytes are made only once.
TEST(ZipWrite, MadeMembersGiveTheSameArchiveAsHeldOnes) {
    TempDir dir;
    std::string err;
    const std::string text = randomBytes(300000, 11);
    const std::string held = dir / "held.zip";
    ASSERT_TRUE(zip::write(held, {{"shelf", text}, {"docs/a.pdf", "pdf bytes"}, {"empty", ""}}, err)) << err;
    // Returns a maker that first passes an empty piece, then slices of `size` bytes, the last
    // possibly shorter. It captures text by reference, which outlives every use here.
    auto inPieces = [&text](std::size_t size) {
        return [&text, size](const std::function<void(std::string_view)>& put) {
            put({});
            for (std::size_t at = 0; at < text.size(); at += size) put(std::string_view(text).substr(at, size));
        };
    };
    // Pieces from 1 byte to 1 MiB must all give the same archive.
    for (std::size_t size : {std::size_t(1), std::size_t(4096), std::size_t(1) << 20}) {
        const std::string made = dir / "made.zip";
        std::size_t heard = 0;
        const std::vector<zip::MemberRef> refs = {
            {"shelf", {}, inPieces(size), text.size()},
            {"docs/a.pdf", "pdf bytes"},
            {"empty", {}, [](const std::function<void(std::string_view)>&) {}}};
        ASSERT_TRUE(zip::writeRefs(made, refs, err, nullptr, [&](std::size_t done, std::size_t total) {
            // The total is the text plus the 9 bytes of "pdf bytes".
            EXPECT_EQ(total, text.size() + 9);
            heard = done;
            return true;
        })) << err;
        EXPECT_EQ(heard, text.size() + 9);
        EXPECT_TRUE(testutil::readFile(made) == testutil::readFile(held)) << size;
    }

    // The bytes are made once, and the step's total, without a hint, grows
    // with what was written.
    const std::string alone = dir / "alone.zip", once = dir / "once.zip";
    ASSERT_TRUE(zip::write(alone, {{"shelf", text}}, err)) << err;
    int calls = 0;
    const std::vector<zip::MemberRef> unhinted = {
        {"shelf", {}, [&](const std::function<void(std::string_view)>& put) {
             ++calls;
             inPieces(4096)(put);
         }}};
    ASSERT_TRUE(zip::writeRefs(once, unhinted, err, nullptr, [&](std::size_t done, std::size_t total) {
        // Without a size hint, every report has total equal to done.
        EXPECT_EQ(total, done);
        return true;
    })) << err;
    // The maker was called exactly once, and the output still matches the held version.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(testutil::readFile(once) == testutil::readFile(alone));
}
