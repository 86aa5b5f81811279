// PNG writer for screenshots: 8-bit RGBA, one IDAT of stored deflate blocks.
#pragma once

#include <cstdint>
#include <string>

namespace zemlo::png {

// Writes width x height RGBA pixels (rows top to bottom, no padding) to
// `path`. False with `err` set when there is nothing to write or the file
// cannot be written completely.
bool write(const std::string& path, int32_t width, int32_t height, const uint8_t* rgba, std::string& err);

// The complete PNG file in memory (what write() puts on disk).
std::string encode(int32_t width, int32_t height, const uint8_t* rgba);

uint32_t adler32(const uint8_t* data, size_t length);

}  // namespace zemlo::png
