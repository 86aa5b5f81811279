// One drifting letter of the start-up mark, as the App keeps it; the
// screen's fonts make them and the splash draws them.
#pragma once

#include <cstdint>

namespace zemlo {

// One drifting letter of the splash; every value is fixed at creation.
struct RuneParticle {
    uint32_t glyphId = 0;   // glyph index in FaceSlot::Runes
    bool sideways = false;  // drifts horizontally rather than vertically
    float lane = 0;         // across the drift, fraction of the window
    float phase = 0;        // start along the drift; also the wobble's phase
    float speed = 0;        // window lengths per second
    float wobble = 0;       // side-to-side amplitude, pixels
    float wobbleRate = 0;   // wobbles per second
    float scale = 0;        // size relative to the glyph's bitmap
    float angle = 0;        // starting rotation, radians
    float spin = 0;         // radians per second
    float alpha = 0;        // opacity
};

}  // namespace zemlo
