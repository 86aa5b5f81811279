// Raw DEFLATE decoding (RFC 1951).
//
// Huffman codes are decoded through lookup tables: a primary table indexed by
// the next kLitBits (or kDistBits) input bits, whose slots either hold the
// decoded symbol, already turned into a literal byte, a length or distance
// base with its count of extra bits, or point at a subtable for the longer
// codes that share that prefix. Codes are assigned canonically in order of
// length and symbol; a code set that claims more codes than its lengths allow
// keeps the codes that fit and drops the rest, and bit patterns that no code
// covers decode as "no match". The bit reader keeps up to 64 bits in a
// buffer; past the end of the input it supplies zero bits and counts them,
// and the places that must notice a stream cut short compare that count with
// the bits still buffered. The output is written into `out` itself, which is
// also the window for back-references. A streaming decode hands the output
// on whenever its buffer of about a megabyte is full and keeps only the last
// 32 KiB, as far as a back-reference reaches.
#include "codec/zip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zemlo::zip {
namespace {

constexpr unsigned char kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned char kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr unsigned char kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr unsigned kMaxBits = 15;

// What a table slot means. Values below kLiteral are a length or distance
// whose base is in `value`, followed by that many extra bits.
enum : uint8_t {
    kLiteral = 16,   // value: literal byte or code-length symbol
    kEnd = 17,       // end of block
    kBadLength = 18, // literal/length symbol 286 or 287
    kInvalid = 19,   // no code matches, or a distance symbol of 30 or 31
    kSub = 32,       // kSub + n: a subtable of 2^n slots starts at `value`
};

struct Slot {
    uint16_t value;
    uint8_t bits;  // input bits this slot consumes
    uint8_t op;
};

constexpr unsigned kLitBits = 10, kDistBits = 8, kLenCodeBits = 7;
// Primary table plus at most one subtable per code, each no larger than
// 2^(kMaxBits - primary bits).
constexpr std::size_t kLitSlots = (1u << kLitBits) + 288 * (1u << (kMaxBits - kLitBits));
constexpr std::size_t kDistSlots = (1u << kDistBits) + 32 * (1u << (kMaxBits - kDistBits));

Slot litSlot(unsigned sym) {
    if (sym < 256) return {uint16_t(sym), 0, kLiteral};
    if (sym == 256) return {0, 0, kEnd};
    if (sym <= 285) return {kLenBase[sym - 257], 0, kLenExtra[sym - 257]};
    return {0, 0, kBadLength};
}

Slot distSlot(unsigned sym) {
    if (sym < 30) return {kDistBase[sym], 0, kDistExtra[sym]};
    return {0, 0, kInvalid};
}

Slot codeLenSlot(unsigned sym) { return {uint16_t(sym), 0, kLiteral}; }

unsigned reverse(unsigned code, unsigned len) {
    unsigned r = 0;
    for (unsigned i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

// Fills `table` for the code given by `lengths` (n symbols, 0 = unused).
void buildTable(Slot* table, unsigned primaryBits, const unsigned char* lengths, unsigned n,
                Slot (*slotFor)(unsigned)) {
    unsigned count[kMaxBits + 1] = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    unsigned offset[kMaxBits + 2] = {};
    for (unsigned len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
    uint16_t sorted[288];
    for (unsigned s = 0; s < n; ++s)
        if (lengths[s]) sorted[offset[lengths[s]]++] = uint16_t(s);

    // Canonical codes, stored bit-reversed because input bits arrive
    // least-significant first while codes are sent most-significant first.
    struct Code {
        uint16_t sym, rev;
        uint8_t len;
    };
    Code codes[288];
    unsigned ncodes = 0;
    unsigned code = 0, k = 0;
    bool full = false;  // over-subscribed: no further code fits
    for (unsigned len = 1; len <= kMaxBits && !full; ++len, code <<= 1) {
        for (unsigned i = 0; i < count[len]; ++i, ++k, ++code) {
            if (code >= (1u << len)) {
                full = true;
                break;
            }
            codes[ncodes++] = {sorted[k], uint16_t(reverse(code, len)), uint8_t(len)};
        }
    }
    const unsigned primarySize = 1u << primaryBits, mask = primarySize - 1;
    unsigned char subBits[1u << kDistBits > 1u << kLitBits ? 1u << kDistBits : 1u << kLitBits] = {};
    for (unsigned i = 0; i < ncodes; ++i)
        if (codes[i].len > primaryBits) {
            unsigned char& w = subBits[codes[i].rev & mask];
            w = std::max<unsigned char>(w, codes[i].len - primaryBits);
        }
    unsigned next = primarySize;
    for (unsigned p = 0; p < primarySize; ++p) {
        if (subBits[p]) {
            table[p] = {uint16_t(next), uint8_t(primaryBits), uint8_t(kSub + subBits[p])};
            for (unsigned j = 0; j < (1u << subBits[p]); ++j) table[next + j] = {0, 0, kInvalid};
            next += 1u << subBits[p];
        } else {
            table[p] = {0, 0, kInvalid};
        }
    }
    for (unsigned i = 0; i < ncodes; ++i) {
        Slot s = slotFor(codes[i].sym);
        const unsigned len = codes[i].len, rev = codes[i].rev;
        if (len <= primaryBits) {
            s.bits = uint8_t(len);
            for (unsigned j = rev; j < primarySize; j += 1u << len) table[j] = s;
        } else {
            const Slot& head = table[rev & mask];
            const unsigned size = 1u << (head.op - kSub);
            s.bits = uint8_t(len - primaryBits);
            for (unsigned j = rev >> primaryBits; j < size; j += 1u << (len - primaryBits)) table[head.value + j] = s;
        }
    }
}

struct Tables {
    Slot lit[kLitSlots];
    Slot dist[kDistSlots];
};

const Tables& fixedTables() {
    static const std::unique_ptr<Tables> fixed = [] {
        auto t = std::make_unique<Tables>();
        unsigned char lens[288];
        for (unsigned s = 0; s < 288; ++s) lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        buildTable(t->lit, kLitBits, lens, 288, litSlot);
        std::memset(lens, 5, 30);
        buildTable(t->dist, kDistBits, lens, 30, distSlot);
        return t;
    }();
    return *fixed;
}

using Put = std::function<void(std::string_view)>;

// The farthest a back-reference reaches, and the buffer of a streaming decode.
constexpr std::size_t kWindow = 32768, kStreamBuffer = std::size_t(1) << 20;

class Inflater {
public:
    Inflater(const unsigned char* data, std::size_t size, std::string& out, std::size_t limit, const Put* put = nullptr)
        : start_(data), in_(data), end_(data + size), out_(out), pos_(out.size()), put_(put) {
        limitEnd_ = limit > SIZE_MAX - pos_ ? SIZE_MAX : pos_ + limit;
    }

    bool run(std::size_t reserve, std::string& err);

private:
    // Bit reader. After refill() at least 57 bits are buffered.
    void refill() {
        if (end_ - in_ >= 8) {
            uint64_t w = 0;
            for (int i = 7; i >= 0; --i) w = (w << 8) | in_[i];
            buf_ |= w << cnt_;
            in_ += (63 - cnt_) >> 3;
            cnt_ |= 56;
        } else {
            while (cnt_ <= 56) {
                uint64_t b = 0;
                if (in_ < end_) b = *in_++;
                else ++pad_;
                buf_ |= b << cnt_;
                cnt_ += 8;
            }
        }
    }
    void drop(unsigned n) {
        buf_ >>= n;
        cnt_ -= n;
    }
    unsigned take(unsigned n) {
        unsigned v = unsigned(buf_ & ((uint64_t(1) << n) - 1));
        drop(n);
        return v;
    }
    unsigned bits(unsigned n) {
        if (cnt_ < n) refill();
        return take(n);
    }
    // True once a bit past the end of the input has been consumed.
    bool ranOut() const { return pad_ * 8 > cnt_; }

    Slot decode(const Slot* table, unsigned primaryBits) {
        Slot s = table[buf_ & ((1u << primaryBits) - 1)];
        if (s.op >= kSub) {
            drop(s.bits);
            s = table[s.value + (buf_ & ((1u << (s.op - kSub)) - 1))];
        }
        return s;
    }

    // Makes room for at least `n` more bytes after pos_.
    void reserve(std::size_t n) {
        if (cap_ - pos_ >= n) return;
        if (put_ && pos_ > kWindow) {
            slide();
            if (cap_ - pos_ >= n) return;
        }
        std::size_t want = std::max(cap_ + cap_ / 2, pos_ + n);
        if (limitEnd_ <= SIZE_MAX - 16) want = std::min(want, std::max(limitEnd_ + 16, pos_ + n));
        out_.resize(want);
        base_ = reinterpret_cast<unsigned char*>(out_.data());
        cap_ = want;
    }

    // Hands on all but the last kWindow bytes and moves those to the front.
    void slide() {
        const std::size_t shift = pos_ - kWindow;
        (*put_)(std::string_view(out_.data(), shift));
        std::memmove(base_, base_ + shift, kWindow);
        pos_ = kWindow;
        limitEnd_ -= shift;
    }

    bool stored(std::string& err);
    bool dynamicTables(std::string& err);
    bool codes(const Slot* lit, const Slot* dist, std::string& err);
    bool pastLimit(std::size_t n, std::string& err);

    const unsigned char* start_;
    const unsigned char* in_;
    const unsigned char* end_;
    uint64_t buf_ = 0;
    unsigned cnt_ = 0;
    std::size_t pad_ = 0;

    std::string& out_;
    unsigned char* base_ = nullptr;
    std::size_t pos_, cap_ = 0, limitEnd_;
    const Put* put_;
    std::unique_ptr<Tables> dyn_;
};

// Called when `n` more bytes would go past the limit: those up to the limit
// have been written by the caller.
bool Inflater::pastLimit(std::size_t n, std::string& err) {
    if (n <= limitEnd_ - pos_) return false;
    err = kPastLimit;
    return true;
}

bool Inflater::run(std::size_t reserveHint, std::string& err) {
    cap_ = pos_;
    reserve(put_ ? kStreamBuffer : std::min(reserveHint, limitEnd_ - pos_) + 266);
    bool ok = true;
    for (;;) {
        if (cnt_ < 3) refill();
        const unsigned last = take(1), type = take(2);
        if (ranOut()) {
            err = "compressed data ended early";
            ok = false;
        } else if (type == 0) {
            ok = stored(err);
        } else if (type == 1) {
            const Tables& t = fixedTables();
            ok = codes(t.lit, t.dist, err);
        } else if (type == 2) {
            ok = dynamicTables(err) && codes(dyn_->lit, dyn_->dist, err);
        } else {
            err = "reserved block type";
            ok = false;
        }
        if (!ok || last) break;
    }
    out_.resize(pos_);
    if (put_ && pos_) (*put_)(out_);
    return ok;
}

bool Inflater::stored(std::string& err) {
    // Continue at the byte after the one the block header ended in.
    const std::size_t used = std::size_t(in_ - start_) * 8 + pad_ * 8 - cnt_;
    in_ = start_ + (used + 7) / 8;
    buf_ = 0;
    cnt_ = 0;
    pad_ = 0;
    if (end_ - in_ < 4) {
        err = "truncated stored block";
        return false;
    }
    const unsigned len = in_[0] | in_[1] << 8, nlen = in_[2] | in_[3] << 8;
    in_ += 4;
    if (nlen != (~len & 0xFFFF)) {
        err = "stored block length check failed";
        return false;
    }
    if (std::size_t(end_ - in_) < len) {
        err = "stored block runs past the end";
        return false;
    }
    const bool over = pastLimit(len, err);
    const std::size_t n = over ? limitEnd_ - pos_ : len;
    reserve(n);
    std::memcpy(base_ + pos_, in_, n);
    pos_ += n;
    in_ += len;
    return !over;
}

bool Inflater::dynamicTables(std::string& err) {
    const unsigned hlit = bits(5) + 257, hdist = bits(5) + 1, hclen = bits(4) + 4;
    unsigned char lens[288 + 32] = {};
    for (unsigned i = 0; i < hclen; ++i) lens[kOrder[i]] = static_cast<unsigned char>(bits(3));
    Slot lenCode[1u << kLenCodeBits];
    buildTable(lenCode, kLenCodeBits, lens, 19, codeLenSlot);

    const unsigned total = hlit + hdist;
    std::memset(lens, 0, sizeof lens);
    unsigned n = 0;
    while (n < total) {
        refill();
        const Slot s = lenCode[buf_ & ((1u << kLenCodeBits) - 1)];
        if (s.op == kInvalid) {
            err = "bad code length symbol";
            return false;
        }
        drop(s.bits);
        if (ranOut()) {
            err = "bad code length symbol";
            return false;
        }
        unsigned sym = s.value, value = 0, repeat = 1;
        if (sym < 16) {
            value = sym;
        } else if (sym == 16) {
            if (n == 0) {
                err = "repeat with nothing to repeat";
                return false;
            }
            value = lens[n - 1];
            repeat = 3 + take(2);
        } else if (sym == 17) {
            repeat = 3 + take(3);
        } else {
            repeat = 11 + take(7);
        }
        for (; repeat && n < total; --repeat) lens[n++] = static_cast<unsigned char>(value);
    }
    if (!dyn_) dyn_ = std::make_unique<Tables>();
    buildTable(dyn_->lit, kLitBits, lens, hlit, litSlot);
    buildTable(dyn_->dist, kDistBits, lens + hlit, hdist, distSlot);
    return true;
}

bool Inflater::codes(const Slot* lit, const Slot* dist, std::string& err) {
    for (;;) {
        refill();
        Slot s = decode(lit, kLitBits);
        if (s.op == kInvalid) {
            err = "bad literal or length code";
            return false;
        }
        drop(s.bits);
        if (pad_ && ranOut()) {
            err = "bad literal or length code";
            return false;
        }
        if (s.op == kLiteral) {
            if (pastLimit(1, err)) return false;
            reserve(1);
            base_[pos_++] = static_cast<unsigned char>(s.value);
            continue;
        }
        if (s.op == kEnd) return true;
        if (s.op == kBadLength) {
            err = "length code out of range";
            return false;
        }
        const std::size_t len = s.value + take(s.op);
        const Slot d = decode(dist, kDistBits);
        if (d.op == kInvalid) {
            err = "distance code out of range";
            return false;
        }
        drop(d.bits);
        const std::size_t distance = d.value + take(d.op);
        if (distance > pos_) {
            err = "back-reference before the start of the output";
            return false;
        }
        const bool over = pastLimit(len, err);
        const std::size_t n = over ? limitEnd_ - pos_ : len;
        reserve(n + 8);
        unsigned char* dst = base_ + pos_;
        const unsigned char* src = dst - distance;
        if (distance >= 8) {
            // Eight bytes per step; a step may write up to seven bytes past
            // the end, which the next write or the final resize discards.
            for (std::size_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
        } else if (distance == 1) {
            std::memset(dst, *src, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
        }
        pos_ += n;
        if (over) return false;
    }
}

}  // namespace

bool inflate(const void* data, std::size_t size, std::size_t expectedSize, std::size_t limit, std::string& out,
             std::string& err) {
    // A DEFLATE stream expands at most about 1032 times, so a larger hint is
    // a false claim and reserving it would only waste memory.
    const std::size_t ceiling = size > (SIZE_MAX - 1024) / 1032 ? SIZE_MAX : size * 1032 + 1024;
    Inflater inflater(static_cast<const unsigned char*>(data), size, out, limit);
    return inflater.run(std::min(expectedSize, ceiling), err);
}

bool inflate(const void* data, std::size_t size, std::size_t limit, const Put& put, std::string& err) {
    std::string buffer;
    Inflater inflater(static_cast<const unsigned char*>(data), size, buffer, limit, &put);
    return inflater.run(0, err);
}

bool inflate(const void* data, std::size_t size, std::size_t expectedSize, std::string& out, std::string& err) {
    return inflate(data, size, expectedSize, SIZE_MAX, out, err);
}

}  // namespace zemlo::zip
