// Glyph rasterising and the atlas: packing positions, the coverage-to-alpha
// gamma table checked against FreeType's own bitmaps, sub-pixel phases, a
// full atlas, and text drawn from the atlas onto a surface.
#include <cmath>
#include <set>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include "support/testutil.h"
#include "text/atlaspack.h"
#include "text/coverage.h"
#include "text/softtarget.h"
#include "text/textengine.h"

using namespace zemlo;
using texttest::kSans;
using texttest::kSerif;

namespace {

// Each test gets a fresh software target and engine; SetUp fails early when the DejaVu font file
// is missing, then binds the engine to the target's renderer.
class AtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::fileExists(kSans)) << "install fonts-dejavu-core";
        std::string err;
        ASSERT_TRUE(engine.init(target.renderer(), err)) << err;
    }
    void load(FaceSlot slot, const std::string& path, float px) {
        std::string err;
        ASSERT_TRUE(engine.loadFace(slot, path, px, 400, err)) << err;
    }
    // Looks up glyph indices in the Body face only, so letters map to that font's own glyphs.
    uint32_t id(char c) { return engine.glyphIndex(FaceSlot::Body, uint32_t(c)); }

    texttest::SoftTarget target;
    TextEngine engine;
};

// The atlas is 1024 pixels square, so this turns a texture coordinate into a pixel position for
// both x and y: 1/1024 becomes 1.
int atlasX(float t) { return int(std::lround(t * 1024)); }

// FreeType's coverage for a glyph, rendered the way the engine asks for it.
struct FtBitmap {
    int width = 0, rows = 0, left = 0, top = 0;
    std::vector<uint8_t> cover;
};

// Renders a glyph with FreeType directly, so the engine's atlas can be compared against an
// independent reference. If the font cannot be opened, it returns all zeros with no coverage.
FtBitmap freetypeBitmap(const std::string& path, int px, char c, int phase) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FtBitmap out;
    if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
        // The shift is in 26.6 fixed point, with 64 units per pixel, so a phase of 2 moves the
        // glyph 32 units, half a pixel, to the right.
        FT_Vector shift{phase * 16, 0};
        FT_Set_Transform(face, nullptr, &shift);
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
        const FT_Bitmap& b = face->glyph->bitmap;
        out.width = int(b.width);
        out.rows = int(b.rows);
        out.left = face->glyph->bitmap_left;
        out.top = face->glyph->bitmap_top;
        // Copies row by row using pitch, so any padding at the end of each FreeType row is dropped
        // from cover.
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.width; ++x)
                out.cover.push_back(b.buffer[y * b.pitch + x]);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

}  // namespace

// The packer starts at (1, 1) and leaves one pixel after each glyph. The first glyph moves the
// cursor to 1 + 10 + 1 = 12, and the second to 12 + 5 + 1 = 18, while the row height takes the
// taller glyph's 30.
TEST(AtlasPacker, PlacesGlyphsInRowsOnePixelApart) {
    AtlasPacker p;
    int x = 0, y = 0;
    ASSERT_TRUE(p.place(10, 20, x, y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    ASSERT_TRUE(p.place(5, 30, x, y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(p.cursorX(), 18);
    EXPECT_EQ(p.rowHeight(), 30);
    // A glyph with a zero width or height is refused, and the cursor stays put.
    EXPECT_FALSE(p.place(0, 10, x, y));
    EXPECT_FALSE(p.place(10, 0, x, y));
    EXPECT_EQ(p.cursorX(), 18);
}

// Each case starts the packer at a set cursor. When x + w passes 1023, the glyph goes to a new row
// at x = 1 and y = cy + rowH + 1: 1 + 40 + 1 = 42. The packer becomes full when the glyph cannot
// fit vertically, either in the current row or in the new one. A glyph too big for any atlas is
// refused without marking it full.
TEST(AtlasPacker, RowBreaksAndFullness) {
    struct Case {
        int cx, cy, rowH;  // cursor before
        int w, h;
        bool placed;
        int x, y;  // where it went
        bool full;
    } cases[] = {
        {1000, 1, 40, 30, 20, true, 1, 42, false},   // 30 px at x = 1000: next row
        {1000, 1, 40, 23, 20, true, 1000, 1, false}, // 1000 + 23 = 1023 still fits
        {1000, 980, 20, 30, 30, false, 0, 0, true},  // new row at 1001: 1031 > 1023
        {5, 990, 10, 10, 33, true, 5, 990, false},   // 990 + 33 = 1023 fits
        {5, 990, 10, 10, 34, false, 0, 0, true},
        {1, 1, 0, 1023, 10, false, 0, 0, false},     // wider than any row: refused
        {1, 1, 0, 10, 1023, false, 0, 0, false},     // taller than the atlas: refused
    };
    for (const Case& c : cases) {
        AtlasPacker p;
        p.setCursor(c.cx, c.cy, c.rowH);
        int x = 0, y = 0;
        const bool placed = p.place(c.w, c.h, x, y);
        SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy) + " " +
                     std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(p.full(), c.full);
        if (c.placed) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
            // After a placement the cursor sits one clear pixel past the glyph's right edge.
            EXPECT_EQ(p.cursorX(), c.x + c.w + 1);
        } else if (!c.full) {
            EXPECT_EQ(p.cursorX(), c.cx);  // a refused glyph moves nothing
            EXPECT_EQ(p.cursorY(), c.cy);
        }
    }
}

TEST(AtlasPacker, FullUntilReset) {
    AtlasPacker p;
    // With the cursor at y = 1000, a glyph 30 high would reach 1030 > 1023, so this first attempt
    // fills the atlas.
    p.setCursor(1, 1000, 0);
    int x = 0, y = 0;
    EXPECT_FALSE(p.place(10, 30, x, y));
    EXPECT_TRUE(p.full());
    // Once full, the packer refuses even a 1 x 1 glyph until reset() puts the cursor back at (1,
    // 1).
    EXPECT_FALSE(p.place(1, 1, x, y));
    p.reset();
    EXPECT_FALSE(p.full());
    ASSERT_TRUE(p.place(1, 1, x, y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
}

TEST(GammaTable, FollowsThePowerCurve) {
    const GammaTable linear = gammaTable(1.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(linear[size_t(i)], i);
    const GammaTable g = gammaTable(2.2f);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[255], 255);
    EXPECT_EQ(g[128], 56);  // (128/255)^2.2 * 255 = 55.97
    // (128/255)^1.18 = 0.443, and 0.443 * 255 = 113.07, which rounds to 113.
    EXPECT_EQ(gammaTable(1.18f)[128], 113);
    for (int i = 1; i < 256; ++i)
        ASSERT_LE(g[size_t(i) - 1], g[size_t(i)]);
    // Nonsense exponents still give a table of bytes.
    const GammaTable neg = gammaTable(-1.0f);
    EXPECT_EQ(neg[0], 255);  // 0 to a negative power is infinite
    EXPECT_EQ(neg[255], 255);
    const GammaTable nan = gammaTable(std::nanf(""));
    EXPECT_EQ(nan[100], 0);
}

TEST(Coverage, MonoBitmapsBecomeFullAlpha) {
    // Mono rows are packed one bit per pixel, high bit first. 0xA0 lights pixels 0 and 2, the 0x80
    // in the second byte lights pixel 8, and 0x01 in the next row lights pixel 7.
    unsigned char rows[2][2] = {{0xA0, 0x80}, {0x01, 0x00}};  // 9 px wide, pitch 2
    FT_Bitmap b{};
    b.width = 9;
    b.rows = 2;
    b.pitch = 2;
    b.buffer = &rows[0][0];
    b.pixel_mode = FT_PIXEL_MODE_MONO;
    std::vector<uint8_t> out;
    ASSERT_TRUE(coverageToRgba(b, gammaTable(1.0f), out));
    std::vector<int> alpha;
    // The output is RGBA, so each pixel's alpha is every fourth byte, starting at index 3, for 9 *
    // 2 pixels.
    for (size_t i = 3; i < 9 * 2 * 4; i += 4)
        alpha.push_back(out[i]);
    const std::vector<int> want = {255, 0, 255, 0, 0, 0, 0, 0, 255,
                                   0,   0, 0,   0, 0, 0, 0, 255, 0};
    EXPECT_EQ(alpha, want);
    b.pixel_mode = FT_PIXEL_MODE_LCD;
    // Coverage in LCD mode is not converted, and the call reports false.
    EXPECT_FALSE(coverageToRgba(b, gammaTable(1.0f), out));
}

TEST_F(AtlasTest, AtlasPixelsAreWhiteWithGammaMappedCoverage) {
    for (float gamma : {1.0f, 1.18f, 2.2f}) {
        // A new gamma takes effect only after the caches are dropped, so each pass drops them and
        // reloads the face.
        engine.gamma = gamma;
        engine.dropCaches();
        load(FaceSlot::Body, kSerif, 30);
        for (int phase : {0, 2}) {
            const GlyphImage* g = engine.glyph(FaceSlot::Body, id('g'), phase);
            ASSERT_NE(g, nullptr);
            ASSERT_FALSE(g->empty);
            const FtBitmap ref = freetypeBitmap(kSerif, 30, 'g', phase);
            ASSERT_EQ(g->width, ref.width);
            ASSERT_EQ(g->height, ref.rows);
            EXPECT_EQ(g->left, ref.left);
            EXPECT_EQ(g->top, ref.top);
            EXPECT_FLOAT_EQ(g->texRight - g->texLeft, float(g->width) / 1024);
            EXPECT_FLOAT_EQ(g->texBottom - g->texTop, float(g->height) / 1024);
            const std::vector<uint8_t> atlas = target.atlasPixels(engine);
            const int x0 = atlasX(g->texLeft), y0 = atlasX(g->texTop);
            int mismatches = 0;
            for (int y = 0; y < ref.rows; ++y) {
                for (int x = 0; x < ref.width; ++x) {
                    const int c = ref.cover[size_t(y * ref.width + x)];
                    // Expected alpha uses the same rounding as gammaTable. The colour channels
                    // must stay 255, so all shading comes from alpha alone.
                    const int want = std::clamp(
                        int(std::pow(float(c) / 255.0f, gamma) * 255.0f + 0.5f), 0, 255);
                    const uint8_t* px = &atlas[(size_t(y0 + y) * 1024 + size_t(x0 + x)) * 4];
                    mismatches += px[3] != want || px[0] != 255 || px[1] != 255 || px[2] != 255;
                }
            }
            EXPECT_EQ(mismatches, 0) << "gamma " << gamma << " phase " << phase;
            // A transparent pixel on the left of and above every glyph.
            for (int y = y0 - 1; y <= y0 + g->height; ++y)
                ASSERT_EQ(texttest::atlasAlpha(atlas, x0 - 1, y), 0);
            for (int x = x0 - 1; x <= x0 + g->width; ++x)
                ASSERT_EQ(texttest::atlasAlpha(atlas, x, y0 - 1), 0);
        }
    }
}

TEST_F(AtlasTest, PhasesAreSeparateEntriesAndHitsReuseTheAtlas) {
    load(FaceSlot::Body, kSans, 16);
    const uint32_t l = id('l');
    std::set<const GlyphImage*> seen;
    std::set<float> lefts;
    // Pen fractions 0, 0.3 and 0.6 times 4 give phases 0, 1 (from 1.2) and 2 (from 2.4), so each
    // is a separate image.
    for (float pen : {10.0f, 10.3f, 10.6f}) {
        const float frac = pen - std::floor(pen);
        const GlyphImage* g = engine.glyph(FaceSlot::Body, l, int(frac * 4));
        seen.insert(g);
        lefts.insert(g->texLeft);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(lefts.size(), 3u);
    EXPECT_EQ(engine.cachedGlyphs(FaceSlot::Body), 3u);
    // Phase quarters move the coverage: the stem's ink shifts right.
    const std::vector<uint8_t> atlas = target.atlasPixels(engine);
    // Computes the alpha-weighted mean x in pixels relative to the pen. Adding left makes images
    // whose bitmaps start at different offsets comparable.
    auto centroid = [&](const GlyphImage* g) {
        double sum = 0, weighted = 0;
        const int x0 = atlasX(g->texLeft), y0 = atlasX(g->texTop);
        for (int y = 0; y < g->height; ++y)
            for (int x = 0; x < g->width; ++x) {
                const int a = texttest::atlasAlpha(atlas, x0 + x, y0 + y);
                sum += a;
                weighted += a * (x + g->left);
            }
        return weighted / sum;
    };
    const GlyphImage* p0 = engine.glyph(FaceSlot::Body, l, 0);
    const GlyphImage* p2 = engine.glyph(FaceSlot::Body, l, 2);
    // Phase 2 is a half-pixel shift, so the ink's centre should move by about 0.5 pixel.
    EXPECT_NEAR(centroid(p2) - centroid(p0), 0.5, 0.15);
    // Out-of-range phases clamp; repeated requests are cache hits.
    EXPECT_EQ(engine.glyph(FaceSlot::Body, l, -3), p0);
    EXPECT_EQ(engine.glyph(FaceSlot::Body, l, 9), engine.glyph(FaceSlot::Body, l, 3));
    EXPECT_EQ(engine.cachedGlyphs(FaceSlot::Body), 4u);
    const std::vector<uint8_t> again = target.atlasPixels(engine);
    const GlyphImage* p3 = engine.glyph(FaceSlot::Body, l, 3);
    EXPECT_EQ(engine.glyph(FaceSlot::Body, l, 3), p3);
    // A cache hit must not draw into the atlas again, so its pixels stay the same.
    EXPECT_EQ(target.atlasPixels(engine), again);
}

TEST_F(AtlasTest, BlankGlyphsTakeNoRoom) {
    load(FaceSlot::Body, kSans, 16);
    const GlyphImage* space = engine.glyph(FaceSlot::Body, id(' '), 0);
    ASSERT_NE(space, nullptr);
    EXPECT_TRUE(space->empty);
    // A blank glyph takes no atlas space, so 'A' becomes the first placement and lands at (1, 1).
    EXPECT_EQ(space->width, 0);
    const GlyphImage* a = engine.glyph(FaceSlot::Body, id('A'), 0);
    EXPECT_FALSE(a->empty);
    EXPECT_EQ(atlasX(a->texLeft), 1);
    EXPECT_EQ(atlasX(a->texTop), 1);
    // An index past the face's glyphs cannot load: cached as all zeros.
    const GlyphImage* bad = engine.glyph(FaceSlot::Body, 999999, 1);
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->empty);
    EXPECT_EQ(bad->width + bad->height + bad->left + bad->top, 0);
    EXPECT_EQ(engine.glyph(FaceSlot::Body, 999999, 1), bad);
    // The Title slot has no face loaded, so there is no image to return.
    EXPECT_EQ(engine.glyph(FaceSlot::Title, id('A'), 0), nullptr);
}

TEST_F(AtlasTest, FacesShareTheAtlasWithoutOverlap) {
    load(FaceSlot::Body, kSans, 60);
    load(FaceSlot::Title, kSerif, 90);
    std::vector<const GlyphImage*> images;
    for (char c = 'A'; c <= 'Z'; ++c) {
        images.push_back(engine.glyph(FaceSlot::Body, id(c), 1));
        images.push_back(
            engine.glyph(FaceSlot::Title, engine.glyphIndex(FaceSlot::Title, uint32_t(c)), 0));
    }
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const GlyphImage* g : images) {
        ASSERT_FALSE(g->empty);
        // Both faces pack into the one atlas; every box must stay inside the 1-to-1023 area the
        // packer uses.
        boxes.push_back({atlasX(g->texLeft), atlasX(g->texTop), atlasX(g->texRight),
                         atlasX(g->texBottom)});
        EXPECT_GE(boxes.back().x0, 1);
        EXPECT_LE(boxes.back().x1, 1023);
        EXPECT_LE(boxes.back().y1, 1023);
    }
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& a = boxes[i];
            const Box& b = boxes[j];
            // One clear pixel between any two glyphs.
            const bool apart = a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0;
            ASSERT_TRUE(apart) << i << " " << j;
        }
}

TEST_F(AtlasTest, FullAtlasGivesEmptyGlyphsUntilCachesDrop) {
    // At 300 pixels, only a few dozen glyphs fit in a 1024-square atlas, so the loop should hit a
    // refused glyph.
    load(FaceSlot::Body, kSerif, 300);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    size_t drawn = 0;
    char firstRefused = 0;
    for (char c : letters) {
        const GlyphImage* g = engine.glyph(FaceSlot::Body, id(c), 0);
        if (g->empty) {
            firstRefused = c;
            break;
        }
        ++drawn;
    }
    ASSERT_NE(firstRefused, 0) << "atlas never filled";
    EXPECT_GT(drawn, 5u);
    EXPECT_TRUE(engine.atlasFull());
    // The refused glyph keeps its measurements, and stays empty while full.
    const GlyphImage* refused = engine.glyph(FaceSlot::Body, id(firstRefused), 0);
    EXPECT_TRUE(refused->empty);
    EXPECT_GT(refused->width, 0);
    // While the atlas is full, even a small glyph never placed before comes back empty.
    EXPECT_TRUE(engine.glyph(FaceSlot::Body, id('.'), 0)->empty);

    engine.dropCaches();
    EXPECT_FALSE(engine.atlasFull());
    EXPECT_EQ(engine.cachedGlyphs(FaceSlot::Body), 0u);
    // Dropping the caches resets fullness and the cache, and must also wipe the atlas alpha. After
    // that, the refused glyph takes the first spot at (1, 1).
    const std::vector<uint8_t> cleared = target.atlasPixels(engine);
    long ink = 0;
    for (size_t i = 3; i < cleared.size(); i += 4)
        ink += cleared[i];
    EXPECT_EQ(ink, 0);
    const GlyphImage* again = engine.glyph(FaceSlot::Body, id(firstRefused), 0);
    EXPECT_FALSE(again->empty);
    EXPECT_EQ(atlasX(again->texLeft), 1);
}

// Dropping the caches clears only the rows glyphs have reached, so every
// glyph drawn since the last clear must be gone after it, down to the
// lowest row of the tallest one, however often this repeats.
TEST_F(AtlasTest, DroppedCachesLeaveNoInkInTheAtlas) {
    auto ink = [&] {
        const std::vector<uint8_t> pixels = target.atlasPixels(engine);
        long sum = 0;
        for (size_t i = 3; i < pixels.size(); i += 4) sum += pixels[i];
        return sum;
    };
    struct Round {
        float px;
        const char* letters;
    };
    // Two rows of big letters with a descender, then one small row, then
    // letters that reach lower than any before.
    const Round rounds[] = {{90, "AgQjypBCDEFGHIJK"}, {20, "xg"}, {160, "gjpqy"}};
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.px);
        load(FaceSlot::Body, kSerif, r.px);
        int lowest = 0;
        for (const char* c = r.letters; *c; ++c) {
            const GlyphImage* g = engine.glyph(FaceSlot::Body, id(*c), 0);
            ASSERT_FALSE(g->empty);
            // The largest texBottom in pixels marks the row just below the lowest glyph, so row
            // lowest - 1 must contain ink.
            lowest = std::max(lowest, int(std::lround(g->texBottom * 1024)));
        }
        ASSERT_GT(ink(), 0);
        const std::vector<uint8_t> before = target.atlasPixels(engine);
        long lastRow = 0;
        for (int x = 0; x < 1024; ++x) lastRow += texttest::atlasAlpha(before, x, lowest - 1);
        EXPECT_GT(lastRow, 0);  // the lowest row placed holds ink
        engine.dropCaches();
        EXPECT_EQ(ink(), 0);
    }
}

TEST_F(AtlasTest, GammaChangesTakeEffectWhenCachesDrop) {
    load(FaceSlot::Body, kSerif, 24);
    auto ink = [&] {
        const GlyphImage* g = engine.glyph(FaceSlot::Body, id('e'), 0);
        return texttest::alphaSum(target.atlasPixels(engine), *g);
    };
    const long base = ink();
    engine.gamma = 3.0f;
    // Gamma 3 is set, but the cached 'e' keeps its old alpha.
    EXPECT_EQ(ink(), base);  // the cached image stays until the caches drop
    engine.setFeatures("kern");
    // The test expects setFeatures to force a new rasterisation, and gamma 3 pushes mid coverage
    // down, taking the alpha sum below 90% of the base.
    EXPECT_LT(ink(), base * 9 / 10);
}

TEST_F(AtlasTest, DrawnTextLandsWhereTheShapedLineSays) {
    load(FaceSlot::Body, kSans, 32);
    const float x = 20.25f, baseline = 60;
    target.drawLine(engine, FaceSlot::Body, "Hi|", x, baseline);
    const ShapedLine& line = engine.shape(FaceSlot::Body, "Hi|");
    const FaceMetrics& m = engine.metrics[size_t(FaceSlot::Body)];
    int lit = 0, outside = 0;
    for (int py = 0; py < 120; ++py)
        for (int px = 0; px < 200; ++px) {
            if (target.redAt(px, py) < 40)
                continue;
            ++lit;
            // Any lit pixel must lie within the line's pen extent horizontally and between ascent
            // above and descent below the baseline, with one pixel of slack for rounding.
            const bool inside = px >= int(x) - 1 && px <= int(x + line.width()) + 1 &&
                                py >= int(baseline - m.ascent) - 1 &&
                                py <= int(baseline + m.descent) + 1;
            outside += !inside;
        }
    EXPECT_GT(lit, 150);
    EXPECT_EQ(outside, 0);
    // The "H" stems are solid white columns at full coverage.
    int solid = 0;
    for (int px = 0; px < 200; ++px)
        solid += target.redAt(px, int(baseline) - 5) == 255;
    EXPECT_GE(solid, 6);
    // Drawing the same text again rasterises nothing new.
    const size_t cached = engine.cachedGlyphs(FaceSlot::Body);
    target.drawLine(engine, FaceSlot::Body, "Hi|", x, baseline);
    // The second draw reuses every cached glyph image, so the count stays the same.
    EXPECT_EQ(engine.cachedGlyphs(FaceSlot::Body), cached);
}
