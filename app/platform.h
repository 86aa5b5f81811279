// The one place for differences between platforms and SDL versions. This
// build runs on SDL 2; the window's display scale is put together here from
// what SDL 2 reports.
#pragma once

#include <string>

#include <SDL.h>

namespace zemlo::platform {

// Window flag asking for a drawable at the display's full pixel resolution.
inline constexpr Uint32 kHighPixelDensity = SDL_WINDOW_ALLOW_HIGHDPI;

// Hints that must be set before SDL starts video: per-monitor DPI awareness
// on Windows, so that the window is drawn at the display's real pixels.
void prepareVideo();

// Whether the running video driver puts a window in front of somebody:
// false before video starts and for the headless drivers ("dummy",
// "offscreen"), which SDL falls back on when there is no display at all.
bool videoShown();

// Render pixels per window unit; 1 when the window has no width.
float pixelDensity(int outputWidth, int windowWidth);

// Content scale from a display's logical DPI: dpi / 96, rounded to a quarter;
// 1 when no DPI is given or it rounds to less than 1.
float dpiScale(float dpi);

// The display scale of the window: its pixel density times, where the
// platform reports a logical DPI (Windows), the DPI's content scale.
// 1 when neither says otherwise.
float displayScale(SDL_Window* window, SDL_Renderer* renderer);

// Creates one folder; false when it cannot be made (an existing folder is
// not an error).
bool createFolder(const std::string& path);

// Waits until the window system has carried out pending size changes of the
// window, as far as SDL 2 lets one find out: events are pumped until the
// window reports the asked size or a short time has passed.
void syncWindow(SDL_Window* window, int width, int height);

// --- files: begin (file dialogs, opening links)

// Hands a link (a file:// or http link) to the desktop's opener. On Linux
// that is xdg-open, started without a shell; false when it cannot be
// started or reports that nothing opened the link within a second.
bool openUrl(const std::string& url);

// --- files: end

}  // namespace zemlo::platform
