// In-memory PDF fixtures. The DEFLATE encoder writes one final block with
// the fixed Huffman codes of RFC 1951: each byte as a literal, and runs of a
// repeated byte as one literal followed by length-258, distance-1 copies,
// which is enough to make a stream that inflates a thousandfold.
#include "pdffixtures.h"

#include "codec/zip.h"

#include <cstdint>
#include <cstdio>

namespace pdffix {

namespace {

// Packs bits into bytes starting at each byte's lowest bit, the order DEFLATE reads them; acc_
// gathers the bits and each full byte is appended to out_.
class BitWriter {
public:
    void bits(uint32_t value, int count) {  // least-significant bit first
        for (int i = 0; i < count; ++i) put((value >> i) & 1);
    }
    void code(uint32_t value, int count) {  // Huffman codes go most-significant first
        for (int i = count - 1; i >= 0; --i) put((value >> i) & 1);
    }
    // A last partial byte is written with its unused high bits zero; finish does not reset the
    // writer.
    std::string finish() {
        if (used_) out_ += char(acc_);
        return out_;
    }

private:
    void put(uint32_t bit) {
        acc_ |= bit << used_;
        if (++used_ == 8) {
            out_ += char(acc_);
            acc_ = 0;
            used_ = 0;
        }
    }
    std::string out_;
    // acc_ holds the byte in progress, and used_ counts how many of its eight bits are filled.
    uint32_t acc_ = 0;
    int used_ = 0;
};

// Fixed literal codes: bytes 0 to 143 take eight bits counted from 0x30, and bytes 144 to 255 take
// nine bits counted from 0x190; for example 'A' (65) is 0x71 in eight bits and 200 is 0x1C8 in
// nine.
void literal(BitWriter& w, unsigned char c) {
    if (c < 144) w.code(0x30 + c, 8);
    else w.code(0x190 + (c - 144), 9);
}

// Length 258 is symbol 285 (8-bit code 0xC5), distance 1 is distance code 0.
void copy258(BitWriter& w) {
    w.code(0xC5, 8);
    w.code(0, 5);
}

// End of block is symbol 256, whose fixed code is seven zero bits.
void endBlock(BitWriter& w) { w.code(0, 7); }

// Adler-32 of `count` copies of c, in closed form: a grows by c for every
// byte and b by each successive a.
uint32_t adler32Run(unsigned char c, size_t count) {
    // 128-bit arithmetic keeps c times n(n+1)/2 from overflowing for any count. Example: three
    // bytes of value 1 give a = 4 and b = 3 + 6 = 9, the same as the step-by-step sums 2, 3 and 4.
    const unsigned __int128 m = 65521, n = count;
    uint32_t a = uint32_t((1 + c * n) % m);
    uint32_t b = uint32_t((n + c * (n * (n + 1) / 2)) % m);
    // b fills the high 16 bits and a the low 16, as in the zlib trailer.
    return (b << 16) | a;
}

std::string bigEndian32(uint32_t v) {
    std::string s;
    // Most significant byte first, the order in which the zlib trailer stores the checksum.
    for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
    return s;
}

// Needs a count of at least one, since count - 1 is taken unchecked; each copy repeats the byte
// just before it. For 600 bytes: one literal, two copies for 516 bytes, then 83 literals.
void writeRun(BitWriter& w, unsigned char c, size_t count) {
    literal(w, c);
    size_t left = count - 1;
    for (; left >= 258; left -= 258) copy258(w);
    for (; left > 0; --left) literal(w, c);
}

}  // namespace

std::string deflate(std::string_view data) {
    BitWriter w;
    w.bits(1, 1);  // final block
    w.bits(1, 2);  // fixed codes
    size_t i = 0;
    while (i < data.size()) {
        size_t j = i;
        while (j < data.size() && data[j] == data[i]) ++j;
        // Runs of 258 bytes or fewer are written as literals, one byte at a time.
        if (j - i > 258) {
            writeRun(w, data[i], j - i);
        } else {
            for (size_t k = i; k < j; ++k) literal(w, data[k]);
        }
        i = j;
    }
    endBlock(w);
    return w.finish();
}

std::string zlib(std::string_view data) {
    // Adler-32 step by step: a is one plus the sum of the bytes, b is the sum of every a, and both
    // are kept mod 65521.
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // 0x7801 is 30721, which is 31 × 991, the multiple of 31 that the zlib header check requires.
    return std::string("\x78\x01", 2) + deflate(data) + bigEndian32((b << 16) | a);
}

std::string zlibRun(char byte, size_t count) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    // With a count of zero the block holds only its end code, followed by the Adler-32 of nothing
    // (a = 1, b = 0).
    if (count > 0) writeRun(w, byte, count);
    endBlock(w);
    return std::string("\x78\x01", 2) + w.finish() + bigEndian32(adler32Run(byte, count));
}

std::string unzlib(std::string_view zlibData) {
    std::string out, err;
    // Skips the two header bytes without checking them; returns empty when there are fewer than
    // two bytes or inflate fails.
    if (zlibData.size() < 2 || !zemlo::zip::inflate(zlibData.data() + 2, zlibData.size() - 2, 0, out, err)) return {};
    return out;
}

std::string utf16Hex(const std::vector<unsigned>& units) {
    std::string s = "<FEFF";
    char buf[8];
    for (unsigned u : units) {
        // Each unit is masked to 16 bits and printed as four uppercase hex digits: {'A', 0xE9}
        // gives "<FEFF004100E9>".
        std::snprintf(buf, sizeof buf, "%04X", u & 0xFFFF);
        s += buf;
    }
    return s + ">";
}

std::string stream(std::string_view dict, std::string_view data) {
    // /Length counts only the data bytes, not the line ends around them.
    return "<< " + std::string(dict) + " /Length " + std::to_string(data.size()) + " >>\nstream\r\n" +
           std::string(data) + "\nendstream";
}

std::string flateStream(std::string_view data) { return stream("/Filter /FlateDecode", zlib(data)); }

std::string pdf(const std::vector<std::string>& objects, int infoObject) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the "N 0 obj" line is written, so the xref entry points at
        // that line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // Entry 0 is the free head of the list and /Size counts it, so three objects give "0 4" and
    // /Size 4.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t off : offsets) {
        // Each in-use entry is a ten-digit offset, generation 00000 and n, twenty bytes with its "
        // \n" ending.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
    if (infoObject > 0) out += " /Info " + std::to_string(infoObject) + " 0 R";
    // startxref gives the byte offset of the xref keyword.
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string simplePdf(const std::vector<std::string>& contents, const std::vector<std::string>& extra,
                      bool firstExtraIsInfo) {
    std::vector<std::string> objects;
    std::string kids;
    // Page i is object 4 + 2i and its content is 5 + 2i, after catalog 1, page tree 2 and font 3:
    // two pages list "4 0 R 6 0 R " with contents 5 and 7.
    for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(contents.size()) +
                      " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < contents.size(); ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back(contents[i]);
    }
    // Computed before the extras are appended, so it names the first extra: with one page, objects
    // 1 to 5 exist and the info object is 6.
    int info = firstExtraIsInfo && !extra.empty() ? int(objects.size()) + 1 : 0;
    objects.insert(objects.end(), extra.begin(), extra.end());
    return pdf(objects, info);
}

}  // namespace pdffix
