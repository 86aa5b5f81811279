// The window's display scale as put together from what SDL 2 reports.
#include <gtest/gtest.h>

#include "app/platform.h"
#include "text/sdlwrap.h"

using namespace zemlo;

// The density is drawable width over window width, e.g. 2680 / 1340 = 2; a zero on either side
// gives 1. dpiScale divides by 96, so 120 gives 1.25 and 144 gives 1.5, while anything at or below
// 96, zero and negative included, gives 1.
TEST(Platform, PixelDensityAndDpiScale) {
    EXPECT_FLOAT_EQ(platform::pixelDensity(2680, 1340), 2.0f);
    EXPECT_FLOAT_EQ(platform::pixelDensity(1340, 1340), 1.0f);
    EXPECT_FLOAT_EQ(platform::pixelDensity(100, 0), 1.0f);
    EXPECT_FLOAT_EQ(platform::pixelDensity(0, 100), 1.0f);
    const std::pair<float, float> dpis[] = {
        {0, 1}, {-5, 1}, {96, 1}, {120, 1.25f}, {144, 1.5f}, {192, 2}, {93.98f, 1}, {72, 1}};
    for (auto [dpi, scale] : dpis)
        EXPECT_FLOAT_EQ(platform::dpiScale(dpi), scale) << dpi;
}

TEST(Platform, DisplayScaleOfAHeadlessWindow) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // The braces around the window and renderer destroy both before the video subsystem is
        // shut down.
        sdl::Window window(SDL_CreateWindow("scale", 0, 0, 320, 200, platform::kHighPixelDensity));
        ASSERT_TRUE(window) << SDL_GetError();
        sdl::Renderer renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
        ASSERT_TRUE(renderer) << SDL_GetError();
        // The dummy driver draws at window size and reports no DPI.
        EXPECT_FLOAT_EQ(platform::displayScale(window.get(), renderer.get()), 1.0f);
        // A missing renderer still yields a scale, without failing.
        EXPECT_FLOAT_EQ(platform::displayScale(window.get(), nullptr), 1.0f);
    }
    // With neither a window nor a renderer the scale falls back to 1.
    EXPECT_FLOAT_EQ(platform::displayScale(nullptr, nullptr), 1.0f);
    // Pairs with the SDL_InitSubSystem call at the top of this test.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
