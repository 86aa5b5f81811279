#include "base/bigbuffer.h"

#include <gtest/gtest.h>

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

}  // namespace
