// The cursor is the top-left corner of the next free position. Coordinates
// stay within 1..1022 so that every glyph keeps a transparent pixel on each
// side inside the 1024 x 1024 texture.
#include "text/atlaspack.h"

namespace zemlo {

namespace {
constexpr int kLimit = AtlasPacker::kSize - 1;
}

bool AtlasPacker::place(int width, int height, int& x, int& y) {
    if (full_ || width <= 0 || height <= 0)
        return false;
    // Larger than an empty atlas: it can never be placed, and giving up on it
    // must not cost the glyphs that still fit.
    if (1 + width > kLimit || 1 + height > kLimit)
        return false;
    if (x_ + width > kLimit) {
        x_ = 1;
        y_ = y_ + rowH_ + 1;
        rowH_ = 0;
    }
    if (y_ + height > kLimit) {
        full_ = true;
        return false;
    }
    x = x_;
    y = y_;
    x_ += width + 1;
    if (height > rowH_)
        rowH_ = height;
    return true;
}

void AtlasPacker::reset() {
    x_ = 1;
    y_ = 1;
    rowH_ = 0;
    full_ = false;
}

void AtlasPacker::setCursor(int x, int y, int rowHeight) {
    x_ = x;
    y_ = y;
    rowH_ = rowHeight;
}

}  // namespace zemlo
