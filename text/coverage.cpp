// FreeType bitmaps name their row step in `pitch`; a negative pitch means the
// rows are stored bottom first, with `buffer` at the lowest row in memory, so
// the top row is found at the far end.
#include "text/coverage.h"

#include <cmath>

namespace zemlo {

GammaTable gammaTable(float gamma) {
    GammaTable table{};
    for (int i = 0; i < 256; ++i) {
        float v = std::pow(float(i) / 255.0f, gamma) * 255.0f + 0.5f;
        // NaN or an infinity from a strange exponent must not reach the
        // integer conversion.
        if (!(v >= 0.0f))
            v = 0.0f;
        if (v > 255.0f)
            v = 255.0f;
        table[size_t(i)] = uint8_t(int(v));
    }
    return table;
}

bool coverageToRgba(const FT_Bitmap& bitmap, const GammaTable& table, std::vector<uint8_t>& out) {
    const unsigned width = bitmap.width;
    const unsigned rows = bitmap.rows;
    const unsigned char mode = bitmap.pixel_mode;
    if (mode != FT_PIXEL_MODE_GRAY && mode != FT_PIXEL_MODE_MONO && mode != FT_PIXEL_MODE_BGRA)
        return false;
    const size_t need = size_t(width) * rows * 4;
    if (out.size() < need)
        out.resize(need);
    const long pitch = bitmap.pitch;
    const unsigned char* row = bitmap.buffer;
    if (pitch < 0)
        row -= pitch * long(rows > 0 ? rows - 1 : 0);
    uint8_t* dst = out.data();
    for (unsigned y = 0; y < rows; ++y, row += pitch) {
        for (unsigned x = 0; x < width; ++x) {
            unsigned cover;
            if (mode == FT_PIXEL_MODE_GRAY)
                cover = row[x];
            else if (mode == FT_PIXEL_MODE_MONO)
                cover = (row[x >> 3] & (0x80u >> (x & 7))) ? 255u : 0u;
            else
                cover = row[x * 4 + 3];
            *dst++ = 255;
            *dst++ = 255;
            *dst++ = 255;
            *dst++ = table[cover];
        }
    }
    return true;
}

}  // namespace zemlo
