// The text engine's faces, shaping and line cache, measured against
// HarfBuzz's own numbers for the same font file.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <hb.h>

#include "support/testutil.h"
#include "text/softtarget.h"
#include "text/textengine.h"

using namespace zemlo;
using texttest::kKarla;
using texttest::kSans;
using texttest::kSerif;

namespace {

// Each test gets a fresh memory target and an engine initialised on its renderer. Members are
// destroyed in reverse order, so the engine and its atlas go before the renderer.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Missing font files stop the test in SetUp, with the packages that provide them named.
        for (const std::string& f : {kSans, kSerif, kKarla})
            ASSERT_TRUE(testutil::fileExists(f)) << f << " (install fonts-dejavu-core, fonts-karla)";
        std::string err;
        ASSERT_TRUE(engine.init(target.renderer(), err)) << err;
    }

    // A failed ASSERT here records a fatal failure but only returns from this helper, not from the
    // calling test.
    void load(FaceSlot slot, const std::string& path, float px, float weight = 400) {
        std::string err;
        ASSERT_TRUE(engine.loadFace(slot, path, px, weight, err)) << err;
    }

    texttest::SoftTarget target;
    TextEngine engine;
};

// One entry per glyph in HarfBuzz's output order: glyph id, cluster as a byte offset into the
// text, and x advance in 64ths of a pixel.
struct HbShaped {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> clusters;
    std::vector<int> advances;  // 26.6
};

// Shapes with HarfBuzz directly, the way a plain client would.
HbShaped hbShape(const std::string& path, int px, const std::string& text, const char* features,
                 float weight = -1) {
    // Blob, face and font are built in that order and destroyed in reverse at the end.
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    // A scale of px * 64 puts positions in 26.6 fixed point; at 16 px the scale is 1024.
    hb_font_set_scale(font, px * 64, px * 64);
    hb_font_set_ppem(font, unsigned(px), unsigned(px));
    // The weight axis is set only when a weight is passed; the default of -1 leaves the font's
    // default instance.
    if (weight >= 0) {
        hb_variation_t v{HB_TAG('w', 'g', 'h', 't'), weight};
        hb_font_set_variations(font, &v, 1);
    }
    std::vector<hb_feature_t> feats;
    std::string list = features;
    size_t start = 0;
    // Only commas separate features here. A piece HarfBuzz cannot read is dropped, and the loop
    // ends cleanly after a trailing comma.
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        hb_feature_t f;
        if (hb_feature_from_string(list.data() + start, int(end - start), &f))
            feats.push_back(f);
        start = end + 1;
    }
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
    // Direction, script and language are guessed from the text, as for an unconfigured client.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, feats.data(), unsigned(feats.size()));
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    HbShaped out;
    for (unsigned i = 0; i < n; ++i) {
        out.ids.push_back(info[i].codepoint);
        out.clusters.push_back(info[i].cluster);
        out.advances.push_back(pos[i].x_advance);
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

// Checks glyph ids, clusters and pens: penX[i] must equal the advances before glyph i divided by
// 64, e.g. advances 640 and 576 give pens 0, 10 and 19. penX has one more entry than there are
// glyphs, for the end of the line.
void expectMatchesHarfBuzz(const ShapedLine& line, const HbShaped& ref) {
    ASSERT_EQ(line.glyphs.size(), ref.ids.size());
    ASSERT_EQ(line.penX.size(), ref.ids.size() + 1);
    int pen = 0;
    for (size_t i = 0; i < ref.ids.size(); ++i) {
        EXPECT_EQ(line.glyphs[i].id, ref.ids[i]) << i;
        EXPECT_EQ(line.glyphs[i].cluster, ref.clusters[i]) << i;
        EXPECT_FLOAT_EQ(line.penX[i], float(pen) / 64.0f) << i;
        pen += ref.advances[i];
    }
    EXPECT_FLOAT_EQ(line.width(), float(pen) / 64.0f);
}

}  // namespace

// Before init, every query answers empty, zero or null instead of failing, and setFeatures stores
// nothing.
TEST(EngineLifecycle, UninitialisedEngineAnswersNothing) {
    TextEngine engine;
    std::string err;
    EXPECT_FALSE(engine.loadFace(FaceSlot::Body, kSans, 12, 400, err));
    EXPECT_EQ(err, "text engine not initialised");
    const ShapedLine& line = engine.shape(FaceSlot::Body, "abc");
    EXPECT_TRUE(line.glyphs.empty());
    EXPECT_TRUE(line.penX.empty());
    EXPECT_EQ(line.width(), 0.0f);
    EXPECT_EQ(engine.glyph(FaceSlot::Body, 36, 0), nullptr);
    EXPECT_EQ(engine.glyphIndex(FaceSlot::Body, 'A'), 0u);
    EXPECT_FALSE(engine.faceLoaded(FaceSlot::Body));
    engine.setFeatures("kern");
    engine.dropCaches();
    EXPECT_EQ(engine.featureCount(), 0u);
}

TEST(EngineLifecycle, AtlasFailureLeavesEngineUninitialised) {
    TextEngine engine;
    std::string err;
    // A null renderer makes atlas creation fail.
    EXPECT_FALSE(engine.init(nullptr, err));
    // rfind with position 0 tests for a prefix; the next check requires a non-empty reason after
    // it.
    EXPECT_EQ(err.rfind("glyph atlas allocation failed: ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::strlen("glyph atlas allocation failed: "));
    EXPECT_FALSE(engine.loadFace(FaceSlot::Body, kSans, 12, 400, err));
    EXPECT_EQ(err, "text engine not initialised");
}

// The atlas must be a static 1024 x 1024 RGBA32 texture, alpha-blended, scaled with nearest
// sampling, and fully zero at first.
TEST_F(EngineTest, InitCreatesAtlasOfTheRightKind) {
    ASSERT_TRUE(engine.atlas);
    EXPECT_EQ(engine.renderer, target.renderer());
    Uint32 format = 0;
    int access = 0, w = 0, h = 0;
    ASSERT_EQ(SDL_QueryTexture(engine.atlas.get(), &format, &access, &w, &h), 0);
    EXPECT_EQ(format, Uint32(SDL_PIXELFORMAT_RGBA32));
    EXPECT_EQ(access, SDL_TEXTUREACCESS_STATIC);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 1024);
    SDL_BlendMode blend;
    SDL_GetTextureBlendMode(engine.atlas.get(), &blend);
    EXPECT_EQ(blend, SDL_BLENDMODE_BLEND);
    SDL_ScaleMode scale;
    SDL_GetTextureScaleMode(engine.atlas.get(), &scale);
    EXPECT_EQ(scale, SDL_ScaleModeNearest);
    const std::vector<uint8_t> pixels = target.atlasPixels(engine);
    // Samples every 4099th byte; since 4099 leaves remainder 3 when divided by 4, the samples
    // cycle through all four channels.
    for (size_t i = 0; i < pixels.size(); i += 4099)
        ASSERT_EQ(pixels[i], 0) << i;
}

// The cases are a missing file, an empty file, 4000 bytes of junk and a directory. Only the junk
// file is read and then rejected as a font; the other three fail at reading.
TEST_F(EngineTest, LoadFaceErrors) {
    testutil::TempDir dir;
    const std::string empty = dir / "empty.ttf";
    const std::string junk = dir / "junk.ttf";
    const std::string missing = dir / "missing.ttf";
    testutil::writeFile(empty, "");
    testutil::writeFile(junk, std::string(4000, 'x'));
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, "cannot read font: " + missing},
        {empty, "cannot read font: " + empty},
        {junk, "not a usable font: " + junk},
        {dir.path(), "cannot read font: " + dir.path()},
    };
    // An empty path is refused before the slot is touched.
    load(FaceSlot::Body, kSans, 12);
    std::string err;
    EXPECT_FALSE(engine.loadFace(FaceSlot::Body, "", 12, 400, err));
    EXPECT_EQ(err, "no font file given");
    // The face loaded before the refused path still shapes.
    EXPECT_GT(engine.shape(FaceSlot::Body, "ab").width(), 0);

    for (const Case& c : cases) {
        // Each case starts from a working slot that has a line in its cache.
        load(FaceSlot::Body, kSans, 12);
        ASSERT_GT(engine.shape(FaceSlot::Body, "ab").glyphs.size(), 0u);
        std::string err;
        EXPECT_FALSE(engine.loadFace(FaceSlot::Body, c.path, 12, 400, err)) << c.path;
        EXPECT_EQ(err, c.message);
        // The slot is left without a face, though it once loaded.
        EXPECT_TRUE(engine.faceLoaded(FaceSlot::Body));
        // Unlike a slot that never loaded (see the next test), this slot reports loaded but shapes
        // nothing; its line cache is emptied too.
        EXPECT_TRUE(engine.shape(FaceSlot::Body, "ab").penX.empty()) << c.path;
        EXPECT_EQ(engine.glyph(FaceSlot::Body, 36, 0), nullptr);
        EXPECT_EQ(engine.glyphIndex(FaceSlot::Body, 'A'), 0u);
        EXPECT_EQ(engine.cachedLines(FaceSlot::Body), 0u);
    }
}

// A slot whose only load failed, and a slot never asked for, both report not loaded.
TEST_F(EngineTest, NeverLoadedSlotReportsNotLoaded) {
    std::string err;
    EXPECT_FALSE(engine.loadFace(FaceSlot::Splash, "/nonexistent/font.ttf", 12, 400, err));
    EXPECT_FALSE(engine.faceLoaded(FaceSlot::Splash));
    EXPECT_FALSE(engine.faceLoaded(FaceSlot::Title));
}

TEST_F(EngineTest, PixelSizeIsRoundedWithAMinimumOfSix) {
    // The size is rounded to the nearest whole pixel and raised to at least 6: 3.2 and -4 give 6,
    // 11.5 gives 12, 11.49 gives 11.
    const std::pair<float, float> cases[] = {{3.2f, 6}, {11.5f, 12}, {11.49f, 11}, {-4, 6}, {40, 40}};
    for (auto [asked, px] : cases) {
        load(FaceSlot::Ui, kSans, asked);
        EXPECT_EQ(engine.pixelSize(FaceSlot::Ui), px) << asked;
        // HarfBuzz runs at the same size: "M" advances as at that size.
        const HbShaped ref = hbShape(kSans, int(px), "M", "");
        // HarfBuzz's 26.6 advance divided by 64 is in pixels, so equal widths show the engine
        // shapes at the rounded size.
        EXPECT_FLOAT_EQ(engine.shape(FaceSlot::Ui, "M").width(), float(ref.advances[0]) / 64.0f);
    }
}

// Doubling the size from 20 to 40 doubles ascent, line height and x-height within 2 pixels. Line
// height may fall short of ascent plus descent by one pixel of rounding. The Ui slot was never
// loaded.
TEST_F(EngineTest, MetricsFollowTheSize) {
    load(FaceSlot::Title, kSerif, 20);
    load(FaceSlot::Body, kSerif, 40);
    const FaceMetrics& small = engine.metrics[size_t(FaceSlot::Title)];
    const FaceMetrics& big = engine.metrics[size_t(FaceSlot::Body)];
    EXPECT_TRUE(small.loaded);
    EXPECT_GT(small.ascent, 0);
    EXPECT_GT(small.descent, 0);
    EXPECT_GE(small.lineHeight, small.ascent + small.descent - 1);
    EXPECT_GT(small.xHeight, 0.3f * small.ascent);
    EXPECT_LT(small.xHeight, small.ascent);
    EXPECT_NEAR(big.ascent, 2 * small.ascent, 2);
    EXPECT_NEAR(big.lineHeight, 2 * small.lineHeight, 2);
    EXPECT_NEAR(big.xHeight, 2 * small.xHeight, 2);
    EXPECT_FALSE(engine.metrics[size_t(FaceSlot::Ui)].loaded);
}

// When a font has no glyph for 'x', the x-height falls back to 0.52 times the ascent.
TEST_F(EngineTest, FaceWithoutAnXUsesAFractionOfTheAscent) {
    ASSERT_TRUE(testutil::fileExists(texttest::kRunic));
    load(FaceSlot::Runes, texttest::kRunic, 34);
    // Guards that the fallback is really taken; the rune code point below proves the face itself
    // loaded.
    ASSERT_EQ(engine.glyphIndex(FaceSlot::Runes, 'x'), 0u) << "the rune font has an x after all";
    const FaceMetrics& m = engine.metrics[size_t(FaceSlot::Runes)];
    EXPECT_FLOAT_EQ(m.xHeight, 0.52f * m.ascent);
    EXPECT_NE(engine.glyphIndex(FaceSlot::Runes, 0x16A0), 0u);
}

TEST_F(EngineTest, ShapingMatchesHarfBuzz) {
    load(FaceSlot::Body, kSerif, 16);
    // The same comma-separated list goes to the engine and to the reference.
    engine.setFeatures("calt,liga,kern,tnum");
    const std::string text = "Office AVATAR fly, Wave 2024 \xC3\xA9t\xC3\xA9 \xE2\x80\x94 To";
    expectMatchesHarfBuzz(engine.shape(FaceSlot::Body, text),
                          hbShape(kSerif, 16, text, "calt,liga,kern,tnum"));
    // After the features change, the same text must be shaped afresh, not served from lines cached
    // under the old set.
    engine.setFeatures("-kern,-liga");
    expectMatchesHarfBuzz(engine.shape(FaceSlot::Body, text),
                          hbShape(kSerif, 16, text, "-kern,-liga"));
}

TEST_F(EngineTest, FeatureTextSwitchesKerningAndLigatures) {
    load(FaceSlot::Body, kSerif, 32);
    engine.setFeatures("kern");
    const float kerned = engine.shape(FaceSlot::Body, "AVAVAV To").width();
    engine.setFeatures("-kern");
    const float plain = engine.shape(FaceSlot::Body, "AVAVAV To").width();
    // At 32 px, turning kerning off widens this line by more than 4 pixels.
    EXPECT_LT(kerned + 4, plain);

    engine.setFeatures("liga");
    const ShapedLine& joined = engine.shape(FaceSlot::Body, "fi");
    ASSERT_EQ(joined.glyphs.size(), 1u);
    // The ligature is one glyph whose cluster starts at the first letter.
    EXPECT_EQ(joined.glyphs[0].cluster, 0u);
    engine.setFeatures("-liga");
    EXPECT_EQ(engine.shape(FaceSlot::Body, "fi").glyphs.size(), 2u);
    // No features at all is HarfBuzz's default set, which has ligatures.
    engine.setFeatures("");
    // An empty list stores no features.
    EXPECT_EQ(engine.featureCount(), 0u);
    EXPECT_EQ(engine.shape(FaceSlot::Body, "fi").glyphs.size(), 1u);
}

TEST_F(EngineTest, EmptyStringAndClusters) {
    load(FaceSlot::Body, kSans, 14);
    const ShapedLine& empty = engine.shape(FaceSlot::Body, "");
    EXPECT_TRUE(empty.glyphs.empty());
    // Empty text still has one pen, 0, so its width is 0.
    ASSERT_EQ(empty.penX.size(), 1u);
    EXPECT_EQ(empty.penX[0], 0.0f);

    // Clusters are byte offsets into the source, multi-byte characters too.
    const ShapedLine& line = engine.shape(FaceSlot::Body, "a\xC3\xA9z");
    ASSERT_EQ(line.glyphs.size(), 3u);
    // The clusters are 0 for the first byte, 1 for the two-byte character and 3 for the last
    // letter, which follows it.
    EXPECT_EQ(line.glyphs[0].cluster, 0u);
    EXPECT_EQ(line.glyphs[1].cluster, 1u);
    EXPECT_EQ(line.glyphs[2].cluster, 3u);
    EXPECT_LT(line.penX[0], line.penX[1]);
    EXPECT_LT(line.penX[2], line.penX[3]);
}

TEST_F(EngineTest, TabIsAsWideAsFourSpaces) {
    load(FaceSlot::Body, kSans, 14);
    const float space = engine.shape(FaceSlot::Body, " ").width();
    const float a = engine.shape(FaceSlot::Body, "a").width();
    const float b = engine.shape(FaceSlot::Body, "b").width();
    ASSERT_GT(space, 0);
    // A tab is shaped as the space glyph, keeping the tab's cluster, with four spaces' advance:
    // width = a + 4 * space + b.
    const ShapedLine& tabbed = engine.shape(FaceSlot::Body, "a\tb");
    ASSERT_EQ(tabbed.glyphs.size(), 3u);
    EXPECT_EQ(tabbed.glyphs[1].id, engine.glyphIndex(FaceSlot::Body, ' '));
    EXPECT_EQ(tabbed.glyphs[1].cluster, 1u);
    EXPECT_FLOAT_EQ(tabbed.penX[2] - tabbed.penX[1], 4 * space);
    EXPECT_FLOAT_EQ(tabbed.width(), a + 4 * space + b);
    // Cached under the text with its tab: the spaced text is another line.
    const ShapedLine& spaced = engine.shape(FaceSlot::Body, "a b");
    EXPECT_NE(&spaced, &tabbed);
    EXPECT_FLOAT_EQ(spaced.width(), a + space + b);
    // A repeated text returns the same cached object, not a copy.
    EXPECT_EQ(&engine.shape(FaceSlot::Body, "a\tb"), &tabbed);
    // A line without tabs keeps the plain advance of every space.
    EXPECT_FLOAT_EQ(engine.shape(FaceSlot::Body, "a  b").width(), a + 2 * space + b);
}

// Each slot's cache holds up to 8193 lines. The next new line empties that slot's cache and is
// then stored, leaving 1; other slots are untouched.
TEST_F(EngineTest, LineCacheHitsAndIsEmptiedWholeWhenOverItsBound) {
    load(FaceSlot::Body, kSans, 12);
    load(FaceSlot::Ui, kSans, 12);
    const ShapedLine& first = engine.shape(FaceSlot::Body, "line 0");
    // Equal addresses prove the second call hit the cache.
    EXPECT_EQ(&engine.shape(FaceSlot::Body, "line 0"), &first);
    engine.shape(FaceSlot::Ui, "kept");
    for (int i = 1; i < 8193; ++i)
        engine.shape(FaceSlot::Body, "line " + std::to_string(i));
    EXPECT_EQ(engine.cachedLines(FaceSlot::Body), 8193u);
    // A hit does not count as a new line.
    engine.shape(FaceSlot::Body, "line 17");
    EXPECT_EQ(engine.cachedLines(FaceSlot::Body), 8193u);
    engine.shape(FaceSlot::Body, "one more");
    EXPECT_EQ(engine.cachedLines(FaceSlot::Body), 1u);
    EXPECT_EQ(engine.cachedLines(FaceSlot::Ui), 1u);
    // After the cache is emptied, shaping still works.
    EXPECT_GT(engine.shape(FaceSlot::Body, "one more").width(), 0);
}

// Reloading a face empties only that slot's line and glyph caches. Changing features empties every
// slot's line cache, and "kern" counts as one feature.
TEST_F(EngineTest, SetFeaturesAndReloadEmptyTheCaches) {
    load(FaceSlot::Body, kSans, 12);
    load(FaceSlot::Title, kSans, 12);
    engine.shape(FaceSlot::Body, "abc");
    engine.shape(FaceSlot::Title, "abc");
    engine.glyph(FaceSlot::Body, engine.glyphIndex(FaceSlot::Body, 'a'), 0);
    load(FaceSlot::Body, kSans, 13);
    EXPECT_EQ(engine.cachedLines(FaceSlot::Body), 0u);
    EXPECT_EQ(engine.cachedGlyphs(FaceSlot::Body), 0u);
    EXPECT_EQ(engine.cachedLines(FaceSlot::Title), 1u);
    engine.setFeatures("kern");
    EXPECT_EQ(engine.cachedLines(FaceSlot::Title), 0u);
    EXPECT_EQ(engine.featureCount(), 1u);
}

// Weights outside the axis are clamped: 5000 shapes like 800, and 1 like 200. Inside it, the
// engine agrees with HarfBuzz at 300 and at 800.
TEST_F(EngineTest, VariableWeightIsClampedToTheAxisAndMatchesHarfBuzz) {
    // Karla's weight axis runs 200..800.
    const std::string text = "Hamburgefonstiv";
    load(FaceSlot::Title, kKarla, 40, 300);
    const float light = engine.shape(FaceSlot::Title, text).width();
    expectMatchesHarfBuzz(engine.shape(FaceSlot::Title, text), hbShape(kKarla, 40, text, "", 300));
    load(FaceSlot::Title, kKarla, 40, 800);
    const float bold = engine.shape(FaceSlot::Title, text).width();
    expectMatchesHarfBuzz(engine.shape(FaceSlot::Title, text), hbShape(kKarla, 40, text, "", 800));
    EXPECT_GT(bold, light + 5);
    load(FaceSlot::Title, kKarla, 40, 5000);
    EXPECT_FLOAT_EQ(engine.shape(FaceSlot::Title, text).width(), bold);
    load(FaceSlot::Title, kKarla, 40, 1);
    const float lightest = engine.shape(FaceSlot::Title, text).width();
    load(FaceSlot::Title, kKarla, 40, 200);
    EXPECT_FLOAT_EQ(engine.shape(FaceSlot::Title, text).width(), lightest);
    EXPECT_LT(lightest, light);
}

TEST_F(EngineTest, WeightDarkensVariableGlyphsAndLeavesStaticFontsAlone) {
    // Ink is the summed atlas alpha over the "Hog" glyph rectangles at 48 px, rasterised at
    // subpixel step 0.
    auto ink = [&](const std::string& font, float weight) {
        load(FaceSlot::Title, font, 48, weight);
        const ShapedLine& line = engine.shape(FaceSlot::Title, "Hog");
        std::vector<const GlyphImage*> images;
        for (const ShapedGlyph& g : line.glyphs)
            images.push_back(engine.glyph(FaceSlot::Title, g.id, 0));
        // The atlas is read back only after every glyph has been requested, so all of them are in
        // it.
        const std::vector<uint8_t> atlas = target.atlasPixels(engine);
        long sum = 0;
        for (const GlyphImage* g : images) {
            EXPECT_FALSE(g->empty);
            sum += texttest::alphaSum(atlas, *g);
        }
        return sum;
    };
    const long light = ink(kKarla, 250);
    const long heavy = ink(kKarla, 750);
    // At 750 the variable font must carry more than 1.5 times the ink it has at 250; 3 / 2 is
    // integer arithmetic on the long.
    EXPECT_GT(heavy, light * 3 / 2);
    const long regular100 = ink(kSans, 100);
    const long regular900 = ink(kSans, 900);
    // A static font ignores the weight, so ink is identical at 100 and 900.
    EXPECT_EQ(regular100, regular900);
    load(FaceSlot::Title, kSans, 48, 900);
    // Its shaping also matches HarfBuzz with no variation set.
    expectMatchesHarfBuzz(engine.shape(FaceSlot::Title, "Hog"), hbShape(kSans, 48, "Hog", ""));
}

TEST_F(EngineTest, GlyphIndexLooksUpCodePoints) {
    load(FaceSlot::Ui, kSans, 12);
    EXPECT_NE(engine.glyphIndex(FaceSlot::Ui, 'A'), 0u);
    EXPECT_NE(engine.glyphIndex(FaceSlot::Ui, 'A'), engine.glyphIndex(FaceSlot::Ui, 'B'));
    // A code point the font has no glyph for maps to 0, as does any lookup on an unloaded slot.
    EXPECT_EQ(engine.glyphIndex(FaceSlot::Ui, 0x10FFFD), 0u);
    EXPECT_EQ(engine.glyphIndex(FaceSlot::Title, 'A'), 0u);
}

// reset drops the atlas, the renderer and every face, and the engine can then be initialised and
// loaded again.
TEST_F(EngineTest, ResetReleasesEverything) {
    load(FaceSlot::Ui, kSans, 12);
    engine.glyph(FaceSlot::Ui, engine.glyphIndex(FaceSlot::Ui, 'A'), 0);
    engine.reset();
    EXPECT_FALSE(engine.atlas);
    EXPECT_EQ(engine.renderer, nullptr);
    EXPECT_FALSE(engine.faceLoaded(FaceSlot::Ui));
    EXPECT_TRUE(engine.shape(FaceSlot::Ui, "A").penX.empty());
    std::string err;
    ASSERT_TRUE(engine.init(target.renderer(), err)) << err;
    load(FaceSlot::Ui, kSans, 12);
    EXPECT_GT(engine.shape(FaceSlot::Ui, "A").width(), 0);
}
