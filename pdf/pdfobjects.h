// PDF object syntax for the metadata reader: numbers, names, strings,
// arrays, dictionaries and indirect references, parsed from bytes that may
// be damaged or hostile. Nesting and sizes are bounded; what cannot be
// parsed is a parse failure, never an exception. Used by pdfxref.cpp and its
// tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zemlo {

namespace pdfmeta {

struct Object {
    enum class Kind : uint8_t { null, boolean, number, string, name, array, dict, ref };
    Kind kind = Kind::null;
    bool integer = false;  // a number written without a fraction
    double number = 0;     // also the truth of a boolean
    std::string text;      // a string, decoded to UTF-8; a name without its "/"
    uint32_t num = 0, gen = 0;  // a reference
    struct Key;
    std::vector<Object> items;  // an array
    std::vector<Key> keys;      // a dictionary, in file order

    bool is(Kind k) const { return kind == k; }
    // The value of a dictionary key (without "/"), or null when absent.
    const Object* get(std::string_view key) const;
    // A whole number in [0, limit], or -1.
    int64_t count(int64_t limit) const;
    bool isName(std::string_view n) const { return kind == Kind::name && text == n; }
};

// A dictionary's key (without "/") and its value. Declared apart because a
// pair holding Object inside Object is not a complete type for every
// standard library.
struct Object::Key {
    std::string first;
    Object second;
};

// Parses one object starting at or after whitespace and comments at pos;
// on success pos is just past it. Two integers followed by "R" are a
// reference. A dictionary followed by "stream" is returned as the
// dictionary, with pos left before the keyword. Every object made, nested
// ones included, takes one from `budget`; the parse fails when it runs out,
// so the caller bounds the work of all its parses together.
bool parseObject(std::string_view bytes, std::size_t& pos, Object& out, std::size_t& budget);

// Parses "N G obj" at pos and the object after it; num and gen receive the
// numbers written there. pos ends just past the object.
bool parseIndirect(std::string_view bytes, std::size_t& pos, uint32_t& num, uint32_t& gen, Object& out,
                   std::size_t& budget);

// Skips whitespace and comments.
void skipSpace(std::string_view bytes, std::size_t& pos);

// Reads an unsigned decimal integer of at most 18 digits at pos.
bool readUnsigned(std::string_view bytes, std::size_t& pos, uint64_t& value);

}  // namespace pdfmeta

}  // namespace zemlo
