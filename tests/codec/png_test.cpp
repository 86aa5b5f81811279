// The PNG writer: byte layout of the stored zlib stream, and the file as
// an independent reader (Pillow) decodes it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/png.h"
#include "support/testutil.h"

namespace {

// Reads a big-endian 32-bit value from four bytes starting at `at`, as PNG stores chunk lengths.
// Each char goes through uint8_t first, so bytes of 0x80 and above do not sign-extend into the
// high bits.
uint32_t be32At(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// The IDAT payload of a file written by us (one IDAT right after IHDR).
std::string idatOf(const std::string& file) {
    // Skips the 8-byte signature and the whole IHDR chunk (4 length + 4 type + 13 data + 4 CRC =
    // 12 + 13), so `at` is 33, the IDAT length field. The type then sits at at + 4 and the payload
    // at at + 8.
    size_t at = 8 + 12 + 13;
    // A mismatch is recorded but the substring is still taken, so a wrong layout also shows up in
    // the caller's later comparisons.
    EXPECT_EQ(file.substr(at + 4, 4), "IDAT");
    return file.substr(at + 8, be32At(file, at));
}

// A 1x1 RGBA image checked byte for byte: signature, IHDR, the zlib stream inside IDAT and the
// closing IEND chunk.
TEST(Png, OnePixelLayout) {
    const uint8_t pixel[4] = {0, 0, 0, 0};
    std::string file = zemlo::png::encode(1, 1, pixel);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    // IHDR data: width 1 and height 1 as big-endian 32-bit values, bit depth 8, colour type 6
    // (RGBA in PNG), then compression, filter and interlace methods all 0.
    EXPECT_EQ(file.substr(16, 13), std::string("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13));
    // The stream carries one filter byte per row plus four bytes per pixel: 1 + 4 = 5 bytes, all
    // zero here.
    std::string z = idatOf(file);
    // header, one final stored block of 5 bytes, Adler-32 with s1 = 1, s2 = 5
    EXPECT_EQ(z, std::string("\x78\x01\x01\x05\x00\xfa\xff\0\0\0\0\0\x00\x05\x00\x01", 16));
    // The file must end with an empty IEND chunk: zero length, type, then its fixed CRC.
    EXPECT_EQ(file.substr(file.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

// A stored DEFLATE block holds at most 65535 bytes; the writer must fill one exactly to that limit
// before starting the next.
TEST(Png, StoredBlocksSplitAt65535Bytes) {
    struct Case {
        int w, h;
        std::vector<size_t> blocks;
    };
    // 3 rows of 1 + 5461 * 4 bytes = 65535 bytes; 1 row of 1 + 16384 * 4 = 65537.
    const Case cases[] = {{5461, 3, {65535}}, {16384, 1, {65535, 2}}};
    for (const Case& c : cases) {
        // Every byte is 7; only block sizes are checked, not the content.
        std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4, 7);
        std::string z = idatOf(zemlo::png::encode(c.w, c.h, rgba.data()));
        // Offset 2 skips the two-byte zlib header.
        size_t at = 2;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            // Only the last block has BFINAL set, and stored blocks have BTYPE 00, so the first
            // header byte is 1 for the final block and 0 for every other.
            bool last = i + 1 == c.blocks.size();
            EXPECT_EQ(uint8_t(z[at]), last ? 1 : 0);
            // LEN and NLEN are little-endian in DEFLATE, unlike PNG's big-endian fields. NLEN is
            // LEN's ones' complement: LEN 2 gives NLEN 0xFFFD.
            size_t len = uint8_t(z[at + 1]) | uint8_t(z[at + 2]) << 8;
            size_t nlen = uint8_t(z[at + 3]) | uint8_t(z[at + 4]) << 8;
            EXPECT_EQ(len, c.blocks[i]);
            EXPECT_EQ(nlen, 0xFFFFu ^ len);
            // Each block is a 5-byte header followed by LEN data bytes. For the 16384x1 case this
            // gives 2 + (5 + 65535) + (5 + 2) = 65549.
            at += 5 + len;
        }
        // After the last block only the 4-byte Adler-32 may remain.
        EXPECT_EQ(at + 4, z.size());
    }
}

TEST(Png, Adler32) {
    // Empty input gives 1, because s1 starts at 1 and s2 at 0.
    EXPECT_EQ(zemlo::png::adler32(nullptr, 0), 1u);
    const char* wiki = "Wikipedia";
    EXPECT_EQ(zemlo::png::adler32(reinterpret_cast<const uint8_t*>(wiki), 9), 0x11E60398u);
    // Long runs of 0xFF exercise the modulo reduction every 5552 bytes.
    std::vector<uint8_t> ff(100000, 0xFF);
    // The reference reduces modulo 65521 after every byte, so it cannot overflow. Runs of 0xFF
    // make the sums grow fastest, which is the worst case for an implementation that defers the
    // reduction.
    uint64_t s1 = 1, s2 = 0;
    for (uint8_t b : ff) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    // Adler-32 packs s2 into the upper 16 bits and s1 into the lower 16.
    EXPECT_EQ(zemlo::png::adler32(ff.data(), ff.size()), uint32_t(s2 << 16 | s1));
}

TEST(Png, WriteRefusesNothingAndBadPaths) {
    testutil::TempDir dir;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    std::string err;
    // A zero width counts as nothing to write.
    EXPECT_FALSE(zemlo::png::write(dir / "a.png", 0, 1, pixel, err));
    EXPECT_EQ(err, "nothing to write");
    EXPECT_FALSE(zemlo::png::write(dir / "a.png", 1, -1, pixel, err));
    EXPECT_FALSE(zemlo::png::write(dir / "a.png", 1, 1, nullptr, err));
    // None of the refused calls may leave a file behind.
    EXPECT_FALSE(testutil::fileExists(dir / "a.png"));
    EXPECT_FALSE(zemlo::png::write(dir / "no/such/dir.png", 1, 1, pixel, err));
    EXPECT_EQ(err, "cannot write " + (dir / "no/such/dir.png"));
    // /dev/full opens but fails every write, so this case reaches a short write after a successful
    // open. It is skipped where the device does not exist.
    if (testutil::fileExists("/dev/full")) {
        EXPECT_FALSE(zemlo::png::write("/dev/full", 1, 1, pixel, err));
        EXPECT_EQ(err, "short write to /dev/full");
    }
}

TEST(Png, PillowDecodesTheExactPixels) {
    if (!testutil::fileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    testutil::TempDir dir;
    const int w = 300, h = 250;  // more than one stored block
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // Varied byte values make a wrong row order, filter byte or channel order show up. 250 rows of
    // 1 + 300 * 4 bytes are 300250 bytes, which needs five stored blocks.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 31 + i / 7);
    std::string err;
    ASSERT_TRUE(zemlo::png::write(dir / "p.png", w, h, rgba.data(), err)) << err;
    // The raw pixels are written next to the PNG so Python can compare them byte for byte with
    // what Pillow decodes.
    testutil::writeFile(dir / "raw", std::string(reinterpret_cast<char*>(rgba.data()), rgba.size()));
    // The script prints "same" or "differ", so a pixel mismatch shows as output. A nonzero exit
    // code means Python or Pillow itself failed.
    auto r = testutil::run({"/usr/bin/python3", "-c",
                            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                            "ok = im.mode == 'RGBA' and im.size == (300, 250) and "
                            "im.tobytes() == open(sys.argv[2], 'rb').read()\nprint('same' if ok else 'differ')",
                            dir / "p.png", dir / "raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "same\n");
}

}  // namespace
