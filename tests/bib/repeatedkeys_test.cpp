// Keys that one BibTeX text gives more than one entry: named with the lines
// the entries begin on, every entry still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bib/reader.h"

namespace {

using zemlo::Entry;

// Each case is parsed twice, once with the overload that also fills repeated and once without it.
// The two entry counts must match, so reporting a repeated key never drops or merges an entry at
// parse time.
TEST(RepeatedKeys, NamedWithTheirLines) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> repeated;
    };
    std::string many;
    for (int i = 1; i <= 12; ++i) many += "@misc{m, n=" + std::to_string(i) + "}\n";
    const Case cases[] = {
        {"none", "@misc{a}\n@misc{b}\n@misc{A}\n", {}},
        {"twice", "% x\n\n@article{x, title={A}}\n@misc{y}\n\n@book{x,\n}\n", {"key x appears twice (lines 3 and 6)"}},
        {"three times, and two keys in order of their first entry",
         "@misc{b}@misc{a}\n@misc{b}\n@misc{a}\n@misc{b}\n",
         {"key b appears 3 times (lines 1, 2 and 4)", "key a appears twice (lines 1 and 3)"}},
        {"a key inside a comment is no entry", "@misc{c}\n@comment{@misc{c}}\n@misc{d}\n", {}},
        {"empty keys are left to merging", "@misc{, t=1}\n@misc{, t=2}\n", {}},
        {"many entries: the first ten lines listed", many,
         {"key m appears 12 times (lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more)"}},
    };
    for (const Case& c : cases) {
        std::vector<Entry> entries;
        std::vector<std::string> warnings, repeated;
        std::string error;
        // The parse must succeed in every case: a repeated key only adds a message to repeated.
        ASSERT_TRUE(zemlo::bib::parse(c.text, entries, warnings, repeated, error)) << c.what;
        EXPECT_EQ(repeated, c.repeated) << c.what;
        // Every entry is read and handed on; merging decides what they become.
        std::vector<Entry> plain;
        ASSERT_TRUE(zemlo::bib::parse(c.text, plain, warnings, error));
        EXPECT_EQ(entries.size(), plain.size()) << c.what;
    }
}

// The same vectors are reused across three parses, so entries accumulates to 1 + 2 + 2 = 5. The x
// of the first text and the x of the second are not reported as a repeat, and the y of the second
// text does not pair with the ys of the third.
TEST(RepeatedKeys, OnlyEntriesOfThisTextCount) {
    std::vector<Entry> entries;
    std::vector<std::string> warnings, repeated;
    std::string error;
    ASSERT_TRUE(zemlo::bib::parse("@misc{x}\n", entries, warnings, repeated, error));
    ASSERT_TRUE(zemlo::bib::parse("\n@misc{x}\n@misc{y}\n", entries, warnings, repeated, error));
    EXPECT_TRUE(repeated.empty());
    ASSERT_TRUE(zemlo::bib::parse("@misc{y}@misc{y}", entries, warnings, repeated, error));
    EXPECT_EQ(repeated, std::vector<std::string>{"key y appears twice (lines 1 and 1)"});
    EXPECT_EQ(entries.size(), 5u);
}

}  // namespace
