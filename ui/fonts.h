// The screen's fonts: which font file goes into which face slot of the text
// engine at which size, and the drifting runes of the start-up mark, made
// from the glyphs of a font with Runic letters (or Latin look-alikes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/runeparticle.h"
#include "text/textengine.h"

namespace zemlo {

class App;

// The 24 letters of the Elder Futhark.
inline constexpr std::array<uint32_t, 24> kFuthark = {
    0x16A0, 0x16A2, 0x16A6, 0x16A8, 0x16B1, 0x16B2, 0x16B7, 0x16B9, 0x16BA, 0x16BE, 0x16C1, 0x16C3,
    0x16C7, 0x16C8, 0x16C9, 0x16CA, 0x16CF, 0x16D2, 0x16D6, 0x16D7, 0x16DA, 0x16DC, 0x16DE, 0x16DF};

// Latin letters that look like runes: "IXYTFKNMWVAHLEPRBDƶƵ".
inline constexpr std::array<uint32_t, 20> kFallbackRunes = {
    'I', 'X', 'Y', 'T', 'F', 'K', 'N', 'M', 'W', 'V',
    'A', 'H', 'L', 'E', 'P', 'R', 'B', 'D', 0x01B6, 0x01B5};

// The parts of the application state that the screen fonts read and write.
struct ScreenFonts {
    TextEngine& engine;
    SDL_Renderer* renderer;
    const Config& config;
    float displayScale;
    float uiScale;
    std::vector<RuneParticle>& runes;
    bool& runic;
    std::size_t& runeGlyphs;
};

// Loads every face of the engine (initialising it on the first call) and, on
// the first call with the splash on, the splash and rune faces and the
// particles. False with `error` filled when the program cannot go on.
bool initFonts(ScreenFonts& state, std::string& error);

// initFonts with the App's engine, renderer, settings and scales.
bool loadScreenFonts(App& app, std::string& error);

// Glyph indices of the Runic table found by `glyphIndex`, in table order;
// when 5 or fewer are found, those of the Latin look-alikes instead.
// `runic` tells which table was used.
std::vector<uint32_t> pickRuneGlyphs(const std::function<uint32_t(uint32_t)>& glyphIndex,
                                     bool& runic);

// The 96 particles of the splash, drawn from `glyphs` by a fixed-seed
// generator, so every start makes the same set. None when `glyphs` is empty.
std::vector<RuneParticle> makeRuneParticles(const std::vector<uint32_t>& glyphs,
                                            float displayScale);

}  // namespace zemlo
