// One pass over a file for several needles at once.
//
// A position is a candidate when its first two bytes are those of some
// needle; only candidates are compared in full. The pairs (at most eight)
// are sifted 32 positions at a time where the processor has AVX2: each byte
// is classified by table lookups on its two halves (a bit per pair), the
// classes of a byte and of the byte after it are and-ed, and the 32 results
// are tested at once. Elsewhere a byte-at-a-time loop with the same tables
// does the work. Reading the file through small pieces rather than a
// mapping matters because touching a mapping costs a page fault for every
// few pages, which on large files is slower than the copy into the buffer.

#include "pdf/pdfsift.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zemlo {

namespace pdfmeta {

namespace {

class Sifter {
public:
    Sifter(std::span<const std::string_view> needles, const std::function<void(std::size_t, std::size_t)>& found)
        : needles_(needles), found_(found) {
        std::array<uint16_t, 8> pairs{};
        std::size_t count = 0;
        for (std::string_view n : needles) {
            const uint8_t b0 = uint8_t(n[0]), b1 = uint8_t(n[1]);
            const uint16_t pair = uint16_t(b0 << 8 | b1);
            std::size_t j = 0;
            while (j < count && pairs[j] != pair) ++j;
            if (j == count) pairs[count++] = pair;
            const uint8_t bit = uint8_t(1u << j);
            lo1_[b0 & 15] |= bit;
            hi1_[b0 >> 4] |= bit;
            lo2_[b1 & 15] |= bit;
            hi2_[b1 >> 4] |= bit;
        }
    }

    // Sifts the positions [0, to) of buf, whose bytes are the file's from
    // `base` on; a needle matches only when it lies within buf's len bytes.
    void sift(const char* buf, std::size_t len, std::size_t base, std::size_t to) const {
        std::size_t i = 0;
#if defined(__x86_64__)
        if (wide()) i = siftWide(buf, len, base, to);
#endif
        for (; i < to && i + 1 < len; ++i) {
            const uint8_t a = uint8_t(buf[i]), b = uint8_t(buf[i + 1]);
            if (lo1_[a & 15] & hi1_[a >> 4] & lo2_[b & 15] & hi2_[b >> 4]) check(buf, len, base, i);
        }
    }

private:
    void check(const char* buf, std::size_t len, std::size_t base, std::size_t i) const {
        for (std::size_t k = 0; k < needles_.size(); ++k) {
            const std::string_view n = needles_[k];
            // Only needles of the candidate's pair are compared in full.
            if (n.size() <= len - i && n[0] == buf[i] && n[1] == buf[i + 1] &&
                std::memcmp(buf + i + 2, n.data() + 2, n.size() - 2) == 0)
                found_(k, base + i);
        }
    }

#if defined(__x86_64__)
    static bool wide() {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        return avx2;
    }

    // Sifts from 0 while 32 positions and the byte after them fit; returns
    // the first position not sifted.
    __attribute__((target("avx2"))) std::size_t siftWide(const char* buf, std::size_t len, std::size_t base,
                                                          std::size_t to) const {
        const __m256i lo1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo1_)));
        const __m256i hi1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi1_)));
        const __m256i lo2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo2_)));
        const __m256i hi2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi2_)));
        const __m256i low = _mm256_set1_epi8(15);
        const __m256i zero = _mm256_setzero_si256();
        std::size_t i = 0;
        for (; i + 33 <= len && i + 32 <= to; i += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + i + 1));
            const __m256i ca = _mm256_and_si256(_mm256_shuffle_epi8(lo1, _mm256_and_si256(a, low)),
                                                _mm256_shuffle_epi8(hi1, _mm256_and_si256(_mm256_srli_epi16(a, 4), low)));
            const __m256i cb = _mm256_and_si256(_mm256_shuffle_epi8(lo2, _mm256_and_si256(b, low)),
                                                _mm256_shuffle_epi8(hi2, _mm256_and_si256(_mm256_srli_epi16(b, 4), low)));
            const __m256i c = _mm256_and_si256(ca, cb);
            if (_mm256_testz_si256(c, c)) continue;
            for (unsigned mask = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, zero))); mask != 0; mask &= mask - 1)
                check(buf, len, base, i + std::size_t(__builtin_ctz(mask)));
        }
        return i;
    }
#endif

    std::span<const std::string_view> needles_;
    const std::function<void(std::size_t, std::size_t)>& found_;
    // Bit j is set where the low or high half of a byte is that of pair j's
    // first byte (lo1_, hi1_) or second byte (lo2_, hi2_).
    uint8_t lo1_[16] = {}, hi1_[16] = {}, lo2_[16] = {}, hi2_[16] = {};
};

}  // namespace

void findEach(std::string_view text, std::span<const std::string_view> needles, const ReadAt& readAt,
              std::size_t piece, const std::function<void(std::size_t, std::size_t)>& found) {
    const Sifter sifter(needles, found);
    if (!readAt) {
        sifter.sift(text.data(), text.size(), 0, text.size());
        return;
    }
    std::size_t keep = 0;  // the bytes a piece hands on: a needle starting there may run into the next
    for (std::string_view n : needles) keep = std::max(keep, n.size() - 1);
    piece = std::max(piece, keep + 1);
    const std::unique_ptr<char[]> buf(new char[piece + keep]);
    std::size_t carried = 0;  // bytes at buf's start handed on by the previous piece
    std::size_t base = 0;     // the file offset of buf[0]
    std::size_t read = 0;     // the file's bytes read so far
    while (read < text.size()) {
        const std::size_t n = std::min(piece, text.size() - read);
        if (!readAt(read, buf.get() + carried, n)) return;
        read += n;
        const std::size_t len = carried + n;
        const std::size_t to = read == text.size() ? len : len - std::min(len, keep);
        sifter.sift(buf.get(), len, base, to);
        std::memmove(buf.get(), buf.get() + to, len - to);
        carried = len - to;
        base += to;
    }
}

}  // namespace pdfmeta

}  // namespace zemlo
