// PDF string objects and the little XML the XMP packet needs.
//
// readPdfString understands the two string syntaxes of PDF (literal strings
// with their escapes and nesting, hexadecimal strings); decodeTextString
// turns the resulting bytes into UTF-8 by the byte-order mark they carry.
// Everything here works on plain byte searches and never reads past the
// given text: a truncated string simply ends where the text ends.

#include "pdf/pdfstrings.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zemlo {

namespace pdfmeta {

namespace {

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isAlnum(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr uint32_t kReplacement = 0xFFFD;

// rdfItems keeps no more items than this: the most authors a paper has
// (collaborations sign with a few thousand) with room to spare, while a
// packet of millions of tiny items cannot cost millions of strings.
constexpr size_t kMaxItems = 10000;

// PDFDocEncoding where it differs from Latin-1: 0x18..0x1F are spacing
// accents, 0x80..0xA0 typographic characters. 0 marks an undefined code,
// which keeps its Latin-1 value.
constexpr uint16_t kDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr uint16_t kDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

void decodeUtf16(std::string_view b, std::string& out) {
    size_t i = 2;
    while (i + 1 < b.size()) {
        uint32_t u = (uint32_t(uint8_t(b[i])) << 8) | uint8_t(b[i + 1]);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < b.size()) {
            uint32_t lo = (uint32_t(uint8_t(b[i])) << 8) | uint8_t(b[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, ((u - 0xD800) << 10) + lo + 0x2400);
                i += 2;
                continue;
            }
        }
        // A lone surrogate has no UTF-8 form.
        appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
}

// Length of the well-formed UTF-8 sequence at i, or 0.
size_t utf8Length(std::string_view s, size_t i) {
    unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t min;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char d = s[i + k];
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void decodeUtf8(std::string_view b, std::string& out) {
    size_t i = 3;
    while (i < b.size()) {
        size_t len = utf8Length(b, i);
        if (len == 0) {
            appendUtf8(out, kReplacement);
            ++i;
        } else {
            out.append(b.substr(i, len));
            i += len;
        }
    }
}

void decodePdfDoc(std::string_view b, std::string& out) {
    for (unsigned char c : b) {
        uint32_t cp = c;
        if (c >= 0x18 && c <= 0x1F) cp = kDocLow[c - 0x18];
        else if (c >= 0x80 && c <= 0xA0 && kDocHigh[c - 0x80] != 0) cp = kDocHigh[c - 0x80];
        appendUtf8(out, cp);
    }
}

// Appends the string's bytes to raw; runs of plain bytes are copied whole.
void readLiteral(std::string_view text, size_t& pos, std::string& raw) {
    size_t i = pos + 1;
    int depth = 1;
    const size_t n = text.size();
    while (i < n) {
        size_t run = i;
        while (run < n && text[run] != '\\' && text[run] != '(' && text[run] != ')') ++run;
        raw.append(text.data() + i, run - i);
        i = run;
        if (i >= n) break;
        char c = text[i];
        if (c == '\\') {
            if (i + 1 >= n) {
                raw += '\\';
                ++i;
                break;
            }
            char e = text[i + 1];
            i += 2;
            switch (e) {
            case '\n': break;
            case 'b': raw += '\b'; break;
            case 'f': raw += '\f'; break;
            case 'n': raw += '\n'; break;
            case 'r': raw += '\r'; break;
            case 't': raw += '\t'; break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = unsigned(e - '0');
                    for (int k = 0; k < 2 && i < n && text[i] >= '0' && text[i] <= '7'; ++k, ++i)
                        value = value * 8 + unsigned(text[i] - '0');
                    raw += char(value & 0xFF);
                } else {
                    raw += e;  // "(", ")", "\" and anything unknown stand for themselves
                }
            }
        } else if (c == '(') {
            ++depth;
            raw += c;
            ++i;
        } else {
            ++i;
            if (--depth == 0) break;
            raw += c;
        }
    }
    pos = i;
}

void readHex(std::string_view text, size_t& pos, std::string& raw) {
    size_t i = pos + 1;
    int high = -1;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '>') break;
        int v = hexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            raw += char(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0) raw += char(high * 16);
    pos = i;
}

// True when every byte is ASCII outside PDFDocEncoding's accents at 0x18
// to 0x1F: such text decodes to itself (a byte-order mark is not ASCII).
bool plainAscii(std::string_view b) {
    for (unsigned char c : b) {
        if (c >= 0x80 || (c >= 0x18 && c <= 0x1F)) return false;
    }
    return true;
}

}  // namespace

std::string squeeze(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool gap = false;
    for (char c : s) {
        if (isSpace(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string decodeTextString(std::string_view bytes) {
    std::string out;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
        decodeUtf16(bytes, out);
    } else if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
               uint8_t(bytes[2]) == 0xBF) {
        decodeUtf8(bytes, out);
    } else {
        decodePdfDoc(bytes, out);
    }
    return out;
}

bool readPdfString(std::string_view text, size_t& pos, std::string& out) {
    if (pos >= text.size()) return false;
    const bool literal = text[pos] == '(';
    if (!literal && !(text[pos] == '<' && pos + 1 < text.size() && text[pos + 1] != '<')) return false;
    // The bytes are collected in out itself; most strings are plain ASCII,
    // which every decoding leaves as it is, so only the others are decoded.
    out.clear();
    if (literal) readLiteral(text, pos, out);
    else readHex(text, pos, out);
    if (!plainAscii(out)) out = decodeTextString(out);
    return true;
}

void LongestValue::seen(size_t at) {
    if (at < from_) return;
    const size_t after = at + key_.size();
    if (after < text_.size() && (isAlnum(text_[after]) || text_[after] == '_')) {
        from_ = at + 1;
        return;
    }
    size_t v = after;
    while (v < text_.size() && isSpace(text_[v])) ++v;
    std::string value;
    if (readPdfString(text_, v, value)) {
        value = squeeze(value);
        if (value.size() > best_.size()) best_ = std::move(value);
        // Go on after the string, not inside it: a key written inside a
        // string value is text, and re-reading from every such key would
        // make nested hostile input quadratic.
        from_ = v;
    } else {
        from_ = after;
    }
}

std::string dictString(std::string_view text, std::string_view key) {
    LongestValue value(text, key);
    size_t at;
    while ((at = findBytes(text, key, value.resume())) != std::string_view::npos) value.seen(at);
    return value.longest();
}

std::string xmlTag(std::string_view xml, std::string_view name) {
    std::string open(1, '<');
    open.append(name);
    size_t at = findBytes(xml, open);
    if (at == std::string_view::npos) return {};
    size_t nameEnd = at + open.size();
    size_t gt = xml.find('>', nameEnd);
    if (gt == std::string_view::npos) return {};
    if (gt > nameEnd && xml[gt - 1] == '/') return {};
    std::string close("</");
    close.append(name).push_back('>');
    size_t end = findBytes(xml, close, gt + 1);
    if (end == std::string_view::npos) return {};
    return std::string(xml.substr(gt + 1, end - gt - 1));
}

std::string unescapeXml(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        size_t semi = s.substr(i + 1, 10).find(';');
        if (semi == std::string_view::npos) {
            out += s[i++];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi);
        i += semi + 2;
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() >= 2 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int v = hex ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
                if (v < 0) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + uint32_t(v);
            }
            if (!ok || cp == 0) continue;
            // Values without a UTF-8 form become the replacement character.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
            appendUtf8(out, cp);
        }
    }
    return out;
}

std::vector<std::string> rdfItems(std::string_view xml) {
    std::vector<std::string> items;
    size_t from = 0;
    for (;;) {
        size_t open = findBytes(xml, "<rdf:li", from);
        if (open == std::string_view::npos) break;
        size_t gt = xml.find('>', open);
        if (gt == std::string_view::npos) break;
        size_t close = findBytes(xml, "</rdf:li>", gt);
        if (close == std::string_view::npos) break;
        std::string item = squeeze(unescapeXml(xml.substr(gt + 1, close - gt - 1)));
        if (!item.empty()) items.push_back(std::move(item));
        if (items.size() == kMaxItems) break;
        from = close + 9;
    }
    if (items.empty()) {
        std::string whole = squeeze(unescapeXml(xml));
        if (!whole.empty() && whole.find('<') == std::string::npos) items.push_back(std::move(whole));
    }
    return items;
}

size_t findBytes(std::string_view hay, std::string_view needle, size_t from) {
    if (from > hay.size() || needle.size() > hay.size() - from) return std::string_view::npos;
    const size_t n = needle.size();
    if (n == 0) return from;
    const char* h = hay.data();
    if (n == 1) {
        const void* hit = std::memchr(h + from, needle[0], hay.size() - from);
        return hit ? size_t(static_cast<const char*>(hit) - h) : std::string_view::npos;
    }
    const char first = needle[0];
    const char last = needle[n - 1];
    const size_t end = hay.size() - n + 1;  // candidates start before this
    size_t i = from;
#if defined(__SSE2__)
    // Sixteen candidates at a time: a candidate survives only when both its
    // first and its last byte match, which leaves few to compare in full.
    const __m128i f = _mm_set1_epi8(first);
    const __m128i l = _mm_set1_epi8(last);
    for (; i + 16 <= end; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(b, l))));
        while (mask != 0) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            if (std::memcmp(h + at + 1, needle.data() + 1, n - 2) == 0) return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < end; ++i) {
        if (h[i] == first && h[i + n - 1] == last && std::memcmp(h + i + 1, needle.data() + 1, n - 2) == 0)
            return i;
    }
    return std::string_view::npos;
}

}  // namespace pdfmeta

}  // namespace zemlo
