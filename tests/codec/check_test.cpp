// Members checked against the CRC-32 and sizes their archive records: an
// archive made by Python's zipfile, damaged one way at a time (a flipped bit
// in a stored or a deflated member, a wrong CRC, sizes that lie), read whole
// and checked in pieces; and the decoder that hands its output on in pieces.
#include "codec/zip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

namespace zip = zemlo::zip;
using testutil::TempDir;

uint64_t get(const std::string& s, std::size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
    return v;
}

void put32(std::string& s, std::size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Where one member's central record and data lie in a small (classic) archive.
struct Place {
    std::size_t central = 0, data = 0, packed = 0;
};

Place find(const std::string& zipFile, const std::string& name) {
    const std::size_t end = zipFile.rfind(std::string("PK\x05\x06", 4));
    std::size_t at = get(zipFile, end + 16, 4);
    for (uint64_t i = 0, n = get(zipFile, end + 10, 2); i < n; ++i) {
        const std::size_t nameLen = get(zipFile, at + 28, 2);
        if (zipFile.compare(at + 46, nameLen, name) == 0) {
            const std::size_t local = get(zipFile, at + 42, 4);
            return {at, local + 30 + get(zipFile, local + 26, 2) + get(zipFile, local + 28, 2),
                    std::size_t(get(zipFile, at + 20, 4))};
        }
        at += 46 + nameLen + get(zipFile, at + 30, 2) + get(zipFile, at + 32, 2);
    }
    ADD_FAILURE() << "no member " << name;
    return {};
}

class Damage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const char* const script = R"(
import sys, zipfile, random
r = random.Random(7)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('shelf', b'zemlo cite 1\n\nentry a\n  @type misc\n')
    z.writestr('docs/s.pdf', bytes(r.getrandbits(8) for _ in range(100000)))
    z.writestr('docs/d.pdf', b''.join(b'line %d of a paper\n' % i for i in range(30000)),
               compress_type=zipfile.ZIP_DEFLATED)
)";
        ran_ = testutil::run({"python3", "-c", script, *dir_ / "good.zip"});
        good_ = testutil::readFile(*dir_ / "good.zip");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
    static testutil::RunResult ran_;
    static std::string good_;
};
TempDir* Damage::dir_ = nullptr;
testutil::RunResult Damage::ran_;
std::string Damage::good_;

// Each damage, what reading the archive whole says (an error naming the
// member, or the members found bad), and which members checking in pieces
// finds bad.
TEST_F(Damage, EachDamageIsFoundAndNamed) {
    ASSERT_EQ(ran_.code, 0) << ran_.err;
    using Patch = std::function<void(std::string&)>;
    const auto flip = [](const std::string& name, std::size_t into) {
        return [=](std::string& f) { f[find(f, name).data + into] ^= 0x10; };
    };
    const auto declare = [](const std::string& name, int64_t by) {
        return [=](std::string& f) {
            const Place p = find(f, name);
            put32(f, p.central + 24, get(f, p.central + 24, 4) + by);
        };
    };
    struct Case {
        const char* what;
        Patch patch;
        std::string readError;           // empty: the read succeeds
        std::vector<std::string> bad;    // as read whole (when it succeeds), and as checked in pieces
        bool deflatedDataFlip = false;   // a read may fail on it or find it bad
    };
    const std::vector<Case> cases = {
        {"intact", [](std::string&) {}, "", {}},
        {"a bit of the shelf text", flip("shelf", 20), "", {"shelf"}},
        {"a bit of a stored paper", flip("docs/s.pdf", 50000), "", {"docs/s.pdf"}},
        {"a bit of a deflated paper", flip("docs/d.pdf", 100), "", {"docs/d.pdf"}, true},
        {"the CRC of a deflated paper",
         [](std::string& f) { f[find(f, "docs/d.pdf").central + 16] ^= 1; }, "", {"docs/d.pdf"}},
        {"a deflated paper declared a byte longer", declare("docs/d.pdf", 1),
         "docs/d.pdf: unpacks to fewer bytes than its declared size", {"docs/d.pdf"}},
        {"a deflated paper declared a byte shorter", declare("docs/d.pdf", -1),
         "docs/d.pdf: inflates past its declared size", {"docs/d.pdf"}},
        {"a deflated paper declared 300 MB", declare("docs/d.pdf", 300 << 20),
         "docs/d.pdf: unpacks to more than 256 MB, too much to hold in memory", {"docs/d.pdf"}},
        {"a stored paper whose two sizes differ", declare("docs/s.pdf", 1), "docs/s.pdf: its two sizes differ",
         {"docs/s.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = good_;
        c.patch(file);
        const std::string path = *dir_ / "damaged.zip";
        testutil::writeFile(path, file);

        std::vector<zip::Entry> members;
        std::string err;
        const bool read = zip::read(path, members, err);
        if (c.deflatedDataFlip && !read) {
            EXPECT_TRUE(err.starts_with("docs/d.pdf: ")) << err;
        } else if (!c.readError.empty()) {
            EXPECT_FALSE(read);
            EXPECT_EQ(err, c.readError);
        } else {
            ASSERT_TRUE(read) << err;
            ASSERT_EQ(members.size(), 3u);
            std::vector<std::string> bad;
            for (const zip::Entry& m : members) {
                EXPECT_TRUE(m.held);
                EXPECT_NE(m.check, zip::Check::unchecked) << m.name << ": read whole, so checked";
                if (m.check == zip::Check::bad) bad.push_back(m.name);
            }
            EXPECT_EQ(bad, c.bad);
        }

        members.clear();
        ASSERT_TRUE(zip::checkAll(path, members, err)) << err;
        ASSERT_EQ(members.size(), 3u);
        std::vector<std::string> bad;
        for (const zip::Entry& m : members) {
            EXPECT_FALSE(m.held);
            EXPECT_TRUE(m.data.empty() && m.view.empty());
            if (m.check != zip::Check::good) bad.push_back(m.name);
        }
        EXPECT_EQ(bad, c.bad);
    }
}

// A mapped read leaves stored members unchecked in place (reading them
// would cost what mapping saves) and records their CRC-32; `matches` checks
// them once, and the answer stays.
TEST_F(Damage, MappedMembersAreCheckedWhenAsked) {
    ASSERT_EQ(ran_.code, 0) << ran_.err;
    std::string file = good_;
    file[find(file, "docs/s.pdf").data + 7] ^= 1;
    const std::string path = *dir_ / "mapped.zip";
    testutil::writeFile(path, file);
    std::vector<zip::Entry> members;
    std::shared_ptr<const zemlo::MappedFile> mapping;
    std::string err;
    ASSERT_TRUE(zip::readMapped(path, members, mapping, err)) << err;
    std::map<std::string, bool> matched;
    for (const zip::Entry& m : members) {
        ASSERT_TRUE(m.held);
        if (m.name != "docs/d.pdf") {
            EXPECT_EQ(m.check, zip::Check::unchecked) << m.name;
        }
        zip::RecordedCrc recorded(m.crc, m.check);
        matched[m.name] = zip::matches(recorded, m.bytes());
        EXPECT_EQ(recorded.check.load(), matched[m.name] ? zip::Check::good : zip::Check::bad);
    }
    EXPECT_EQ(matched, (std::map<std::string, bool>{{"docs/d.pdf", true}, {"docs/s.pdf", false}, {"shelf", true}}));

    // Members left out are listed by name, size and CRC-32 only.
    members.clear();
    const zip::ReadOptions onlyText{[](std::string_view name) { return name == "shelf"; }};
    ASSERT_TRUE(zip::readMapped(path, members, mapping, err, onlyText)) << err;
    ASSERT_EQ(members.size(), 3u);
    EXPECT_TRUE(members[0].held);
    EXPECT_FALSE(members[1].held || members[2].held);
    EXPECT_EQ(members[1].size, 100000u);
    EXPECT_TRUE(members[1].bytes().empty() && members[2].bytes().empty());
}

// Streaming decode: the pieces, put together, are the whole output; no piece
// is larger than the buffer; the limit holds as for the held decode; and a
// stream that does not decode fails the same way.
TEST(InflateStreaming, PiecesMakeTheWholeOutput) {
    TempDir dir;
    const char* const script = R"(
import sys, zlib, random
r = random.Random(3)
words = [bytes(r.getrandbits(8) % 26 + 97 for _ in range(r.randrange(2, 9))) for _ in range(500)]
data = b' '.join(r.choice(words) for _ in range(1500000))
open(sys.argv[1], 'wb').write(data)
c = zlib.compressobj(6, zlib.DEFLATED, -15)
open(sys.argv[2], 'wb').write(c.compress(data) + c.flush())
)";
    const testutil::RunResult py = testutil::run({"python3", "-c", script, dir / "plain", dir / "packed"});
    ASSERT_EQ(py.code, 0) << py.err;
    const std::string plain = testutil::readFile(dir / "plain"), packed = testutil::readFile(dir / "packed");
    ASSERT_GT(plain.size(), std::size_t(6) << 20);

    for (const std::size_t limit : {SIZE_MAX, plain.size(), plain.size() - 1, std::size_t(3) << 20, std::size_t(0)}) {
        std::string got, err;
        std::size_t largest = 0, pieces = 0;
        const bool ok = zip::inflate(packed.data(), packed.size(), limit, [&](std::string_view piece) {
            got.append(piece);
            largest = std::max(largest, piece.size());
            ++pieces;
        }, err);
        const bool whole = limit >= plain.size();
        EXPECT_EQ(ok, whole) << limit;
        if (!whole) {
            EXPECT_EQ(err, zip::kPastLimit) << limit;
        }
        EXPECT_EQ(got.size(), std::min(limit, plain.size())) << limit;
        EXPECT_TRUE(got == plain.substr(0, got.size())) << limit;
        EXPECT_LE(largest, std::size_t(1) << 20) << limit;
        if (limit > (std::size_t(2) << 20)) {
            EXPECT_GE(pieces, 3u) << limit;
        }
    }
    std::string err;
    std::size_t got = 0;
    EXPECT_FALSE(zip::inflate(packed.data(), packed.size() - 1, SIZE_MAX,
                              [&](std::string_view piece) { got += piece.size(); }, err));
    EXPECT_FALSE(err.empty());
}

}  // namespace
