// The PNG file is assembled in memory: signature, IHDR, one IDAT holding a
// zlib stream of stored (uncompressed) deflate blocks over the filtered rows
// (filter byte 0 before every row), and IEND. No compression is attempted,
// so any reader opens the file and the writer needs no compression library.
#include "codec/png.h"

#include <cstdio>

#include "codec/zip.h"

namespace zemlo::png {

namespace {

void be32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void chunk(std::string& out, const char* type, const std::string& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.append(type, 4);
    out.append(data);
    be32(out, zip::crc32(reinterpret_cast<const uint8_t*>(out.data() + start), out.size() - start));
}

// Anything whose IDAT would not fit a 32-bit chunk length cannot be a PNG.
bool tooLarge(int32_t width, int32_t height) {
    uint64_t filtered = static_cast<uint64_t>(height) * (1 + static_cast<uint64_t>(width) * 4);
    uint64_t blocks = filtered / 65535 + 1;
    return filtered + blocks * 5 + 6 > 0xFFFFFFFFull;
}

}  // namespace

uint32_t adler32(const uint8_t* data, size_t length) {
    uint32_t s1 = 1, s2 = 0;
    while (length > 0) {
        size_t run = length < 5552 ? length : 5552;
        length -= run;
        for (size_t i = 0; i < run; ++i) {
            s1 += data[i];
            s2 += s1;
        }
        data += run;
        s1 %= 65521;
        s2 %= 65521;
    }
    return s2 * 65536 + s1;
}

std::string encode(int32_t width, int32_t height, const uint8_t* rgba) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::string filtered;
    filtered.reserve(static_cast<size_t>(height) * (1 + rowBytes));
    for (int32_t y = 0; y < height; ++y) {
        filtered.push_back('\0');
        filtered.append(reinterpret_cast<const char*>(rgba) + static_cast<size_t>(y) * rowBytes, rowBytes);
    }

    std::string z;
    z.reserve(filtered.size() + filtered.size() / 65535 * 5 + 16);
    z.push_back(static_cast<char>(0x78));
    z.push_back(static_cast<char>(0x01));
    size_t at = 0;
    do {
        size_t len = filtered.size() - at < 65535 ? filtered.size() - at : 65535;
        bool last = at + len == filtered.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<char>(len & 0xFF));
        z.push_back(static_cast<char>(len >> 8));
        z.push_back(static_cast<char>(~len & 0xFF));
        z.push_back(static_cast<char>((~len >> 8) & 0xFF));
        z.append(filtered, at, len);
        at += len;
    } while (at < filtered.size());
    be32(z, adler32(reinterpret_cast<const uint8_t*>(filtered.data()), filtered.size()));
    filtered.clear();
    filtered.shrink_to_fit();

    std::string ihdr;
    be32(ihdr, static_cast<uint32_t>(width));
    be32(ihdr, static_cast<uint32_t>(height));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);

    std::string file("\x89PNG\r\n\x1a\n", 8);
    file.reserve(z.size() + 64);
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", std::string());
    return file;
}

bool write(const std::string& path, int32_t width, int32_t height, const uint8_t* rgba, std::string& err) {
    if (width <= 0 || height <= 0 || !rgba) {
        err = "nothing to write";
        return false;
    }
    if (tooLarge(width, height)) {
        err = "image too large for one png: " + path;
        return false;
    }
    std::string file = encode(width, height, rgba);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        err = "cannot write " + path;
        return false;
    }
    size_t written = std::fwrite(file.data(), 1, file.size(), f);
    // A failed close can lose buffered bytes as surely as a short write.
    bool closed = std::fclose(f) == 0;
    if (written != file.size() || !closed) {
        err = "short write to " + path;
        return false;
    }
    return true;
}

}  // namespace zemlo::png
