// The start-up mark's timing and drifting runes, as plain functions of
// numbers, drawn by ui/splash.cpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/fonts.h"
#include "ui/theme.h"
#include "app/app.h"

namespace zemlo {

namespace splash {

inline constexpr std::string_view kMark = "\xC6\xB6";  // the letter z with stroke
inline constexpr std::string_view kName = "zemlo cite";
inline constexpr std::string_view kMotto = "a shelf of papers, and the papers are on it";

// The splash's strength at `now` (all in milliseconds): 1 for the first two
// thirds of its time, then falling linearly to 0 at `end`; 0 from `end` on.
float strength(uint64_t start, uint64_t end, uint64_t now);

// Where one rune is drawn, t seconds into the splash.
struct RunePose {
    float x = 0;
    float y = 0;
    float angle = 0;  // radians
    float alpha = 0;  // fade f and the thinning near the text applied
};

// The field the runes drift over: output size W x H, display scale s, the
// motto's width (which sizes the quiet ellipse round the name and motto),
// and the runes' fade f.
struct RuneField {
    float W = 0;
    float H = 0;
    float s = 1;
    float mottoWidth = 0;
    float fade = 1;
};

RunePose runePose(const RuneParticle& p, float t, const RuneField& field);

// About one glyph in seven is dark: a fixed choice per glyph.
Color runeColor(uint32_t glyphId);

}  // namespace splash

// The start-up mark while it runs.
void drawSplash(App& app);

}  // namespace zemlo
