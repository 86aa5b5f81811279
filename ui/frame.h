// The frame of the window: the colours the drawing code fixes besides the
// named theme colours, the layout lengths and pane widths, the scroll rule
// and the word wrapping rule. These are plain functions of numbers so that
// the panes, input handling and the tests share one definition; the App's
// drawing members (render, fillRect, drawGlyphs, ...) are built on them in
// frame.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "ui/theme.h"

namespace zemlo::frame {

inline constexpr Color background{0x0C, 0x0B, 0x0E, 255};  // window, column header, veils
inline constexpr Color panel{0x13, 0x12, 0x18, 255};       // bars, sidebar, menu panels, help box
inline constexpr Color rule{0x21, 0x1F, 0x26, 255};        // separator lines and borders
inline constexpr Color detailFill{0x12, 0x11, 0x16, 255};  // detail pane
inline constexpr Color bandFill{0x10, 0x0E, 0x13, 255};    // every other list row

// The five heights of the frame, in output pixels.
struct Lengths {
    float menuH = 0;
    float statusH = 0;
    float searchH = 0;
    float headerH = 0;
    float rowH = 0;
};

// Line heights of the three text faces the layout depends on.
struct LineHeights {
    float ui = 0;
    float title = 0;
    float body = 0;
};

// s is the display scale, uiScale = s x zoom.
Lengths layoutLengths(const LineHeights& lines, float s, float uiScale, float rowPad, bool zen);

// Pane widths for an output width W; 0 for a pane that is off or in zen mode.
float sidebarWidth(float W, const Config& config, float s);
float detailWidth(float W, const Config& config, float s);
// What is left for the list, never less than 120.
float listWidth(float W, const Config& config, float s);

// The baseline that centres one line of text in a bar of height h at top.
float centredBaseline(float top, float h, float ascent, float descent);

// Whole list rows that fit between the column header and the status line;
// at least 1.
int rowsFit(float pixelH, const Lengths& lengths);

// The scroll position that keeps `cursor` in view of `fit` rows out of
// `count`, starting from `scroll`.
float clampedScroll(float scroll, std::size_t cursor, std::size_t count, int fit);

// Breaks text into lines no wider than maxWidth at single spaces and line
// feeds; a word wider than maxWidth (a link, a long range) is broken inside,
// after a "/", "-", "." and the like where one lies in the second half of
// what fits, else between characters. `width` measures a line.
std::vector<std::string> wrapWords(std::string_view text, float maxWidth,
                                   const std::function<float(std::string_view)>& width);

}  // namespace zemlo::frame
