// Objects are appended to one growing string as they are written; each write
// records where the object starts, so the cross-reference table at the end is
// just the recorded offsets in number order.
#include "pdf/pdfwriter.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>

namespace zemlo::pdf {

// Object numbers start at 1: the new slot's index plus one. Its offset stays 0 until begin or a
// stream writer records the object.
int Writer::reserve() {
    offsets.push_back(0);
    return int(offsets.size());
}

void Writer::begin(int number, std::string_view body) {
    // The recorded offset is the first byte of "n 0 obj" in out, which the cross-reference table
    // needs.
    offsets[size_t(number) - 1] = out.size();
    out += std::to_string(number);
    out += " 0 obj\n";
    out += body;
    out += "\nendobj\n";
}

void Writer::beginStream(int number, std::string_view dict, std::string_view data) {
    offsets[size_t(number) - 1] = out.size();
    out += std::to_string(number);
    out += " 0 obj\n<< ";
    out += dict;
    out += " /Length ";
    out += std::to_string(data.size());
    out += " >>\nstream\n";
    out += data;
    out += "\nendstream\nendobj\n";
}

void Writer::beginDeflatedStream(int number, std::string_view dict, std::string_view data) {
    // compressBound gives the worst-case size for the buffer; compress2 lowers size to the bytes
    // it actually wrote, and the resize below trims to that.
    uLongf size = compressBound(uLong(data.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        // Only an allocation failure inside zlib gets here: the plain
        // stream is as valid, just larger.
        beginStream(number, dict, data);
        return;
    }
    packed.resize(size);
    std::string withFilter(dict);
    // The space keeps /Filter apart from the caller's last token; an empty dict gets none.
    if (!withFilter.empty()) withFilter += ' ';
    withFilter += "/Filter /FlateDecode";
    beginStream(number, withFilter, packed);
}

std::string Writer::finish(int root, int info) {
    const size_t table = out.size();
    const size_t count = offsets.size();
    out += "xref\n0 ";
    out += std::to_string(count + 1);
    // Entry 0 is the head of the free list with generation 65535, which is why the subsection and
    // /Size count one more than the objects written. This line is 20 bytes, as table entries are.
    out += "\n0000000000 65535 f \n";
    char line[32];
    for (uint64_t offset : offsets) {
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        out += line;
    }
    out += "trailer\n<< /Size ";
    out += std::to_string(count + 1);
    out += " /Root ";
    out += std::to_string(root);
    out += " 0 R /Info ";
    out += std::to_string(info);
    out += " 0 R >>\nstartxref\n";
    // startxref points at the "xref" keyword, whose offset was taken before the table was
    // appended.
    out += std::to_string(table);
    out += "\n%%EOF\n";
    return out;
}

void Pen::rect(float x, float y, float width, float height) {
    data += fmt(x);
    data += ' ';
    data += fmt(y);
    data += ' ';
    data += fmt(width);
    data += ' ';
    data += fmt(height);
    data += " re\n";
}

void Pen::fill(Color color) {
    data += rgb(color);
    data += " rg\nf\n";
}

std::string fmt(float value) {
    // to_chars is locale-independent and rounds like "%.2f" does.
    char buf[48];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0";
    std::string text(buf, end);
    // Fixed notation with two decimals always has a point here: 12.50 becomes 12.5 and 3.00
    // becomes 3.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string hex4(uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        // The low nibble goes last: 0x1A2B gives "1A2B", and 0x12345 gives "2345".
        text[size_t(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

std::string rgb(Color color) {
    // Each channel is scaled from 0 to 255: 255 gives 1, and 128 gives 0.50196, printed as 0.5.
    return fmt(color.r / 255.0f) + ' ' + fmt(color.g / 255.0f) + ' ' + fmt(color.b / 255.0f);
}

}  // namespace zemlo::pdf
