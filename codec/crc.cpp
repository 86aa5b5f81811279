// CRC-32 of zip, gzip and PNG: reflected polynomial 0xEDB88320, starting
// value 0xFFFFFFFF, final complement. Sixteen tables, built at compile time,
// let the loop take sixteen bytes per step ("slicing by sixteen"), which
// keeps the CRC from dominating the time of saving a shelf of large papers;
// crcTable[0] is the classic byte-at-a-time table.
//
// On x86-64 processors with carry-less multiplication, long runs are first
// folded into one 16-byte block that leaves the same CRC (each fold
// multiplies the block so far by x^128 modulo the polynomial and adds the
// next block; four blocks are folded side by side over long stretches); the
// table loop then finishes that block and the tail.
#include "codec/zip.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEMLO_CRC_FOLD 1
#endif

namespace zemlo::zip {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (int s = 1; s < 16; ++s)
        for (uint32_t n = 0; n < 256; ++n) t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xFF];
    return t;
}

constexpr Tables crcTable = makeTables();

uint32_t tableCrc(const unsigned char* p, std::size_t length, uint32_t c) {
    auto word = [](const unsigned char* q) {
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    while (length >= 16) {
        const uint32_t a = c ^ word(p), b = word(p + 4), d = word(p + 8), e = word(p + 12);
        c = crcTable[15][a & 0xFF] ^ crcTable[14][(a >> 8) & 0xFF] ^ crcTable[13][(a >> 16) & 0xFF] ^
            crcTable[12][a >> 24] ^ crcTable[11][b & 0xFF] ^ crcTable[10][(b >> 8) & 0xFF] ^
            crcTable[9][(b >> 16) & 0xFF] ^ crcTable[8][b >> 24] ^ crcTable[7][d & 0xFF] ^
            crcTable[6][(d >> 8) & 0xFF] ^ crcTable[5][(d >> 16) & 0xFF] ^ crcTable[4][d >> 24] ^
            crcTable[3][e & 0xFF] ^ crcTable[2][(e >> 8) & 0xFF] ^ crcTable[1][(e >> 16) & 0xFF] ^
            crcTable[0][e >> 24];
        p += 16;
        length -= 16;
    }
    while (length--) c = crcTable[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef ZEMLO_CRC_FOLD
__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x * (k.hi, k.lo) as one fold step: the low half times k.lo plus the high
// half times k.hi.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds all whole 16-byte blocks of p (at least two) with the running
// (uncomplemented) CRC c; returns the CRC after them. From eight blocks on,
// four blocks are carried side by side, each folded over the 64 bytes that
// follow it, so that four multiplications are in flight at once rather
// than one waiting for the last; at the end the four are folded into one.
__attribute__((target("pclmul,sse4.1"))) uint32_t foldCrc(const unsigned char* p, std::size_t blocks, uint32_t c) {
    // Bit-reflected x^(128+32), x^(128-32) and x^(512+32), x^(512-32)
    // modulo the polynomial: the factors that move a block 16 and 64 bytes.
    const __m128i k1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    __m128i x = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(int(c)));
    std::size_t i = 1;
    if (blocks >= 8) {
        __m128i x1 = load16(p + 16), x2 = load16(p + 32), x3 = load16(p + 48);
        for (i = 4; blocks - i >= 4; i += 4) {
            const unsigned char* q = p + 16 * i;
            x = _mm_xor_si128(fold(x, k4), load16(q));
            x1 = _mm_xor_si128(fold(x1, k4), load16(q + 16));
            x2 = _mm_xor_si128(fold(x2, k4), load16(q + 32));
            x3 = _mm_xor_si128(fold(x3, k4), load16(q + 48));
        }
        x = _mm_xor_si128(fold(x, k1), x1);
        x = _mm_xor_si128(fold(x, k1), x2);
        x = _mm_xor_si128(fold(x, k1), x3);
    }
    for (; i < blocks; ++i) x = _mm_xor_si128(fold(x, k1), load16(p + 16 * i));
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    return tableCrc(last, 16, 0);
}

bool canFold() {
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return yes;
}
#endif

}  // namespace

uint32_t crc32(const void* bytes, std::size_t length, uint32_t crc) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t c = ~crc;
#ifdef ZEMLO_CRC_FOLD
    if (length >= 256 && canFold()) {
        const std::size_t blocks = length / 16;
        c = foldCrc(p, blocks, c);
        p += blocks * 16;
        length -= blocks * 16;
    }
#endif
    return ~tableCrc(p, length, c);
}

bool matches(RecordedCrc& recorded, std::string_view bytes) {
    Check known = recorded.check.load(std::memory_order_relaxed);
    if (known == Check::unchecked) {
        known = crc32(bytes.data(), bytes.size()) == recorded.crc ? Check::good : Check::bad;
        recorded.check.store(known, std::memory_order_relaxed);
    }
    return known == Check::good;
}

}  // namespace zemlo::zip
