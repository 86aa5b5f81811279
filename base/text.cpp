#include "base/text.h"

#include <cstdint>
#include <cstring>

namespace zemlo {

std::string_view trim(std::string_view s, std::string_view blanks) {
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string percentEncode(std::string_view s, bool (*keep)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (keep(b)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s` that is not a
// C1 control; 0 when there is none (an ASCII byte, a C1 control, a stray or
// truncated sequence, an overlong form, a surrogate or a code point past
// U+10FFFF).
std::size_t printableSequence(std::string_view s) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = at(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        if (b == 0xC2) low = 0xA0;  // U+0080 to U+009F are the C1 controls
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return n;
}

// Whether all eight bytes of `w` are printable ASCII, 0x20 to 0x7E. (A
// byte below 0x20 or equal to 0x7F always shows in the lowest such byte's
// borrow; the bytes from 0x80 on are caught by their high bit.)
bool printableAscii(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;
    const uint64_t del = w ^ (kOnes * 0x7F);
    const uint64_t isDel = (del - kOnes) & ~del & kHigh;
    return ((w & kHigh) | below | isDel) == 0;
}

}  // namespace

void appendTerminalSafe(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < s.size()) {
        // Printable ASCII runs, the usual case, are found eight bytes at a
        // time and copied a run at a time.
        std::size_t run = i;
        uint64_t word = 0;
        while (run + 8 <= s.size() && (std::memcpy(&word, s.data() + run, 8), printableAscii(word))) run += 8;
        while (run < s.size() && s[run] >= 0x20 && s[run] < 0x7F) ++run;
        out.append(s, i, run - i);
        i = run;
        if (i == s.size()) break;
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80) {
            if (const std::size_t n = printableSequence(s.substr(i))) {
                out.append(s, i, n);
                i += n;
                continue;
            }
        }
        // A control or a byte outside valid UTF-8; a C1 control's second
        // byte follows as a continuation byte standing alone.
        out += '\\';
        out += 'x';
        out += kHex[b >> 4];
        out += kHex[b & 15];
        ++i;
    }
}

std::string terminalSafe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendTerminalSafe(out, s);
    return out;
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace zemlo
