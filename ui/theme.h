// The colour type shared by the screen and the printed bibliography, and the
// six named colours of the interface. No SDL here: the printer uses it too.
#pragma once

#include <cstdint>

namespace zemlo {

// Red, green, blue, alpha. As one 32-bit value red is the lowest byte and
// alpha the highest.
struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    constexpr uint32_t packed() const {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }
    static constexpr Color unpack(uint32_t v) {
        return Color{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

namespace theme {

inline constexpr Color vellum{0xCF, 0xC6, 0xB6, 255};     // main text
inline constexpr Color vellumDim{0x8C, 0x84, 0x78, 255};  // secondary text
inline constexpr Color dim{0x5A, 0x54, 0x49, 255};        // faint text, labels, hints
inline constexpr Color gold{0xB0, 0x8D, 0x57, 255};       // keys, tags, status messages
inline constexpr Color ember{0xC0, 0x5A, 0x44, 255};      // attention: unread, links, carets
inline constexpr Color oxblood{0x9D, 0x34, 0x36, 255};    // the mark, accent lines, marked rows

}  // namespace theme
}  // namespace zemlo
