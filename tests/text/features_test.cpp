// Reading OpenType feature lists from the settings' feature text.
#include <gtest/gtest.h>

#include "text/features.h"

using namespace zemlo;

namespace {

// Turns a feature back into HarfBuzz's own text form, so cases compare as strings; e.g. "kern=0"
// reads back as "-kern", and a global feature with value 1 prints as its bare tag.
std::string describe(const hb_feature_t& f) {
    char buf[128];
    hb_feature_to_string(const_cast<hb_feature_t*>(&f), buf, sizeof buf);
    return buf;
}

// Results keep their input order, so a skipped piece shows up as a missing entry rather than a
// gap.
std::vector<std::string> parsed(std::string_view text) {
    std::vector<std::string> out;
    for (const hb_feature_t& f : parseFeatures(text))
        out.push_back(describe(f));
    return out;
}

}  // namespace

TEST(Features, SeparatorsTrimmingAndSyntax) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V want;
    } cases[] = {
        {"calt,liga,kern,tnum", V{"calt", "liga", "kern", "tnum"}},
        {"kern, -liga;tnum", V{"kern", "-liga", "tnum"}},
        {",,, ;;", V{}},
        {"", V{}},
        {"\tkern\t,liga", V{"kern", "liga"}},
        {"kern=0 +smcp liga[1:3]", V{"-kern", "smcp", "liga[1:3]"}},
        {"ss01=2", V{"ss01=2"}},
        // Pieces HarfBuzz cannot read are skipped, the rest kept.
        {"kern,=,[x,liga", V{"kern", "liga"}},
        // Cut at spaces first: a lone "=" is a bad piece.
        {"kern = liga", V{"kern", "liga"}},
    };
    // Each failure prints its input in quotes, so the failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.want) << '"' << c.text << '"';
}

TEST(Features, ValuesAndRangesAreKept) {
    // Separators may be mixed here: "-liga" gives value 0 over the whole line, "aalt=3" keeps its
    // value, and "[2:5]" sets start 2 and end 5.
    const std::vector<hb_feature_t> f = parseFeatures("-liga;aalt=3;kern[2:5]");
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].tag, HB_TAG('l', 'i', 'g', 'a'));
    EXPECT_EQ(f[0].value, 0u);
    EXPECT_EQ(f[0].start, HB_FEATURE_GLOBAL_START);
    EXPECT_EQ(f[0].end, HB_FEATURE_GLOBAL_END);
    EXPECT_EQ(f[1].value, 3u);
    EXPECT_EQ(f[2].start, 2u);
    EXPECT_EQ(f[2].end, 5u);
}
