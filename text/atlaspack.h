// Shelf packing of glyph bitmaps into the square glyph atlas: glyphs go left
// to right in rows, one pixel apart and one pixel from the top and left
// edges, and a new row starts below the tallest glyph of the current one.
// Once a glyph does not fit below the last row the atlas is full until reset.
#pragma once

namespace zemlo {

class AtlasPacker {
public:
    static constexpr int kSize = 1024;

    // Finds room for a width x height bitmap and moves the cursor past it.
    // False when it does not fit: a glyph that fits no row at all is refused
    // and leaves the packer as it was; otherwise the atlas becomes full.
    bool place(int width, int height, int& x, int& y);
    void reset();

    bool full() const { return full_; }
    int cursorX() const { return x_; }
    int cursorY() const { return y_; }
    int rowHeight() const { return rowH_; }
    // Moves the cursor, so callers can start from a chosen position.
    void setCursor(int x, int y, int rowHeight);

private:
    int x_ = 1;
    int y_ = 1;
    int rowH_ = 0;
    bool full_ = false;
};

}  // namespace zemlo
