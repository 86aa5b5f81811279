// The key index follows entries as they are laid out again: erased ones
// closed up, new ones put in between, several at once, and keys erased and
// set again reuse their numbers without answering for the old position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/keyindex.h"

namespace zemlo {
namespace {

// Lays `keys` out again as KeyIndex::move describes it, the slow way.
std::vector<std::string> relaid(const std::vector<std::string>& keys, const std::vector<std::size_t>& gone,
                                const std::vector<std::size_t>& came, std::size_t newCount) {
    std::vector<std::string> stayed;
    for (std::size_t i = 0, g = 0; i < keys.size(); ++i) {
        if (g < gone.size() && gone[g] == i) {
            ++g;
            continue;
        }
        stayed.push_back(keys[i]);
    }
    std::vector<std::string> out(newCount);
    for (std::size_t pos = 0, s = 0, c = 0; pos < newCount; ++pos) {
        if (c < came.size() && came[c] == pos) out[pos] = "new" + std::to_string(c++);
        else out[pos] = stayed[s++];
    }
    return out;
}

TEST(KeyIndex, FollowsEntriesErasedAndPutInBetween) {
    struct Case {
        const char* what;
        std::size_t count;
        std::vector<std::size_t> gone;
        std::vector<std::size_t> came;
    };
    const Case cases[] = {
        {"one erased near the front", 8, {1}, {}},
        {"several erased, the last among them", 8, {0, 3, 4, 7}, {}},
        {"one put in near the front", 8, {}, {2}},
        {"put in at both ends", 8, {}, {0, 9}},
        {"erased and put in at once", 8, {1, 2, 6}, {0, 4}},
        {"all erased", 4, {0, 1, 2, 3}, {}},
        {"into an empty list", 0, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> keys;
        KeyIndex index;
        for (std::size_t i = 0; i < c.count; ++i) {
            keys.push_back("k" + std::to_string(i));
            index.set(keys.back(), i);
        }
        const std::size_t newCount = c.count - c.gone.size() + c.came.size();
        std::size_t first = std::min(c.count, newCount);
        if (!c.gone.empty()) first = std::min(first, c.gone.front());
        if (!c.came.empty()) first = std::min(first, c.came.front());
        for (std::size_t pos : c.gone) index.erase(keys[pos]);
        index.move(first, c.count, newCount, c.gone, c.came);
        const std::vector<std::string> now = relaid(keys, c.gone, c.came, newCount);
        for (std::size_t pos = 0; pos < now.size(); ++pos)
            if (now[pos].starts_with("new")) index.set(now[pos], pos);

        EXPECT_EQ(index.size(), newCount);
        for (std::size_t pos = 0; pos < now.size(); ++pos) EXPECT_EQ(index.position(now[pos]), pos) << now[pos];
        for (std::size_t pos : c.gone) EXPECT_EQ(index.position(keys[pos]), KeyIndex::npos) << keys[pos];
    }
}

TEST(KeyIndex, KeysErasedAndSetAgainKeepNoOldPlace) {
    KeyIndex index;
    index.set("a", 0);
    index.set("b", 1);
    index.set("c", 2);
    EXPECT_FALSE(index.emplace("b", 7));
    EXPECT_EQ(index.position("b"), 1u);

    // "b" is renamed "d" at its place; "a" goes and a new "e" takes its
    // number at the end.
    index.erase("b");
    index.set("d", 1);
    index.erase("a");
    index.set("e", 3);
    EXPECT_EQ(index.position("b"), KeyIndex::npos);
    EXPECT_EQ(index.count("a"), 0u);

    // Moving the entries up over the gap at 0 moves exactly the keys placed.
    index.move(0, 4, 3, {0}, {});
    EXPECT_EQ(index.position("d"), 0u);
    EXPECT_EQ(index.position("c"), 1u);
    EXPECT_EQ(index.position("e"), 2u);

    // A key set again elsewhere leaves its old position to nobody.
    index.set("c", 5);
    index.move(0, 6, 5, {1}, {});
    EXPECT_EQ(index.position("d"), 0u);
    EXPECT_EQ(index.position("e"), 1u);
    EXPECT_EQ(index.position("c"), 4u);
    EXPECT_EQ(index.size(), 3u);
}

}  // namespace
}  // namespace zemlo
