// The colour type shared by the screen and the printed bibliography. No SDL
// here: the printer uses it too.
#pragma once

#include <cstdint>

namespace zemlo {

// Red, green, blue, alpha.
struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace zemlo
