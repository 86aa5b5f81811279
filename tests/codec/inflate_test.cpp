// Inflate against real encoders (Python's zlib module at every level and
// strategy), a table of hand-made streams for each outcome, and a
// differential check against a plain bit-at-a-time decoder on thousands of
// damaged streams: both must agree on success, message and output.
#include "codec/zip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using zemlo::zip::inflate;

// ---------------------------------------------------------------------------
// Inputs and their deflated forms, made by Python's zlib once per run.

std::string words(std::size_t n, unsigned seed) {
    // Appends words from the fourteen entries of kWords, each followed by a space, until the
    // string holds at least n bytes, so it may run a few bytes past n. The modulus 14 must stay
    // equal to the table's length. A fixed seed gives the same text on every call.
    static const char* const kWords[] = {"shelf", "paper", "the", "of", "citation", "zemlo", "key",
                                         "and", "journal", "doi", "10.1000/xyz", "\n", "  ", "year"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += std::string(kWords[rng() % 14]) + " ";
    return s;
}

// Fills n bytes with the low byte of each mt19937 output, so the same seed always yields the same
// bytes and a round number is enough to rebuild an input.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

struct Sample {
    std::string name, data;
};

// Built afresh on each call. Every generator is seeded, so each call returns the bytes
// SetUpTestSuite wrote to disk, and tests can compare against a new copy.
std::vector<Sample> samples() {
    std::string records;
    // Takes the first three bytes of each counter as laid out in memory, giving 120000 bytes of
    // short, slowly changing records.
    for (uint32_t i = 0; i < 40000; ++i) records.append(reinterpret_cast<const char*>(&i), 3);
    return {{"empty", ""},
            {"byte", "x"},
            {"text", words(150000, 1)},
            {"random", randomBytes(150000, 2)},
            {"zeros", std::string(300000, '\0')},
            {"records", records},
            {"mixed", words(20000, 3) + randomBytes(70000, 4) + words(20000, 5)}};
}

// For each sample it writes one raw deflate stream (window bits -15, so no zlib header or trailer)
// per level 0-9 and per strategy. Memory level 1 is added only at level 6. That makes 11 level and
// memory pairs times 5 strategies, or 55 files per sample, each named name.level.strategy.mem with
// the strategy's numeric zlib value.
const char* const kDeflateScript = R"(
import sys, zlib, os
d = sys.argv[1]
for name in sys.argv[2:]:
    data = open(os.path.join(d, name), 'rb').read()
    for level in range(10):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED):
            for mem in ((1, 9) if level == 6 else (9,)):
                c = zlib.compressobj(level, zlib.DEFLATED, -15, mem, strategy)
                out = c.compress(data) + c.flush()
                open(os.path.join(d, '%s.%d.%d.%d' % (name, level, strategy, mem)), 'wb').write(out)
)";

// One temporary directory and one Python run serve the whole suite. Each test first asserts on
// ran_, so a failed script shows its stderr rather than failing later on missing files.
class ZlibStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testutil::TempDir;
        std::vector<std::string> argv{"python3", "-c", kDeflateScript, dir_->path()};
        for (const Sample& s : samples()) {
            testutil::writeFile(*dir_ / s.name, s.data);
            argv.push_back(s.name);
        }
        ran_ = testutil::run(argv);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // strategy must be zlib's numeric constant (0 default, 1 filtered, 2 Huffman only, 3 RLE, 4
    // fixed), because the script formatted it with %d.
    static std::string deflated(const std::string& name, int level, int strategy, int mem) {
        return testutil::readFile(*dir_ / (name + "." + std::to_string(level) + "." + std::to_string(strategy) +
                                           "." + std::to_string(mem)));
    }
    static testutil::TempDir* dir_;
    static testutil::RunResult ran_;
};
testutil::TempDir* ZlibStreams::dir_ = nullptr;
testutil::RunResult ZlibStreams::ran_;

// Every sample at every level, strategy and memory setting must inflate back to the original
// bytes. The sample's own size is passed as the third argument.
TEST_F(ZlibStreams, EveryLevelAndStrategyDecodesExactly) {
    ASSERT_EQ(ran_.code, 0) << ran_.err;
    int checked = 0;
    for (const Sample& s : samples())
        for (int level = 0; level <= 9; ++level)
            for (int strategy = 0; strategy <= 4; ++strategy)
                for (int mem : level == 6 ? std::vector<int>{1, 9} : std::vector<int>{9}) {
                    const std::string c = deflated(s.name, level, strategy, mem);
                    // Even the empty sample deflates to a non-empty stream, so an empty file means
                    // the script did not produce this combination.
                    ASSERT_FALSE(c.empty());
                    std::string out, err;
                    ASSERT_TRUE(inflate(c.data(), c.size(), s.data.size(), out, err))
                        << s.name << " level " << level << " strategy " << strategy << ": " << err;
                    ASSERT_TRUE(out == s.data) << s.name << " level " << level << " strategy " << strategy;
                    ++checked;
                }
    // 7 samples times 11 level and memory pairs times 5 strategies: the same 385 files the script
    // writes.
    EXPECT_EQ(checked, 7 * 11 * 5);
}

TEST_F(ZlibStreams, LastByteRemovedFails) {
    ASSERT_EQ(ran_.code, 0) << ran_.err;
    for (const Sample& s : samples())
        for (int level : {0, 1, 6, 9})
            for (int strategy : {0, 4}) {
                const std::string c = deflated(s.name, level, strategy, 9);
                std::string out, err;
                EXPECT_FALSE(inflate(c.data(), c.size() - 1, 0, out, err)) << s.name << " level " << level;
                EXPECT_FALSE(err.empty());
            }
}

// Any limit below the output size must stop inflate with kPastLimit and leave exactly the first
// limit bytes. A limit equal to the output size succeeds, so the limit is inclusive.
TEST_F(ZlibStreams, LimitCutsOutputAtExactlyTheLimit) {
    ASSERT_EQ(ran_.code, 0) << ran_.err;
    for (const char* name : {"text", "zeros", "random"}) {
        std::string data;
        for (const Sample& s : samples())
            if (s.name == name) data = s.data;
        for (int level : {0, 1, 9}) {
            const std::string c = deflated(name, level, 0, 9);
            // data.size() - 1 stops one byte short of the natural end, where inflate must fail
            // rather than finish.
            for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(257), std::size_t(65536),
                                      data.size() - 1}) {
                std::string out, err;
                EXPECT_FALSE(inflate(c.data(), c.size(), 0, limit, out, err)) << name << " " << limit;
                EXPECT_EQ(err, zemlo::zip::kPastLimit);
                ASSERT_EQ(out.size(), limit) << name << " level " << level;
                EXPECT_TRUE(out == data.substr(0, limit));
            }
            std::string out, err;
            EXPECT_TRUE(inflate(c.data(), c.size(), 0, data.size(), out, err)) << err;
            EXPECT_TRUE(out == data);
        }
    }
}

// ---------------------------------------------------------------------------
// Hand-made streams.

class Bits {
public:
    // bit() fills each byte from its lowest bit up, so put writes header fields and extra bits in
    // the order a deflate reader consumes them.
    Bits& put(uint32_t value, int count) {  // least significant bit first
        for (int i = 0; i < count; ++i) bit((value >> i) & 1);
        return *this;
    }
    // The top bit goes first, so a decoder that shifts each new bit in at the bottom rebuilds the
    // same value. For example, code(0x91, 8) emits 1,0,0,1,0,0,0,1.
    Bits& code(uint32_t code, int len) {  // Huffman codes go most significant bit first
        for (int i = len - 1; i >= 0; --i) bit((code >> i) & 1);
        return *this;
    }
    // Fixed-code literal/length symbol.
    Bits& fixed(unsigned sym) {
        // Maps a symbol to its fixed code by range. 'a' (97) becomes 0x30 + 97 = 0x91 in 8 bits,
        // 256 becomes 0 in 7 bits, and 285 becomes 0xC0 + 5 in 8 bits. Symbols 286 and 287 also
        // get 8-bit codes, which the out-of-range cases rely on.
        if (sym < 144) return code(0x30 + sym, 8);
        if (sym < 256) return code(0x190 + sym - 144, 9);
        if (sym < 280) return code(sym - 256, 7);
        return code(0xC0 + sym - 280, 8);
    }
    Bits& bytes(const std::string& s) {
        while (n_ % 8) bit(0);
        out_ += s;
        return *this;
    }
    std::string done() const { return out_; }

private:
    // Opens a new zero byte whenever n_ reaches a byte boundary, then sets bit n_ % 8 of the last
    // byte. A zero bit needs only the new byte.
    void bit(int b) {
        if (n_ % 8 == 0) out_ += '\0';
        if (b) out_.back() = char(out_.back() | (1 << (n_ % 8)));
        ++n_;
    }
    std::string out_;
    std::size_t n_ = 0;
};

// Builds a stream from literal byte values, for stored blocks that are easier to write byte by
// byte. For example, a first byte of 1 sets the final flag with block type 0.
std::string raw(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

// A dynamic block header whose code-length code gives symbols `a` and `b`
// one bit each (`a` gets code 0), HLIT = 257 + hlit5, HDIST = 1.
Bits dynamicHeader(unsigned a, unsigned b, unsigned hlit5 = 0) {
    // kOrderPos[s] is the position at which code-length symbol s is sent, the inverse of the
    // reference decoder's kOrder. kOrder[3] is 0, so kOrderPos[0] is 3.
    static const unsigned kOrderPos[19] = {3, 17, 15, 13, 11, 9, 7, 5, 4, 6, 8, 10, 12, 14, 16, 18, 0, 1, 2};
    Bits w;
    // Writes final flag 1, block type 2, HLIT field hlit5, HDIST field 0 (one distance code), and
    // HCLEN field 15, so all 19 code-length lengths follow.
    w.put(1, 1).put(2, 2).put(hlit5, 5).put(0, 5).put(15, 4);
    for (unsigned i = 0; i < 19; ++i) {
        unsigned sym = 0;
        while (kOrderPos[sym] != i) ++sym;
        // a and b get length 1 and every other symbol gets 0, so the two form a complete one-bit
        // code with the smaller symbol taking code 0. Passing 99 for both leaves every length at
        // 0.
        w.put(sym == a || sym == b ? 1 : 0, 3);
    }
    return w;
}

// Output is compared on failure too, because inflate keeps whatever it produced before the fault.
struct Case {
    const char* what;
    std::string stream;
    bool ok;
    std::string message;
    std::string output;
};

TEST(InflateCases, EachOutcomeAndMessage) {
    // 'a' plus a copy of length 258 at distance 1 makes these 259 bytes.
    const std::string a259(259, 'a');
    // HLIT 257 with only 'A' coded (one bit, code 0), one distance code.
    Bits onlyA = dynamicHeader(0, 1);
    // Index 257 is index hlit, the first and only distance length. So 'A' alone has a literal
    // code, and the distance code has one bit.
    for (unsigned s = 0; s < 258; ++s) onlyA.code(s == 'A' || s == 257 ? 1 : 0, 1);
    // In the stored cases, 0xFD 0xFF is the complement of length 2 and 0xFE 0xFF the complement of
    // 1. Pairing 0xFC 0xFE with length 3 breaks the check. In "repeat first", code 1 selects
    // symbol 16 before any length exists.
    const std::vector<Case> cases = {
        {"empty input", "", false, "compressed data ended early", ""},
        {"reserved type", Bits().put(1, 1).put(3, 2).done(), false, "reserved block type", ""},
        {"stored len 0", raw({1, 0, 0, 0xFF, 0xFF}), true, "", ""},
        {"two stored blocks", raw({0, 2, 0, 0xFD, 0xFF, 'h', 'i', 1, 1, 0, 0xFE, 0xFF, '!'}), true, "", "hi!"},
        {"bytes after the final block", raw({1, 1, 0, 0xFE, 0xFF, 'x', 0xDE, 0xAD}), true, "", "x"},
        {"stored header short", raw({1, 3, 0, 0xFC}), false, "truncated stored block", ""},
        {"stored length check", raw({1, 3, 0, 0xFC, 0xFE, 'a', 'b', 'c'}), false, "stored block length check failed",
         ""},
        {"stored past the end", raw({1, 3, 0, 0xFC, 0xFF, 'a', 'b'}), false, "stored block runs past the end", ""},
        {"stored after a partial one", raw({0, 1, 0, 0xFE, 0xFF, 'a', 1, 3, 0}), false, "truncated stored block",
         "a"},
        {"fixed literals", Bits().put(1, 1).put(1, 2).fixed('a').fixed('b').fixed(256).done(), true, "", "ab"},
        {"distance 1 length 258",
         Bits().put(1, 1).put(1, 2).fixed('a').fixed(285).code(0, 5).fixed(256).done(), true, "", a259},
        {"fixed block with no codes", raw({3}), false, "bad literal or length code", ""},
        {"length symbol 286", Bits().put(1, 1).put(1, 2).fixed(286).put(0, 16).done(), false,
         "length code out of range", ""},
        {"length symbol 287", Bits().put(1, 1).put(1, 2).fixed('q').fixed(287).put(0, 16).done(), false,
         "length code out of range", "q"},
        {"distance symbol 30", Bits().put(1, 1).put(1, 2).fixed('a').fixed(257).code(30, 5).fixed(256).done(), false,
         "distance code out of range", "a"},
        {"distance symbol 31", Bits().put(1, 1).put(1, 2).fixed('a').fixed(257).code(31, 5).fixed(256).done(), false,
         "distance code out of range", "a"},
        {"reference before the start", Bits().put(1, 1).put(1, 2).fixed(257).code(0, 5).fixed(256).done(), false,
         "back-reference before the start of the output", ""},
        {"reference too far", Bits().put(1, 1).put(1, 2).fixed('a').fixed('b').fixed(257).code(2, 5).fixed(256).done(),
         false, "back-reference before the start of the output", "ab"},
        {"no code-length code", dynamicHeader(99, 99).put(0, 8).done(), false, "bad code length symbol", ""},
        {"code lengths cut short", dynamicHeader(0, 1).done(), false, "bad code length symbol", ""},
        {"repeat first", dynamicHeader(0, 16).code(1, 1).put(0, 8).done(), false, "repeat with nothing to repeat",
         ""},
        {"no literal code matches", Bits(onlyA).code(0, 1).code(1, 1).put(0, 16).done(), false,
         "bad literal or length code", "A"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        const bool ok = inflate(c.stream.data(), c.stream.size(), 0, out, err);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
        EXPECT_EQ(out, c.output) << c.what;
    }
}

TEST(InflateCases, DynamicBlockWithIncompleteCodes) {
    // HLIT 257 lengths: 'A' and 256 one bit; HDIST 1 length: one bit.
    auto header = [] {
        Bits w = dynamicHeader(0, 1);
        // 'A' and 256 each get one bit, so 'A' is code 0 and end-of-block is code 1. The following
        // one-bit length belongs to the single distance code.
        for (unsigned s = 0; s < 257; ++s) w.code(s == 'A' || s == 256 ? 1 : 0, 1);
        w.code(1, 1);
        return w;
    };
    std::string out, err;
    // Two 'A' codes and then end-of-block. The one-bit distance code is never used, and inflate
    // must accept it although it is incomplete.
    std::string s = header().code(0, 1).code(0, 1).code(1, 1).done();
    EXPECT_TRUE(inflate(s.data(), s.size(), 0, out, err)) << err;
    EXPECT_EQ(out, "AA");

    // HLIT 258 so that a length symbol exists; the distance code has only
    // code 0, so the pattern 1 matches nothing.
    Bits w = dynamicHeader(0, 1, 1);
    for (unsigned s = 0; s < 258; ++s) w.code(s == 'A' || s == 257 ? 1 : 0, 1);
    w.code(1, 1);
    // Emits 'A', then length symbol 257 (a copy of 3, no extra bits), then distance bit 1, which
    // the single-code distance table cannot match.
    s = w.code(0, 1).code(1, 1).code(1, 1).done();
    out.clear();
    EXPECT_FALSE(inflate(s.data(), s.size(), 0, out, err));
    EXPECT_EQ(err, "distance code out of range");
    EXPECT_EQ(out, "A");
}

// The third argument is only a hint. A one-byte stored block with a hint of SIZE_MAX / 2 must
// still decode, and the output must not reserve anywhere near that much.
TEST(InflateCases, HugeSizeHintIsNotReserved) {
    const std::string s = raw({1, 1, 0, 0xFE, 0xFF, 'z'});
    std::string out, err;
    ASSERT_TRUE(inflate(s.data(), s.size(), SIZE_MAX / 2, out, err)) << err;
    EXPECT_EQ(out, "z");
    EXPECT_LT(out.capacity(), std::size_t(1) << 20);
}

// ---------------------------------------------------------------------------
// Reference decoder: one bit at a time, codes compared length by length,
// bits past the end read as zeros with a sticky flag.

class Reference {
public:
    Reference(const std::string& in, std::size_t limit) : in_(in), limit_(limit) {}

    bool run(std::string& out, std::string& err) {
        for (;;) {
            const int last = bits(1), type = bits(2);
            // ranOut_ is sticky. Checking it here means a stream cut inside the three header bits
            // fails with this message, and stored() is only reached while pos_ lies within the
            // input.
            if (ranOut_) return fail(err, "compressed data ended early");
            bool ok = true;
            if (type == 0) ok = stored(out, err);
            else if (type == 1) ok = fixed(out, err);
            else if (type == 2) ok = dynamic(out, err);
            else return fail(err, "reserved block type");
            if (!ok) return false;
            if (last) return true;
        }
    }

private:
    // count[len] is how many symbols have that code length; symbol lists them ordered by length,
    // then by value.
    struct Huff {
        int count[16] = {};
        std::vector<int> symbol;
    };

    static bool fail(std::string& err, const char* m) {
        err = m;
        return false;
    }
    // Past the end it returns zero bits, still advances pos_ and sets ranOut_, so callers can read
    // a whole field and check once afterwards.
    int bit() {
        if (pos_ >= in_.size() * 8) {
            ranOut_ = true;
            ++pos_;
            return 0;
        }
        const int b = (static_cast<unsigned char>(in_[pos_ / 8]) >> (pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    int bits(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v |= bit() << i;
        return v;
    }
    static Huff build(const int* lengths, int n) {
        Huff h;
        for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
        // Length 0 marks an unused symbol, so its count is cleared before decode sees it.
        h.count[0] = 0;
        for (int len = 1; len <= 15; ++len)
            for (int s = 0; s < n; ++s)
                if (lengths[s] == len) h.symbol.push_back(s);
        return h;
    }
    // Reads one bit per length and tracks first (the first code of this length) and index (the
    // number of symbols with shorter codes). The symbol is found once code is below first +
    // count[len]. A code that matches no symbol up to length 15 returns -1.
    int decode(const Huff& h) {  // -1: no code matches
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= bit();
            const int count = h.count[len];
            // If 'A' and 256 are both one bit long, count[1] is 2. A bit of 1 gives 1 - 2 < 0,
            // which selects symbol[1], that is 256.
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }
    bool append(std::string& out, char c, std::string& err) {
        // Fails before writing the byte that would pass limit_, so the output holds exactly limit_
        // bytes. The differential test compares messages verbatim, so this text must be the one
        // inflate reports.
        if (out.size() >= limit_) return fail(err, "output passes its size limit");
        out += c;
        return true;
    }
    bool stored(std::string& out, std::string& err) {
        // Aligns to the next byte. Because run() checked ranOut_ first, at is never past the end
        // and the unsigned subtraction below cannot wrap.
        pos_ = (pos_ + 7) / 8 * 8;
        std::size_t at = pos_ / 8;
        if (in_.size() - at < 4) return fail(err, "truncated stored block");
        const unsigned len = static_cast<unsigned char>(in_[at]) | static_cast<unsigned char>(in_[at + 1]) << 8;
        const unsigned nlen = static_cast<unsigned char>(in_[at + 2]) | static_cast<unsigned char>(in_[at + 3]) << 8;
        if (nlen != (~len & 0xFFFF)) return fail(err, "stored block length check failed");
        at += 4;
        if (in_.size() - at < len) return fail(err, "stored block runs past the end");
        for (unsigned i = 0; i < len; ++i)
            if (!append(out, in_[at + i], err)) return false;
        pos_ = (at + len) * 8;
        return true;
    }
    bool fixed(std::string& out, std::string& err) {
        // l covers all 288 symbols, so 286 and 287 decode and are then rejected in codes(). d
        // builds only 30 symbols, so five-bit codes 30 and 31 match nothing and are reported as
        // distance code out of range.
        int l[288], d[30];
        for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        for (int& x : d) x = 5;
        return codes(build(l, 288), build(d, 30), out, err);
    }
    bool dynamic(std::string& out, std::string& err) {
        static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int hlit = bits(5) + 257, hdist = bits(5) + 1, hclen = bits(4) + 4;
        // 320 covers the largest HLIT plus HDIST, 288 + 32. The first 19 slots hold the
        // code-length code before being cleared.
        int lengths[320] = {};
        for (int i = 0; i < hclen; ++i) lengths[kOrder[i]] = bits(3);
        const Huff lencode = build(lengths, 19);
        int n = 0;
        std::fill(lengths, lengths + 320, 0);
        while (n < hlit + hdist) {
            int sym = decode(lencode);
            // Checking ranOut_ after decode also catches extra bits of a previous repeat that ran
            // past the end.
            if (sym < 0 || ranOut_) return fail(err, "bad code length symbol");
            // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18
            // writes 11 to 138. A repeat running past HLIT + HDIST is clipped by the loop below,
            // not rejected.
            int value = 0, rep = 1;
            if (sym < 16) {
                value = sym;
            } else if (sym == 16) {
                if (n == 0) return fail(err, "repeat with nothing to repeat");
                value = lengths[n - 1];
                rep = 3 + bits(2);
            } else if (sym == 17) {
                rep = 3 + bits(3);
            } else {
                rep = 11 + bits(7);
            }
            while (rep-- && n < hlit + hdist) lengths[n++] = value;
        }
        // Literal and distance lengths come from one run, so a repeat may cross from the last
        // literal lengths into the distance lengths.
        return codes(build(lengths, hlit), build(lengths + hlit, hdist), out, err);
    }
    // out spans every block so far, so a back-reference may reach into an earlier block.
    bool codes(const Huff& lit, const Huff& dist, std::string& out, std::string& err) {
        static const int kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const int kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                          33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            const int sym = decode(lit);
            if (sym < 0 || ranOut_) return fail(err, "bad literal or length code");
            if (sym < 256) {
                if (!append(out, char(sym), err)) return false;
                continue;
            }
            if (sym == 256) return true;
            if (sym > 285) return fail(err, "length code out of range");
            // The tables are indexed by symbol - 257. Symbol 285 gives base 258 with no extra
            // bits, and 257 gives 3.
            const int len = kLenBase[sym - 257] + bits(kLenExtra[sym - 257]);
            const int ds = decode(dist);
            if (ds < 0 || ds > 29) return fail(err, "distance code out of range");
            const std::size_t d = std::size_t(kDistBase[ds] + bits(kDistExtra[ds]));
            // d may equal out.size(), which reaches the first byte. After 'ab', fixed distance
            // code 2 means distance 3 and fails.
            if (d > out.size()) return fail(err, "back-reference before the start of the output");
            // Copies one byte at a time, so a distance shorter than the length repeats bytes just
            // written. Every byte passes the limit check.
            for (int i = 0; i < len; ++i)
                if (!append(out, out[out.size() - d], err)) return false;
        }
    }

    const std::string& in_;
    std::size_t pos_ = 0;
    bool ranOut_ = false;
    std::size_t limit_;
};

// Reference and inflate must agree on success, message and every output byte for damaged and
// random streams, including when a limit stops them.
TEST_F(ZlibStreams, AgreesWithBitByBitDecoderOnDamagedStreams) {
    ASSERT_EQ(ran_.code, 0) << ran_.err;
    std::vector<std::string> seeds;
    for (const char* name : {"byte", "text", "records", "mixed"})
        for (int level : {1, 6, 9})
            for (int strategy : {0, 2, 3, 4}) {
                std::string c = deflated(name, level, strategy, 9);
                // Keeping only the first 3000 bytes makes most seeds end before their final block,
                // so truncated endings are common.
                seeds.push_back(c.substr(0, std::min<std::size_t>(c.size(), 3000)));
            }
    std::mt19937 rng(12345);
    int failures = 0, outcomes[2] = {0, 0};
    for (int round = 0; round < 6000 && failures < 5; ++round) {
        std::string s = seeds[rng() % seeds.size()];
        // The four damage kinds take turns: 1 to 3 bit flips anywhere, one flip in the first 40
        // bytes, a cut at a random length (possibly empty), or random bytes.
        const int kind = round % 4;
        if (kind == 0 && !s.empty()) {
            for (int flips = 1 + rng() % 3; flips; --flips) s[rng() % s.size()] ^= char(1 << (rng() % 8));
        } else if (kind == 1 && !s.empty()) {
            s[rng() % std::min<std::size_t>(s.size(), 40)] ^= char(1 << (rng() % 8));  // in the code tables
        } else if (kind == 2) {
            s.resize(rng() % (s.size() + 1));
        } else {
            s = randomBytes(1 + rng() % 200, unsigned(round));
            // Bits 1 and 2 of the first byte hold the first block's type. Clearing them with ~6
            // and writing 1 or 2 leaves the final flag random.
            s[0] = char((s[0] & ~6) | ((1 + rng() % 2) << 1));  // fixed or dynamic
        }
        // Every seventh round also applies a limit below 5000, so the limit path is compared as
        // well.
        const std::size_t limit = round % 7 == 0 ? rng() % 5000 : SIZE_MAX;
        std::string want, wantErr, got, gotErr;
        const bool wantOk = Reference(s, limit).run(want, wantErr);
        const bool gotOk = inflate(s.data(), s.size(), 0, limit, got, gotErr);
        ++outcomes[wantOk];
        if (wantOk != gotOk || wantErr != gotErr || want != got) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": reference " << wantOk << " '" << wantErr << "' "
                          << want.size() << " bytes, inflate " << gotOk << " '" << gotErr << "' " << got.size()
                          << " bytes";
        }
    }
    // outcomes[0] counts reference failures and outcomes[1] successes. Both must occur often
    // enough for the agreement to cover errors as well as output.
    EXPECT_GT(outcomes[0], 1000);
    EXPECT_GT(outcomes[1], 100);
}

}  // namespace
