// One reference on the shelf: a BibTeX-like record plus what the shelf adds
// (tags, stored paper names, a note, the added date and a read mark).
//
// The fields' names and values live in one block of bytes per entry, found
// through a small list of offsets: a block the entry made itself, or a piece
// of a larger text (the shelf text it was read from) kept alive by a shared
// owner. Blocks never change once other entries share them: copying an
// entry shares its block, and changing a shared one gives the entry a fresh
// block first, so every copy stays self-contained.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zemlo {

// A field's value: a view into its entry's block (valid until that entry's
// fields next change) that also converts to a string where one is needed.
class FieldValue : public std::string_view {
public:
    FieldValue() = default;
    FieldValue(std::string_view v) : std::string_view(v) {}
    operator std::string() const { return std::string(data(), size()); }
};
inline std::string operator+(const std::string& a, FieldValue b) { return a + std::string_view(b); }
inline std::string operator+(std::string&& a, FieldValue b) { return std::move(a.append(b)); }
inline std::string operator+(FieldValue a, const std::string& b) { return std::string(a) + b; }
inline std::string operator+(const char* a, FieldValue b) { return std::string(a).append(b); }
inline std::string operator+(FieldValue a, const char* b) { return std::string(a).append(b); }
inline std::string operator+(FieldValue a, char b) { return std::string(a) + b; }

// Where a reference's venue is looked for, in this order.
inline constexpr const char* kVenueFields[] = {"journal", "journaltitle", "booktitle", "publisher",
                                               "school",  "institution",  "series",    "howpublished"};

// One field, as views into its entry's block: valid until that entry's
// fields next change.
struct Field {
    std::string_view name;
    std::string_view value;
};

struct Entry {
    std::string key;
    std::string type = "article";
    std::vector<std::string> tags;
    std::vector<std::string> docs;
    std::string note;
    std::string added;
    // `bool read` comes after the field store below, in its spare bytes.

    // Value of the first field with this name; empty when none.
    FieldValue get(std::string_view name) const;
    bool has(std::string_view name) const;
    // Replaces the first field with this name or appends a new one.
    void set(std::string_view name, std::string_view value);
    // Appends a field even when one of this name is there.
    void append(std::string_view name, std::string_view value);
    // Gives the field at this position a new value.
    void setAt(std::size_t i, std::string_view value);
    // Removes every field with this name.
    void unset(std::string_view name);
    // Replaces every field at once, copying the bytes into one block.
    void assignFields(const std::vector<Field>& list);

    // Where one field's bytes are: the value at an offset from a base the
    // entry keeps, the name ending `gap` bytes (the same for all fields of
    // an entry) before it. `tag` holds the name's size (low byte) and first
    // three bytes (tagOf), so that looking a name up rarely has to reach the
    // name itself. A name of kLongName bytes or more has kLongName as its
    // size there, and its true size in the four bytes between it and the
    // gap (appendName lays a name out so).
    struct Slot {
        uint32_t value;
        uint32_t valueSize;
        uint32_t tag;

        static constexpr uint32_t kLongName = 255;
        static uint32_t tagOf(std::string_view name) {
            uint32_t tag = static_cast<uint32_t>(std::min<std::size_t>(name.size(), kLongName));
            for (std::size_t i = 0; i < 3 && i < name.size(); ++i) tag |= uint32_t(uint8_t(name[i])) << (8 * i + 8);
            return tag;
        }
        // Appends the bytes that go before a value of this name.
        static void appendName(std::string& bytes, std::string_view name) {
            bytes += name;
            if (name.size() < kLongName) return;
            const auto size = static_cast<uint32_t>(name.size());
            bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
        }
        // The name, for the value at `value`.
        std::string_view nameBefore(const char* value, uint8_t gap) const {
            const char* end = value - gap;
            uint32_t size = tag & 0xff;
            if (size == kLongName) {
                end -= sizeof size;
                std::memcpy(&size, end, sizeof size);
            }
            return {end - size, size};
        }
    };
    // Takes `count` fields at `slots`, offsets from `base`: bytes and
    // offsets that `owner` keeps alive and that never change (many entries
    // read from one text share them); nothing is copied.
    void shareFields(const Slot* slots, uint32_t count, const char* base, uint8_t gap,
                     std::shared_ptr<const void> owner);

    class Fields {
    public:
        class iterator {
        public:
            iterator(const Entry* e, std::size_t i) : e_(e), i_(i) {}
            Field operator*() const { return e_->fieldAt(i_); }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            bool operator==(const iterator& o) const { return i_ == o.i_; }

        private:
            const Entry* e_;
            std::size_t i_;
        };
        explicit Fields(const Entry* e) : e_(e) {}
        iterator begin() const { return {e_, 0}; }
        iterator end() const { return {e_, size()}; }
        std::size_t size() const { return e_->f_.count; }
        bool empty() const { return e_->f_.count == 0; }
        Field operator[](std::size_t i) const { return e_->fieldAt(i); }

    private:
        const Entry* e_;
    };
    // The fields in order, as views.
    Fields fields() const { return Fields(this); }
    // Bytes the fields hold on their own (their block, when not shared with
    // a larger text, and the list of offsets).
    std::size_t fieldBytes() const;

    std::string title() const;
    // The first four-digit run of "year" (or the start of "date").
    std::string year() const;
    // The first non-empty of the kVenueFields.
    std::string venue() const;

    // Defined with the name splitter (bib/names.cpp).
    std::string firstSurname() const;
    std::string authorsShort() const;

private:
    struct Block;
    Field fieldAt(std::size_t i) const {
        const Slot& s = f_.slots[i];
        const char* value = f_.base + s.value;
        return {s.nameBefore(value, f_.gap), {value, s.valueSize}};
    }
    // Makes the block one of this entry's own, unshared, ready to change.
    Block& ownBlock();
    Block* ownedBlock() const;
    void appendSlot(std::string_view name, std::string_view value);
    void take(std::shared_ptr<Block> block);

    // Where the fields are. `owner` keeps `slots` and `base` alive; `own`
    // is set when it is a Block this entry (or one it was copied from) made,
    // which it may change while no other entry shares it. A moved-from
    // entry has no fields.
    struct Store {
        const Slot* slots = nullptr;
        const char* base = "";
        std::shared_ptr<const void> owner;
        uint32_t count = 0;
        uint8_t gap = 0;
        bool own = false;

        Store() = default;
        Store(const Store&) = default;
        Store& operator=(const Store&) = default;
        Store(Store&& o) noexcept
            : slots(o.slots), base(o.base), owner(std::move(o.owner)), count(o.count), gap(o.gap), own(o.own) {
            o.reset();
        }
        Store& operator=(Store&& o) noexcept {
            if (this != &o) {
                slots = o.slots;
                base = o.base;
                owner = std::move(o.owner);
                count = o.count;
                gap = o.gap;
                own = o.own;
                o.reset();
            }
            return *this;
        }
        void reset() {
            slots = nullptr;
            base = "";
            owner.reset();
            count = 0;
            gap = 0;
            own = false;
        }
    };
    // The store's spare bytes at its end take `read`: an entry is 8 bytes
    // smaller, which a shelf of a million entries feels.
    [[no_unique_address]] Store f_;

public:
    bool read = false;
};

// The local date as YYYY-MM-DD.
std::string today();

}  // namespace zemlo
