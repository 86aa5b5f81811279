// Text in scripts the chosen face lacks: fallback faces from fontconfig,
// right-to-left runs in visual order, colour emoji, and characters no font
// has. Drawn through a software renderer and checked pixel by pixel.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/testutil.h"
#include "text/softtarget.h"
#include "text/textengine.h"

using namespace zemlo;
using texttest::kSerif;

namespace {

const std::string kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
const std::string kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

class Fallback : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& f : {kSerif, kCjk, kArabic})
            if (!testutil::fileExists(f)) GTEST_SKIP() << f << " not installed";
        std::string err;
        ASSERT_TRUE(engine.init(target.renderer(), err)) << err;
        ASSERT_TRUE(engine.loadFace(FaceSlot::Body, kSerif, 24, 400, err)) << err;
    }
    // A fingerprint of the pixels between two x positions on the line.
    std::string cell(int from, int to, int baseline) const {
        std::string print;
        for (int x = from; x < to; ++x)
            for (int y = baseline - 24; y < baseline + 8; ++y) print += char(target.redAt(x, y) > 100 ? '#' : '.');
        return print;
    }

    texttest::SoftTarget target{800, 100};
    TextEngine engine;
};

}  // namespace

TEST_F(Fallback, CjkTitleIsDrawnWithItsOwnGlyphs) {
    const std::string title = "深度学习的研究";  // seven different characters
    const ShapedLine& line = engine.shape(FaceSlot::Body, title);
    ASSERT_EQ(line.glyphs.size(), 7u);
    std::set<uint32_t> ids;
    for (const ShapedGlyph& g : line.glyphs) {
        EXPECT_NE(g.face, 0) << "DejaVu Serif has no Han characters";
        EXPECT_NE(g.id, 0u);
        ids.insert(g.id);
    }
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(engine.fallbackFaces(FaceSlot::Body), 1u);

    const ShapedLine copy = line;
    target.drawLine(engine, FaceSlot::Body, title, 10, 60);
    std::set<std::string> cells;
    for (size_t i = 0; i < 7; ++i) {
        const std::string c = cell(10 + int(copy.penX[i]), 10 + int(copy.penX[i + 1]), 60);
        EXPECT_NE(c.find('#'), std::string::npos) << "glyph " << i << " has ink";
        cells.insert(c);
    }
    EXPECT_EQ(cells.size(), 7u) << "not the same box repeated";
}

TEST_F(Fallback, ArabicReadsRightToLeftInsideLatin) {
    const std::string word = "كتاب";  // kaf, teh, alef, beh: 2 bytes each
    const std::string text = "abc " + word + " def";
    const ShapedLine& line = engine.shape(FaceSlot::Body, text);
    ASSERT_GE(line.glyphs.size(), 11u);
    // Latin first in logical order, then the Arabic glyphs with their
    // clusters falling, then the Latin again.
    EXPECT_EQ(line.glyphs[0].cluster, 0u);
    EXPECT_EQ(line.glyphs[1].cluster, 1u);
    EXPECT_EQ(line.glyphs.back().cluster, uint32_t(text.size() - 1));
    size_t kaf = 0, beh = 0;
    for (size_t i = 0; i < line.glyphs.size(); ++i) {
        if (line.glyphs[i].cluster == 4) kaf = i;
        if (line.glyphs[i].cluster == 10) beh = i;
    }
    EXPECT_GT(kaf, beh) << "the first letter is drawn to the right of the last";
    EXPECT_NE(line.glyphs[kaf].face, 0);

    // On screen: the word alone has ink at its right end, where the kaf is.
    const ShapedLine alone = engine.shape(FaceSlot::Body, word);
    ASSERT_FALSE(alone.glyphs.empty());
    EXPECT_EQ(alone.glyphs.back().cluster, 0u);
    const float kafLeft = alone.penX[alone.glyphs.size() - 1];
    target.drawLine(engine, FaceSlot::Body, word, 10, 60);
    EXPECT_NE(cell(10 + int(kafLeft), 10 + int(alone.width()), 60).find('#'), std::string::npos);
}

TEST_F(Fallback, LatinTextLoadsNoFallback) {
    engine.shape(FaceSlot::Body, "Lind, Mia and Holm, Per: a study of fjords (2020)");
    engine.shape(FaceSlot::Body, "Nystr\xC3\xB6m, \xC3\x85sa \xE2\x80\x94 \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(engine.fallbackFaces(FaceSlot::Body), 0u);
    EXPECT_EQ(engine.missingCharacters(), 0u);
}

TEST_F(Fallback, ACharacterNoFontHasIsOneNotdefCountedOnce) {
    const std::string text = "a\xF4\x8F\xBF\xBD" "b";  // U+10FFFD, private use
    const ShapedLine& line = engine.shape(FaceSlot::Body, text);
    ASSERT_EQ(line.glyphs.size(), 3u);
    EXPECT_EQ(line.glyphs[1].id, 0u);
    EXPECT_EQ(line.glyphs[1].face, 0) << "the slot's own missing-glyph box";
    engine.shape(FaceSlot::Body, "again \xF4\x8F\xBF\xBD");
    EXPECT_EQ(engine.missingCharacters(), 1u);
}

TEST_F(Fallback, EmojiAreColourGlyphs) {
    if (!testutil::fileExists(kEmoji)) GTEST_SKIP() << kEmoji << " not installed";
    const ShapedLine& line = engine.shape(FaceSlot::Body, "\xF0\x9F\x98\x80");  // grinning face
    ASSERT_EQ(line.glyphs.size(), 1u);
    ASSERT_NE(line.glyphs[0].face, 0);
    const GlyphImage* image = engine.glyph(FaceSlot::Body, line.glyphs[0].id, 0, line.glyphs[0].face);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->color);
    EXPECT_FALSE(image->empty);
    // Scaled from the font's bitmap strike to about the slot's size.
    EXPECT_GT(image->height, 12);
    EXPECT_LT(image->height, 40);
}
