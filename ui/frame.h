// The frame of the window: the colours the drawing code fixes besides the
// named theme colours, the layout lengths and pane widths, the scroll rule
// and the word wrapping rule. These are plain functions of numbers so that
// the panes, input handling and the tests share one definition; the
// drawing primitives of the App (render, fillRect, drawGlyphs, ...) are
// built on them in frame.cpp. The scroll rule is in app/scroll.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "app/app.h"
#include "app/config.h"
#include "app/scroll.h"
#include "ui/theme.h"

namespace zemlo::frame {

inline constexpr Color background{0x0C, 0x0B, 0x0E, 255};  // window, column header, veils
inline constexpr Color panel{0x13, 0x12, 0x18, 255};       // bars, sidebar, menu panels, help box
inline constexpr Color rule{0x21, 0x1F, 0x26, 255};        // separator lines and borders
inline constexpr Color detailFill{0x12, 0x11, 0x16, 255};  // detail pane
inline constexpr Color bandFill{0x10, 0x0E, 0x13, 255};    // every other list row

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

// Breaks text into lines no wider than maxWidth at single spaces and line
// feeds; a word wider than maxWidth (a link, a long range) is broken inside,
// after a "/", "-", "." and the like where one lies in the second half of
// what fits, else between characters. `width` measures a line.
std::vector<std::string> wrapWords(std::string_view text, float maxWidth,
                                   const std::function<float(std::string_view)>& width);

}  // namespace zemlo::frame

namespace zemlo {

// Layout and drawing primitives of the window, built on the rules above.
// One frame: the panes and layers in their order.
void render(App& app);
// The output size and the layout lengths, from the renderer and the fonts.
void updateViewport(App& app);
float listW(const App& app);
void fillRect(App& app, float x, float y, float w, float h, Color color, float alpha);
void drawGlyphs(App& app, FaceSlot slot, const ShapedLine& line, float x, float baseline, Color color,
                float alpha, float clipLeft, float clipRight);
void drawString(App& app, float x, float baseline, std::string_view text, Color color, float alpha);
float drawClipped(App& app, FaceSlot slot, float x, float baseline, float maxWidth,
                  std::string_view text, Color color);
std::vector<std::string> wrapText(App& app, FaceSlot slot, std::string_view text, float maxWidth);
void flushGlyphs(App& app);

// The smallest output size at which no pane, label or hint overlaps
// another and every menu opens above the status line; applied to the
// window as its minimum size.
struct PixelSize {
    int w = 0;
    int h = 0;
};
PixelSize minimumSize(App& app);
void applyMinimumSize(App& app);

}  // namespace zemlo
