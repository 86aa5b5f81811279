// Turning FreeType's glyph coverage into the atlas's pixels: a gamma table
// maps coverage to alpha, and each pixel becomes white with that alpha.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace zemlo {

using GammaTable = std::array<uint8_t, 256>;

// Entry i = round(255 * (i / 255) ^ gamma), kept within 0..255.
GammaTable gammaTable(float gamma);

// Writes the bitmap as width x height pixels of bytes 255, 255, 255, alpha
// into `out` (grown when too small, never shrunk). Reads 8-bit grey, 1-bit
// mono (as 0 or 255) and the alpha of colour bitmaps; false for any other
// pixel mode.
bool coverageToRgba(const FT_Bitmap& bitmap, const GammaTable& table, std::vector<uint8_t>& out);

}  // namespace zemlo
