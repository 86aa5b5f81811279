// The first call starts the text engine and loads all five faces; a later
// call (after the display scale changed) reloads the title, body and
// interface faces at the new sizes and leaves the splash face, the rune face
// and the particles as they are. Every call ends by setting the features,
// which also empties the caches and the atlas for the new sizes.
#include "ui/fonts.h"

#include <cmath>

#include "app/app.h"
#include "app/fontfind.h"

namespace zemlo {

namespace {

constexpr size_t kParticles = 96;
constexpr size_t kMinRunes = 6;

// Marsaglia's xorshift32 with a fixed seed, giving floats in 0..1.
class Xorshift {
public:
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return float(state_ >> 8) / 16777216.0f;
    }

private:
    uint32_t state_ = 0x9E3779B9u;
};

// Loads a face; when that fails and a second file is given, tries that one.
void loadWithFallback(TextEngine& engine, FaceSlot slot, const std::string& path,
                      const std::string& fallback, float size) {
    std::string ignored;
    if (!engine.loadFace(slot, path, size, 400.0f, ignored) && !fallback.empty())
        engine.loadFace(slot, fallback, size, 400.0f, ignored);
}

}  // namespace

std::vector<uint32_t> pickRuneGlyphs(const std::function<uint32_t(uint32_t)>& glyphIndex,
                                     bool& runic) {
    std::vector<uint32_t> found;
    for (uint32_t cp : kFuthark) {
        if (uint32_t g = glyphIndex(cp))
            found.push_back(g);
    }
    runic = found.size() >= kMinRunes;
    if (runic)
        return found;
    found.clear();
    for (uint32_t cp : kFallbackRunes) {
        if (uint32_t g = glyphIndex(cp))
            found.push_back(g);
    }
    return found;
}

std::vector<RuneParticle> makeRuneParticles(const std::vector<uint32_t>& glyphs,
                                            float displayScale) {
    std::vector<RuneParticle> out;
    if (glyphs.empty())
        return out;
    out.reserve(kParticles);
    Xorshift rng;
    const size_t count = glyphs.size();
    for (size_t i = 0; i < kParticles; ++i) {
        RuneParticle p;
        p.glyphId = glyphs[size_t(rng.next() * float(count)) % count];
        p.sideways = rng.next() < 0.26f;
        p.lane = rng.next();
        p.phase = rng.next();
        const float r4 = rng.next();
        p.speed = (0.012f + 0.055f * r4) * (p.sideways ? 0.8f : 1.0f);
        p.scale = 0.42f + 1.25f * r4;
        p.alpha = 0.045f + 0.16f * r4;
        p.wobble = (6.0f + 26.0f * rng.next()) * displayScale;
        p.wobbleRate = 0.03f + 0.09f * rng.next();
        p.angle = 6.283f * rng.next();
        p.spin = (rng.next() - 0.5f) * 0.08f;
        out.push_back(p);
    }
    return out;
}

bool initFonts(ScreenFonts& state, std::string& error) {
    TextEngine& engine = state.engine;
    const Config& cfg = state.config;
    const float s = state.displayScale;
    const float z = state.uiScale;

    engine.gamma = cfg.gamma;
    if (!engine.faceLoaded(FaceSlot::Ui) && !engine.init(state.renderer, error))
        return false;

    const std::string text = !cfg.serifFont.empty() ? cfg.serifFont : findSystemFont(false);
    std::string mono = !cfg.monoFont.empty() ? cfg.monoFont : findSystemFont(true);
    if (text.empty()) {
        error = "no font found -- set serif_font in zemlo-cite.cfg";
        return false;
    }
    if (mono.empty())
        mono = text;

    if (!engine.loadFace(FaceSlot::Title, text, std::round(cfg.titleSize * z), cfg.weight, error))
        return false;
    loadWithFallback(engine, FaceSlot::Body, mono, text, std::round(cfg.bodySize * z));
    loadWithFallback(engine, FaceSlot::Ui, mono, text, std::round(cfg.uiFontSize * s));

    if (cfg.splash && !engine.faceLoaded(FaceSlot::Splash)) {
        std::string ignored;
        engine.loadFace(FaceSlot::Splash, text, std::round(88.0f * s), cfg.weight, ignored);

        const float runeSize = std::round(34.0f * s);
        const std::string runeFont = findRuneFont();
        const bool runeLoaded =
            !runeFont.empty() && engine.loadFace(FaceSlot::Runes, runeFont, runeSize, 400.0f, ignored);
        if (!runeLoaded)
            engine.loadFace(FaceSlot::Runes, text, runeSize, 400.0f, ignored);

        state.runes.clear();
        const std::vector<uint32_t> glyphs = pickRuneGlyphs(
            [&engine](uint32_t cp) { return engine.glyphIndex(FaceSlot::Runes, cp); }, state.runic);
        state.runeGlyphs = glyphs.size();
        state.runes = makeRuneParticles(glyphs, s);
    }

    engine.setFeatures(cfg.features);
    return true;
}

bool loadScreenFonts(App& app, std::string& error) {
    ScreenFonts state{app.textEngine, app.renderer.get(), app.config, app.displayScale,
                      app.uiScale,    app.runes,          app.runic,  app.runeGlyphs};
    return initFonts(state, error);
}

}  // namespace zemlo
