// The list's scroll rule, shared by the selection (which keeps the cursor in
// view) and the screen's layout.
#pragma once

#include <cstddef>

namespace zemlo::frame {

// The five heights of the frame, in output pixels.
struct Lengths {
    float menuH = 0;
    float statusH = 0;
    float searchH = 0;
    float headerH = 0;
    float rowH = 0;
};

// Whole list rows that fit between the column header and the status line;
// at least 1.
int rowsFit(float pixelH, const Lengths& lengths);

// The scroll position that keeps `cursor` in view of `fit` rows out of
// `count`, starting from `scroll`.
float clampedScroll(float scroll, std::size_t cursor, std::size_t count, int fit);

}  // namespace zemlo::frame
