// The one place for differences between platforms and SDL versions. This
// build runs on SDL 2; the window's display scale is put together here from
// what SDL 2 reports.
#pragma once

#include <SDL.h>

namespace zemlo::platform {

// Window flag asking for a drawable at the display's full pixel resolution.
inline constexpr Uint32 kHighPixelDensity = SDL_WINDOW_ALLOW_HIGHDPI;

// Hints that must be set before SDL starts video: per-monitor DPI awareness
// on Windows, so that the window is drawn at the display's real pixels.
void prepareVideo();

// Render pixels per window unit; 1 when the window has no width.
float pixelDensity(int outputWidth, int windowWidth);

// Content scale from a display's logical DPI: dpi / 96, rounded to a quarter;
// 1 when no DPI is given or it rounds to less than 1.
float dpiScale(float dpi);

// The display scale of the window: its pixel density times, where the
// platform reports a logical DPI (Windows), the DPI's content scale.
// 1 when neither says otherwise.
float displayScale(SDL_Window* window, SDL_Renderer* renderer);

}  // namespace zemlo::platform
