// The key index against a standard unordered map: a long random run of
// adding, overwriting and removing keys (by key and by iterator), checked
// after every operation, so that the table's probing, its growth and the
// shifting back of slots after a removal all meet runs of colliding slots.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/keyindex.h"

namespace zemlo {
namespace {

void expectSame(const KeyIndex& index, const std::unordered_map<std::string, std::size_t>& model) {
    ASSERT_EQ(index.size(), model.size());
    std::size_t walked = 0;
    for (const auto& [key, pos] : index) {
        const auto it = model.find(key);
        ASSERT_NE(it, model.end()) << key;
        EXPECT_EQ(pos, it->second) << key;
        ++walked;
    }
    EXPECT_EQ(walked, model.size());
    for (const auto& [key, pos] : model) {
        const auto it = index.find(key);
        ASSERT_NE(it, index.end()) << key;
        EXPECT_EQ(it->first, key);
        EXPECT_EQ(it->second, pos);
    }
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
        switch (rnd() % 5) {
            case 0: index[key] = pos; model[key] = pos; break;
            case 1: {
                const auto [it, added] = index.emplace(key, pos);
                const auto [mit, madded] = model.emplace(key, pos);
                ASSERT_EQ(added, madded);
                ASSERT_EQ(it->second, mit->second);
                break;
            }
            case 2: ASSERT_EQ(index.erase(key), model.erase(key)); break;
            case 3: {
                const auto it = index.find(key);
                ASSERT_EQ(it != index.end(), model.count(key) == 1);
                if (it != index.end()) index.erase(it);
                model.erase(key);
                break;
            }
            default: ASSERT_EQ(index.count(key), model.count(key)); break;
        }
        if (step % 997 == 0) expectSame(index, model);
    }
    expectSame(index, model);

    // A walk may move every position, as erasing entries from a shelf does.
    for (auto& [key, pos] : index) pos += 1;
    for (auto& [key, pos] : model) pos += 1;
    expectSame(index, model);

    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find("key1"), index.end());
    index["key1"] = 4;
    EXPECT_EQ(index.find("key1")->second, 4u);
}

// Building from a list replaces what was there; a key listed twice keeps
// its last position, as a shelf with a key given twice finds the later entry.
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
        index["stale"] = 9;
        index.assign(keys.size(), [&](std::size_t i) -> std::string_view { return keys[i]; });
        expectSame(index, model);
    }
}

TEST(KeyIndex, ReservedRoomHoldsManyKeys) {
    KeyIndex index;
    index.reserve(50000);
    for (std::size_t i = 0; i < 50000; ++i) index.emplace("k" + std::to_string(i), i);
    ASSERT_EQ(index.size(), 50000u);
    for (std::size_t i = 0; i < 50000; i += 7) EXPECT_EQ(index.find("k" + std::to_string(i))->second, i);
    EXPECT_EQ(index.count("k50000"), 0u);
}

}  // namespace
}  // namespace zemlo
