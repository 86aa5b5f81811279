// The key index against a standard unordered map through a long random run
// of setting, adding and removing keys, so that the table's probing, its
// growth and the shifting back of slots after a removal all meet runs of
// colliding slots; built from a list; and following entries as they are
// laid out again: erased ones closed up, new ones put in between, several
// at once, and keys erased and set again without answering for the old
// position. The keys' bytes: lengths across the widths of the length in
// front of them, keys that are the start of others, any byte in a key, and
// keys erased and set again until the bytes are cleared up many times. And
// the probing table underneath: slots taken out of runs that wrap around
// its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/hashslots.h"
#include "library/keyindex.h"

namespace zemlo {
namespace {

void expectSame(const KeyIndex& index, const std::unordered_map<std::string, std::size_t>& model) {
    ASSERT_EQ(index.size(), model.size());
    for (const auto& [key, pos] : model) EXPECT_EQ(index.position(key), pos) << key;
}

TEST(KeyIndex, AgreesWithAStandardMapThroughARandomRun) {
    std::mt19937 rnd(11);
    KeyIndex index;
    std::unordered_map<std::string, std::size_t> model;
    // Few distinct keys, so the same ones come and go many times; some are
    // longer than a word, some empty.
    auto someKey = [&] {
        const std::size_t n = rnd() % 700;
        return n == 0 ? std::string() : (n % 3 ? "key" : "a rather longer key, ") + std::to_string(n);
    };
    for (int step = 0; step < 20000; ++step) {
        const std::string key = someKey();
        const std::size_t pos = rnd() % 100000;
        switch (rnd() % 4) {
            case 0: index.set(key, pos); model[key] = pos; break;
            case 1: ASSERT_EQ(index.emplace(key, pos), model.emplace(key, pos).second); break;
            case 2: ASSERT_EQ(index.erase(key), model.erase(key)); break;
            default:
                ASSERT_EQ(index.count(key), model.count(key));
                ASSERT_EQ(index.position(key), model.count(key) ? model[key] : KeyIndex::npos);
                break;
        }
        if (step % 997 == 0) expectSame(index, model);
    }
    expectSame(index, model);

    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.position("key1"), KeyIndex::npos);
    index.set("key1", 4);
    EXPECT_EQ(index.position("key1"), 4u);
}

// Building from a list replaces what was there; a key listed twice keeps
// its last position, as a shelf with a key given twice finds the later
// entry, and moving the entries afterwards moves the keys with them.
TEST(KeyIndex, AssignedFromAListTheLastOfTwinsWins) {
    for (const std::size_t n : {0u, 1u, 5u, 17u, 3000u}) {
        SCOPED_TRACE(n);
        std::vector<std::string> keys;
        std::unordered_map<std::string, std::size_t> model;
        for (std::size_t i = 0; i < n; ++i) {
            keys.push_back("k" + std::to_string(i % 1000));
            model[keys.back()] = i;
        }
        KeyIndex index;
        index.set("stale", 9);
        index.assign(keys.size(), [&](std::size_t i) -> std::string_view { return keys[i]; });
        expectSame(index, model);
        if (n < 2) continue;
        // The first entry goes; every key placed moves up by one.
        if (model[keys[0]] == 0) {
            index.erase(keys[0]);
            model.erase(keys[0]);
        }
        index.move(0, n, n - 1, {0}, {});
        for (auto& [key, pos] : model) --pos;
        expectSame(index, model);
    }
}

TEST(KeyIndex, ReservedRoomHoldsManyKeys) {
    KeyIndex index;
    index.reserve(50000);
    for (std::size_t i = 0; i < 50000; ++i) index.emplace("k" + std::to_string(i), i);
    ASSERT_EQ(index.size(), 50000u);
    for (std::size_t i = 0; i < 50000; i += 7) EXPECT_EQ(index.position("k" + std::to_string(i)), i);
    EXPECT_EQ(index.count("k50000"), 0u);
}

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

// Keys whose lengths sit either side of where their stored length takes
// another byte, keys that are the start of other keys, and keys holding
// zero bytes and bytes with the high bit set, which a length read wrongly
// or a compare that stops at a zero byte would mix up.
TEST(KeyIndex, KeysOfAnyLengthAndByte) {
    std::vector<std::string> keys = {"", std::string(1, '\0'), std::string(2, '\0'), "a", "ab", "abc"};
    for (const std::size_t n : {15u, 16u, 127u, 128u, 129u, 300u, 16383u, 16384u, 70000u}) {
        keys.push_back(std::string(n, 'x'));
        keys.push_back(std::string(n - 1, 'x') + '\x80');
        keys.push_back(std::string(n - 1, '\xff') + '\0');
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        KeyIndex index;
        std::unordered_map<std::string, std::size_t> model;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ASSERT_TRUE(index.emplace(keys[i], i * 3));
            model[keys[i]] = i * 3;
        }
        expectSame(index, model);
        EXPECT_EQ(index.count("abcd"), 0u);
        EXPECT_EQ(index.count(std::string(3, '\0')), 0u);
        EXPECT_EQ(index.count(std::string(130, 'x')), 0u);
        // Every other key goes, the rest move, and the gone come back at
        // new places.
        for (std::size_t i = round; i < keys.size(); i += 2) {
            ASSERT_EQ(index.erase(keys[i]), 1u);
            model.erase(keys[i]);
        }
        expectSame(index, model);
        for (std::size_t i = round; i < keys.size(); i += 2) {
            index.set(keys[i], 1000 + i);
            model[keys[i]] = 1000 + i;
        }
        expectSame(index, model);
    }
}

// A few keys stay put while others are erased and set again, thousands of
// times over, so the erased keys' bytes are cleared away again and again,
// with keys long and short and the table growing and shrinking its use.
// The keys that stay and the ones that came back answer throughout, and
// moving the entries afterwards still moves every key.
TEST(KeyIndex, KeysErasedAndSetAgainManyTimes) {
    std::mt19937 rnd(5);
    KeyIndex index;
    std::unordered_map<std::string, std::size_t> model;
    std::vector<std::string> steady;
    for (std::size_t i = 0; i < 40; ++i) {
        steady.push_back("steady key number " + std::to_string(i) + std::string(i, '#'));
        index.set(steady.back(), i);
        model[steady.back()] = i;
    }
    std::vector<std::string> churn;
    for (int step = 0; step < 30000; ++step) {
        if (churn.size() < 200 && (churn.empty() || rnd() % 3)) {
            const std::size_t r = rnd();
            churn.push_back("churn" + std::to_string(r % 5000) + std::string(r % 40, 'z'));
            const std::size_t pos = 40 + step;
            index.set(churn.back(), pos);
            model[churn.back()] = pos;
        } else {
            const std::size_t at = rnd() % churn.size();
            ASSERT_EQ(index.erase(churn[at]), model.erase(churn[at]));
            churn.erase(churn.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (step % 1009 == 0) expectSame(index, model);
    }
    expectSame(index, model);

    // Lay the keys out at 0..n-1 and take the first away: each moves up.
    std::vector<std::string> byPos;
    for (const auto& [key, pos] : model) byPos.push_back(key);
    KeyIndex laid;
    laid.assign(byPos.size(), [&](std::size_t i) -> std::string_view { return byPos[i]; });
    for (std::size_t round = 0; round < 3 * byPos.size(); ++round) {
        laid.erase(byPos[round % byPos.size()]);
        laid.set(byPos[round % byPos.size()], round % byPos.size());
    }
    laid.erase(byPos[0]);
    laid.move(0, byPos.size(), byPos.size() - 1, {0}, {});
    ASSERT_EQ(laid.size(), byPos.size() - 1);
    for (std::size_t i = 1; i < byPos.size(); ++i) EXPECT_EQ(laid.position(byPos[i]), i - 1) << byPos[i];
}

// The probing table on its own with slots that are their own hash, so runs
// can be laid out on purpose: runs wrapping around the end of the table,
// slots whose home is before, at or after the hole a removal leaves.
// After every removal each slot left is found again and no probe for one
// removed finds it.
struct PlainSlot {
    static bool empty(uint64_t s) { return s == 0; }
    static constexpr std::size_t kLoadEighths = 7;
};

TEST(HashSlots, RemovingFromRunsThatWrapAround) {
    // Hashes as home slot (of 16) plus 16 times a tag, so slots sharing a
    // home differ; none is 0, which is an empty slot.
    const std::vector<std::vector<uint64_t>> layouts = {
        {14, 15, 30, 31, 46, 1, 17, 32, 2},  // a run from 14 across the end to 4
        {15, 31, 47, 63, 79, 2, 3},         // one home, past the end, then others
        {13, 13 + 16, 14, 32, 32 + 16, 1},
        {5, 6, 7, 21, 8, 22, 9},            // no wrapping: a plain run
    };
    for (const auto& layout : layouts) {
        for (std::size_t order = 0; order < layout.size(); ++order) {
            SCOPED_TRACE(::testing::Message() << layout[0] << " removing from " << order);
            HashSlots<uint64_t, PlainSlot> slots;
            slots.rebuild(layout.size(), [&](const auto& put) {
                for (uint64_t h : layout) put(h, h);
            });
            ASSERT_EQ(slots.size(), 16u);
            std::set<uint64_t> left(layout.begin(), layout.end());
            // Remove in turn starting at `order`, checking all after each.
            for (std::size_t k = 0; k < layout.size(); ++k) {
                const uint64_t gone = layout[(order + k) % layout.size()];
                const std::size_t at = slots.probe(gone, [&](uint64_t s) { return s == gone; });
                ASSERT_FALSE(slots.empty(at));
                slots.remove(at, [](uint64_t s) { return s; });
                left.erase(gone);
                for (uint64_t h : layout) {
                    const std::size_t found = slots.probe(h, [&](uint64_t s) { return s == h; });
                    EXPECT_EQ(!slots.empty(found), left.count(h) == 1) << h;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zemlo
