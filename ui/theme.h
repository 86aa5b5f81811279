// The six named colours of the interface.
#pragma once

#include "base/color.h"

namespace zemlo::theme {


inline constexpr Color vellum{0xCF, 0xC6, 0xB6, 255};     // main text
inline constexpr Color vellumDim{0x8C, 0x84, 0x78, 255};  // secondary text
inline constexpr Color dim{0x5A, 0x54, 0x49, 255};        // faint text, labels, hints
inline constexpr Color gold{0xB0, 0x8D, 0x57, 255};       // keys, tags, status messages
inline constexpr Color ember{0xC0, 0x5A, 0x44, 255};      // attention: unread, links, carets
inline constexpr Color oxblood{0x9D, 0x34, 0x36, 255};    // the mark, accent lines, marked rows

}  // namespace zemlo::theme
