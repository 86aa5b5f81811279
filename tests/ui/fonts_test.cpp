// The screen fonts: which file lands in which face slot at which size, the
// fall-backs, the rune glyph choice and the splash particles.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "text/sdlwrap.h"
#include "support/testutil.h"
#include "ui/fonts.h"

using namespace zemlo;

namespace {

const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kRunic = "/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf";

// SDL log output callback: the userdata is the fixture's `log` vector and each message is appended
// to it, with category and priority ignored; tests check that `log` stays empty to show that
// loading logged nothing.
void collectLog(void* userdata, int, SDL_LogPriority, const char* message) {
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
}

// Fonts are loaded against a 64 by 64 RGBA surface through a software renderer, so no window is
// needed; all three font files must exist before any test runs, and SDL logging goes into `log`
// for the length of each test.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& f : {kSerif, kMono, kRunic})
            ASSERT_TRUE(testutil::fileExists(f)) << f << " (install fonts-dejavu-core, fonts-noto-core)";
        surface.reset(SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32));
        renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
        ASSERT_TRUE(renderer);
        config.serifFont = kSerif;
        config.monoFont = kMono;
        // The previous log callback is saved here and put back in TearDown, because `log` is a
        // member that dies with the fixture and SDL would otherwise keep a pointer to it.
        SDL_LogGetOutputFunction(&oldLog, &oldLogData);
        SDL_LogSetOutputFunction(collectLog, &log);
    }
    void TearDown() override { SDL_LogSetOutputFunction(oldLog, oldLogData); }

    // ScreenFonts gets the display scale and that scale times the zoom as two separate factors;
    // e.g. run(1, 1.5) gives the Ui face 11.5 x 1 = 12 px and the Body face 12 x 1.5 = 18 px, and
    // the tests read the results back from the fixture's members.
    bool run(float displayScale, float zoom, std::string& err) {
        ScreenFonts state{engine, renderer.get(), config, displayScale, displayScale * zoom,
                          runes, runic, runeGlyphs};
        return initFonts(state, err);
    }

    sdl::Surface surface;
    sdl::Renderer renderer;
    Config config;
    TextEngine engine;
    std::vector<RuneParticle> runes;
    bool runic = false;
    size_t runeGlyphs = 0;
    std::vector<std::string> log;
    SDL_LogOutputFunction oldLog = nullptr;
    void* oldLogData = nullptr;
};

// Monospaced faces give "iiii" and "MMMM" the same width.
bool looksMonospaced(TextEngine& e, FaceSlot slot) {
    return e.shape(slot, "iiii").width() == e.shape(slot, "MMMM").width();
}

// Every field is compared with exact equality, because the same seed and inputs are expected to
// give bit-identical particles.
bool sameParticles(const std::vector<RuneParticle>& a, const std::vector<RuneParticle>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const RuneParticle& x = a[i];
        const RuneParticle& y = b[i];
        if (x.glyphId != y.glyphId || x.sideways != y.sideways || x.lane != y.lane ||
            x.phase != y.phase || x.speed != y.speed || x.wobble != y.wobble ||
            x.wobbleRate != y.wobbleRate || x.scale != y.scale || x.angle != y.angle ||
            x.spin != y.spin || x.alpha != y.alpha)
            return false;
    }
    return true;
}

}  // namespace

// Two entries in "kern;-liga" give two features, and a face with more than five runes gives 24
// rune glyphs spread over 96 particles.
TEST_F(FontsTest, FirstCallLoadsEveryFaceAtItsSize) {
    config.titleSize = 15;
    config.features = "kern;-liga";
    std::string err;
    ASSERT_TRUE(run(1.0f, 1.5f, err)) << err;
    const struct {
        FaceSlot slot;
        float px;
    } sizes[] = {
        {FaceSlot::Title, 23},  // 15 x 1.5 = 22.5, rounded up
        {FaceSlot::Body, 18},   // 12 x 1.5
        {FaceSlot::Ui, 12},     // 11.5 x the display scale only
        {FaceSlot::Splash, 88},
        {FaceSlot::Runes, 34},
    };
    for (const auto& s : sizes) {
        EXPECT_TRUE(engine.faceLoaded(s.slot)) << int(s.slot);
        EXPECT_EQ(engine.pixelSize(s.slot), s.px) << int(s.slot);
    }
    EXPECT_FALSE(looksMonospaced(engine, FaceSlot::Title));
    EXPECT_TRUE(looksMonospaced(engine, FaceSlot::Body));
    EXPECT_TRUE(looksMonospaced(engine, FaceSlot::Ui));
    EXPECT_EQ(engine.featureCount(), 2u);
    EXPECT_FLOAT_EQ(engine.gamma, config.gamma);

    EXPECT_TRUE(runic);
    EXPECT_EQ(runeGlyphs, 24u);
    ASSERT_EQ(runes.size(), 96u);
    for (const RuneParticle& p : runes)
        EXPECT_NE(p.glyphId, 0u);
    EXPECT_NE(engine.glyphIndex(FaceSlot::Runes, 0x16A0), 0u);
    EXPECT_TRUE(log.empty());
}

// A second call at display scale 2 keeps the atlas and the particles but resizes the scaled faces:
// Title 15 x 2 = 30, Body 12 x 2 = 24 and Ui 11.5 x 2 = 23, while Splash and Runes stay at 88 and
// 34; the line shaped in between must be dropped from the cache.
TEST_F(FontsTest, LaterCallsReloadTheScaledFacesOnly) {
    std::string err;
    ASSERT_TRUE(run(1.0f, 1.0f, err)) << err;
    SDL_Texture* atlas = engine.atlas.get();
    std::vector<RuneParticle> before = runes;
    engine.shape(FaceSlot::Title, "cached");

    ASSERT_TRUE(run(2.0f, 1.0f, err)) << err;
    EXPECT_EQ(engine.atlas.get(), atlas);  // not initialised again
    EXPECT_EQ(engine.pixelSize(FaceSlot::Title), 30);
    EXPECT_EQ(engine.pixelSize(FaceSlot::Body), 24);
    EXPECT_EQ(engine.pixelSize(FaceSlot::Ui), 23);
    EXPECT_EQ(engine.pixelSize(FaceSlot::Splash), 88);
    EXPECT_EQ(engine.pixelSize(FaceSlot::Runes), 34);
    EXPECT_TRUE(sameParticles(runes, before));
    EXPECT_EQ(engine.cachedLines(FaceSlot::Title), 0u);
    EXPECT_TRUE(log.empty());
}

// A mono file that is not a font makes Body and Ui use the serif face, shown by their 'Q' having
// the same glyph index as in the Title face, and the call still succeeds.
TEST_F(FontsTest, BrokenMonoFontFallsBackToTheTextFont) {
    testutil::TempDir dir;
    config.monoFont = dir / "broken.ttf";
    testutil::writeFile(config.monoFont, "not a font at all");
    std::string err;
    ASSERT_TRUE(run(1.0f, 1.0f, err)) << err;
    for (FaceSlot slot : {FaceSlot::Body, FaceSlot::Ui}) {
        EXPECT_TRUE(engine.faceLoaded(slot));
        EXPECT_FALSE(looksMonospaced(engine, slot));
        EXPECT_EQ(engine.glyphIndex(slot, 'Q'), engine.glyphIndex(FaceSlot::Title, 'Q'));
    }
}

// The engine's message is passed through unchanged, and an empty particle list shows that nothing
// after the title face was run.
TEST_F(FontsTest, TitleFaceFailureStopsWithTheEngineMessage) {
    config.serifFont = "/nonexistent/serif.ttf";
    std::string err;
    EXPECT_FALSE(run(1.0f, 1.0f, err));
    EXPECT_EQ(err, "cannot read font: /nonexistent/serif.ttf");
    EXPECT_TRUE(runes.empty());
}

// With no renderer the glyph atlas cannot be made; rfind(prefix, 0) == 0 checks that the error
// starts with that prefix.
TEST_F(FontsTest, EngineThatCannotStartStopsEverything) {
    renderer.reset();
    std::string err;
    EXPECT_FALSE(run(1.0f, 1.0f, err));
    EXPECT_EQ(err.rfind("glyph atlas allocation failed: ", 0), 0u) << err;
    EXPECT_FALSE(engine.faceLoaded(FaceSlot::Title));
}

TEST_F(FontsTest, SplashOffLeavesSplashAndRunesAlone) {
    config.splash = false;
    std::string err;
    ASSERT_TRUE(run(1.0f, 1.0f, err)) << err;
    EXPECT_TRUE(engine.faceLoaded(FaceSlot::Ui));
    EXPECT_FALSE(engine.faceLoaded(FaceSlot::Splash));
    EXPECT_FALSE(engine.faceLoaded(FaceSlot::Runes));
    EXPECT_TRUE(runes.empty());
    EXPECT_EQ(runeGlyphs, 0u);
    EXPECT_TRUE(log.empty());
}

// In this fake face a glyph index of code point + 1 shows which letter was picked, and 0 means the
// letter is missing. Five runes are not enough, so the 20 Latin look-alikes are used and `runic`
// is cleared; with six runes those six come back in table order.
TEST(RuneGlyphs, MoreThanFiveRunesOrTheLatinLookAlikes) {
    // A face with the first `runes` Futhark letters and every Latin letter;
    // glyph index = code point + 1 so a missing letter is easy to see.
    auto face = [](size_t runesPresent, bool latin) {
        return [=](uint32_t cp) -> uint32_t {
            for (size_t i = 0; i < runesPresent; ++i)
                if (kFuthark[i] == cp)
                    return cp + 1;
            return latin && cp < 0x200 ? cp + 1 : 0;
        };
    };
    bool runic = true;
    std::vector<uint32_t> got = pickRuneGlyphs(face(5, true), runic);
    EXPECT_FALSE(runic);
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got.front(), uint32_t('I') + 1);
    EXPECT_EQ(got.back(), 0x01B5u + 1);

    got = pickRuneGlyphs(face(6, true), runic);
    EXPECT_TRUE(runic);
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], kFuthark[i] + 1);

    // Missing letters are skipped, order kept.
    got = pickRuneGlyphs(
        [](uint32_t cp) -> uint32_t { return cp % 2 == 0 && cp >= 0x16A0 ? cp : 0; }, runic);
    // Only even code points from 0x16A0 up have a glyph here; the 14 that remain keep the table's
    // ascending order and are still enough for runic mode.
    EXPECT_TRUE(runic);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_LT(got[i - 1], got[i]);
    EXPECT_EQ(got.size(), 14u);  // the even code points of the table

    // A face with no glyphs at all yields an empty list, clears `runic`, and then gives no
    // particles.
    got = pickRuneGlyphs([](uint32_t) { return 0u; }, runic);
    EXPECT_FALSE(runic);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(makeRuneParticles(got, 1.0f).empty());
}

TEST(RuneParticles, FixedSeedAndDocumentedRanges) {
    const std::vector<uint32_t> glyphs = {11, 22, 33, 44, 55, 66, 77};
    const std::vector<RuneParticle> a = makeRuneParticles(glyphs, 1.0f);
    ASSERT_EQ(a.size(), 96u);
    EXPECT_TRUE(sameParticles(a, makeRuneParticles(glyphs, 1.0f)));

    // The first particle, from the first nine draws of xorshift32 seeded
    // with 0x9E3779B9.
    uint32_t state = 0x9E3779B9u;
    float r[9];
    // xorshift32 with shifts 13, 17 and 5; the top 24 bits divided by 2^24 give a float in [0, 1).
    for (float& v : r) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = float(state >> 8) / 16777216.0f;
    }
    const RuneParticle& p = a[0];
    // r[4] sets speed, scale and alpha together, so larger runes also drift faster and show
    // stronger; sideways runes move at 0.8 of that speed.
    EXPECT_EQ(p.glyphId, glyphs[size_t(r[0] * 7) % 7]);
    EXPECT_EQ(p.sideways, r[1] < 0.26f);
    EXPECT_FLOAT_EQ(p.lane, r[2]);
    EXPECT_FLOAT_EQ(p.phase, r[3]);
    EXPECT_FLOAT_EQ(p.speed, (0.012f + 0.055f * r[4]) * (p.sideways ? 0.8f : 1.0f));
    EXPECT_FLOAT_EQ(p.scale, 0.42f + 1.25f * r[4]);
    EXPECT_FLOAT_EQ(p.alpha, 0.045f + 0.16f * r[4]);
    EXPECT_FLOAT_EQ(p.wobble, 6 + 26 * r[5]);
    EXPECT_FLOAT_EQ(p.wobbleRate, 0.03f + 0.09f * r[6]);
    EXPECT_FLOAT_EQ(p.angle, 6.283f * r[7]);
    EXPECT_FLOAT_EQ(p.spin, (r[8] - 0.5f) * 0.08f);

    // The bounds follow from the formulas: speed runs from 0.012 x 0.8 up to 0.012 + 0.055 =
    // 0.067, scale from 0.42 to 0.42 + 1.25 = 1.67, and spin is at most 0.5 x 0.08 = 0.04 either
    // way.
    std::set<uint32_t> used;
    int sideways = 0;
    for (const RuneParticle& q : a) {
        used.insert(q.glyphId);
        sideways += q.sideways;
        EXPECT_GE(q.lane, 0.0f);
        EXPECT_LT(q.lane, 1.0f);
        EXPECT_GE(q.speed, 0.012f * 0.8f);
        EXPECT_LE(q.speed, 0.067f);
        EXPECT_GE(q.scale, 0.42f);
        EXPECT_LE(q.scale, 1.67f);
        EXPECT_LE(std::fabs(q.spin), 0.04f);
    }
    // All seven glyphs must appear; with a 0.26 chance each, about 25 of the 96 particles are
    // sideways, and the 10 to 40 window allows for the spread around that.
    EXPECT_EQ(used.size(), glyphs.size());
    EXPECT_GT(sideways, 10);
    EXPECT_LT(sideways, 40);

    // The display scale widens the wobble and nothing else.
    const std::vector<RuneParticle> big = makeRuneParticles(glyphs, 2.0f);
    // Doubling the display scale must double only the wobble; glyph and speed come from the same
    // draws and stay exactly equal.
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_FLOAT_EQ(big[i].wobble, 2 * a[i].wobble);
        EXPECT_EQ(big[i].glyphId, a[i].glyphId);
        EXPECT_EQ(big[i].speed, a[i].speed);
    }
}
