#include "base/bigbuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

TEST(ReserveForFill, EmptiesAndMakesRoomForTheWholeFill) {
    // Below and above the size where huge pages and mapping in one go start,
    // on a string that already held bytes (a reused buffer).
    for (const std::size_t n : {std::size_t(0), std::size_t(100), std::size_t(1) << 20, (std::size_t(5) << 20) + 3}) {
        std::string s = "left over from before";
        zemlo::reserveForFill(s, n);
        EXPECT_TRUE(s.empty()) << n;
        ASSERT_GE(s.capacity(), n);
        const char* where = s.data();
        for (std::size_t at = 0; at < n; at += 4096) s.append(std::min<std::size_t>(4096, n - at), char('a' + at % 26));
        EXPECT_EQ(s.data(), where) << "filling " << n << " bytes moved the buffer";
        ASSERT_EQ(s.size(), n);
        for (std::size_t at = 0; at < n; at += 4096) ASSERT_EQ(s[at], char('a' + at % 26)) << at;
    }
}

// Lists filled front to back while another thread maps their pages from the
// back: every byte written stays as written, the bytes that lists already
// held (a reused list) are not cleared, and the mapping may be stopped at any
// point, as when reading ends early.
TEST(FillAhead, FillingWhileMappingKeepsEveryByte) {
    constexpr std::size_t kBytes = std::size_t(24) << 20, kHeld = std::size_t(3) << 20;
    for (const std::size_t filled : {kBytes, kBytes / 3, std::size_t(0)}) {
        std::unique_ptr<uint32_t[]> a(new uint32_t[kBytes / 4]), b(new uint32_t[kBytes / 4]);
        for (std::size_t i = 0; i < kHeld / 4; ++i) b[kBytes / 4 - 1 - i] = uint32_t(i) ^ 0xa5a5a5a5u;
        {
            const zemlo::FillAhead ready({{a.get(), kBytes}, {b.get(), kBytes}, {nullptr, 100}});
            for (std::size_t i = 0; i < filled / 4; ++i) a[i] = b[i] = uint32_t(i * 2654435761u);
        }
        for (std::size_t i = 0; i < filled / 4; ++i) {
            ASSERT_EQ(a[i], uint32_t(i * 2654435761u)) << i;
            ASSERT_EQ(b[i], uint32_t(i * 2654435761u)) << i;
        }
        for (std::size_t i = 0; i < kHeld / 4 && filled < kBytes - kHeld; ++i)
            ASSERT_EQ(b[kBytes / 4 - 1 - i], uint32_t(i) ^ 0xa5a5a5a5u) << i;
    }
}

}  // namespace
