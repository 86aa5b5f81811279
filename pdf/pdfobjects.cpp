// A recursive-descent reader of PDF objects. Arrays and dictionaries nest
// at most kMaxDepth deep, one parse makes at most kMaxItems objects and all
// parses together no more than their caller's budget, so a hostile file
// costs bounded time and memory; strings go through readPdfString, which
// already decodes them to UTF-8.

#include "pdf/pdfobjects.h"

#include <cmath>
#include <cstdlib>

#include "pdf/pdfstrings.h"

namespace zemlo {

namespace pdfmeta {

namespace {

// Checked before each value is read: the top-level value is depth 0 and each array or dictionary
// adds one, so a value may sit inside at most 32 enclosing containers before the parse fails.
constexpr int kMaxDepth = 32;
// Counted per Parser, so it caps one parseObject call however large the shared budget is; key
// names are not counted, only values.
constexpr std::size_t kMaxItems = 200000;

// NUL counts as whitespace here, alongside the usual PDF whitespace bytes.
bool isWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool isDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

bool isRegular(unsigned char c) { return !isWhite(c) && !isDelimiter(c); }

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex byte, which makes name() keep a '#' literally instead of decoding it.
int hexValue(unsigned char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Holds a reference to the caller's budget, so every object read through any Parser draws on the
// same count, while made_ limits this parser alone.
class Parser {
public:
    Parser(std::string_view bytes, std::size_t& budget) : b_(bytes), budget_(budget) {}

    // On failure `out` may be partly filled and `pos` moved; parseObject copies `pos` back only on
    // success.
    bool object(std::size_t& pos, Object& out, int depth) {
        if (depth > kMaxDepth || ++made_ > kMaxItems || budget_ == 0) return false;
        --budget_;
        skipSpace(b_, pos);
        if (pos >= b_.size()) return false;
        const unsigned char c = b_[pos];
        if (c == '/') return name(pos, out);
        // A lone '<' opens a hex string and "<<" a dictionary; a '<' at the very end goes to
        // readPdfString.
        if (c == '(' || (c == '<' && (pos + 1 >= b_.size() || b_[pos + 1] != '<'))) {
            out.kind = Object::Kind::string;
            return readPdfString(b_, pos, out.text);
        }
        if (c == '<') return dict(pos, out, depth);
        if (c == '[') return array(pos, out, depth);
        if (isDigit(c) || c == '+' || c == '-' || c == '.') return numberOrRef(pos, out);
        // Only true, false and null are accepted as bare words; any other keyword, or a stray
        // delimiter giving an empty word, fails the parse.
        std::size_t end = pos;
        while (end < b_.size() && isRegular(b_[end])) ++end;
        const std::string_view word = b_.substr(pos, end - pos);
        if (word == "true" || word == "false") {
            out.kind = Object::Kind::boolean;
            // The boolean is stored in `number` as 1 or 0.
            out.number = word == "true";
        } else if (word == "null") {
            out.kind = Object::Kind::null;
        } else {
            return false;
        }
        pos = end;
        return true;
    }

private:
    // Decodes #xx escapes, so "/A#20B" gives "A B"; a '#' without two hex digits after it is kept
    // as is, and a bare "/" gives an empty name.
    bool name(std::size_t& pos, Object& out) {
        out.kind = Object::Kind::name;
        ++pos;
        while (pos < b_.size() && isRegular(b_[pos])) {
            int h1, h2;
            if (b_[pos] == '#' && pos + 2 < b_.size() && (h1 = hexValue(b_[pos + 1])) >= 0 &&
                (h2 = hexValue(b_[pos + 2])) >= 0) {
                out.text += char(h1 * 16 + h2);
                pos += 3;
            } else {
                out.text += b_[pos++];
            }
        }
        return true;
    }

    // Entered at "<<"; keys must be names, and a single '>' not followed by another fails the
    // whole dictionary.
    bool dict(std::size_t& pos, Object& out, int depth) {
        out.kind = Object::Kind::dict;
        pos += 2;
        for (;;) {
            skipSpace(b_, pos);
            if (pos >= b_.size()) return false;
            if (b_[pos] == '>') {
                if (pos + 1 >= b_.size() || b_[pos + 1] != '>') return false;
                pos += 2;
                return true;
            }
            Object key;
            if (b_[pos] != '/' || !name(pos, key)) return false;
            Object value;
            if (!object(pos, value, depth + 1)) return false;
            // Repeated keys are all kept in file order; get() returns the first.
            out.keys.push_back(Object::Key{std::move(key.text), std::move(value)});
        }
    }

    bool array(std::size_t& pos, Object& out, int depth) {
        out.kind = Object::Kind::array;
        ++pos;
        for (;;) {
            skipSpace(b_, pos);
            if (pos >= b_.size()) return false;
            if (b_[pos] == ']') {
                ++pos;
                return true;
            }
            Object item;
            if (!object(pos, item, depth + 1)) return false;
            out.items.push_back(std::move(item));
        }
    }

    // A number, or "N G R" when two unsigned integers and an R follow.
    bool numberOrRef(std::size_t& pos, Object& out) {
        std::size_t p = pos;
        uint64_t n, g;
        // "12 0 R" becomes a reference with number 12 and generation 0; "12 0 obj", "12 R" or an
        // out-of-range number or generation fall through and give the plain number 12, leaving pos
        // after "12".
        if (readUnsigned(b_, p, n) && (p >= b_.size() || !isRegular(b_[p]) || b_[p] == 'R')) {
            std::size_t q = p;
            skipSpace(b_, q);
            if (q > p && readUnsigned(b_, q, g) && q < b_.size() && isWhite(b_[q])) {
                skipSpace(b_, q);
                if (q < b_.size() && b_[q] == 'R' && (q + 1 >= b_.size() || !isRegular(b_[q + 1])) &&
                    n <= UINT32_MAX && g <= 65535) {
                    out.kind = Object::Kind::ref;
                    out.num = uint32_t(n);
                    out.gen = uint32_t(g);
                    pos = q + 1;
                    return true;
                }
            }
        }
        // The whole regular run is consumed even when strtod stops early, so "1.5abc" yields 1.5
        // marked non-integer; results that are not finite, such as "1e999", are rejected.
        std::size_t end = pos;
        while (end < b_.size() && isRegular(b_[end])) ++end;
        const std::string number(b_.substr(pos, end - pos));
        char* stop = nullptr;
        const double v = std::strtod(number.c_str(), &stop);
        if (stop == number.c_str() || !std::isfinite(v)) return false;
        out.kind = Object::Kind::number;
        out.number = v;
        // "12" is an integer, "12.0" and "1e2" are not.
        out.integer = number.find_first_of(".eE") == std::string::npos && *stop == 0;
        pos = end;
        return true;
    }

    std::string_view b_;
    std::size_t& budget_;
    std::size_t made_ = 0;
};

}  // namespace

// Linear search; nullptr when the key is absent or this is not a dictionary.
const Object* Object::get(std::string_view key) const {
    for (const auto& [k, v] : keys)
        if (k == key) return &v;
    return nullptr;
}

// Gives a whole, non-negative number no larger than `limit`, else -1: 3.0 gives 3, 3.5 and any
// non-number give -1.
int64_t Object::count(int64_t limit) const {
    if (kind != Kind::number || number < 0 || number > double(limit) || number != std::floor(number)) return -1;
    return int64_t(number);
}

// A comment runs to the end of its line; the line break is then skipped as whitespace.
void skipSpace(std::string_view bytes, std::size_t& pos) {
    while (pos < bytes.size()) {
        if (isWhite(bytes[pos])) {
            ++pos;
        } else if (bytes[pos] == '%') {
            while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r') ++pos;
        } else {
            return;
        }
    }
}

// At most 18 digits are read, so the value stays below 10^18 and cannot overflow; a 19th digit, a
// sign or no digit fails with pos unchanged.
bool readUnsigned(std::string_view bytes, std::size_t& pos, uint64_t& value) {
    std::size_t p = pos;
    value = 0;
    while (p < bytes.size() && isDigit(bytes[p]) && p - pos < 18) value = value * 10 + (bytes[p++] - '0');
    if (p == pos || (p < bytes.size() && isDigit(bytes[p]))) return false;
    pos = p;
    return true;
}

// `pos` advances only when the object parses, but the budget is spent either way.
bool parseObject(std::string_view bytes, std::size_t& pos, Object& out, std::size_t& budget) {
    out = Object();
    std::size_t p = pos;
    if (!Parser(bytes, budget).object(p, out, 0)) return false;
    pos = p;
    return true;
}

// Reads "N G obj" and the object after it; "endobj" is not consumed, and pos stops right after the
// object.
bool parseIndirect(std::string_view bytes, std::size_t& pos, uint32_t& num, uint32_t& gen, Object& out,
                   std::size_t& budget) {
    std::size_t p = pos;
    skipSpace(bytes, p);
    uint64_t n, g;
    if (!readUnsigned(bytes, p, n) || n > UINT32_MAX) return false;
    skipSpace(bytes, p);
    if (!readUnsigned(bytes, p, g) || g > 65535) return false;
    skipSpace(bytes, p);
    if (bytes.compare(p, 3, "obj") != 0) return false;
    p += 3;
    if (!parseObject(bytes, p, out, budget)) return false;
    num = uint32_t(n);
    gen = uint32_t(g);
    pos = p;
    return true;
}

}  // namespace pdfmeta

}  // namespace zemlo
