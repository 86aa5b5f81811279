// The shelf's index from citation key to position: a flat hash table. The
// keys and positions sit together in one list; an open-addressing table of
// small numbers finds them. Building it for a large shelf costs one pass
// with no allocation per key, and it answers the calls the shelf's code
// makes of a standard unordered map (find, count, [], emplace, erase, and
// walking every key with its position).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zemlo {

class KeyIndex {
public:
    // A walk may change the positions, never the keys.
    using value_type = std::pair<std::string, std::size_t>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    iterator begin() { return items_.data(); }
    iterator end() { return items_.data() + items_.size(); }
    const_iterator begin() const { return items_.data(); }
    const_iterator end() const { return items_.data() + items_.size(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    std::size_t count(std::string_view key) const { return find(key) != end(); }
    // The position of the key, added as 0 when it is missing.
    std::size_t& operator[](std::string_view key);
    // Adds the key unless it is there; the bool tells whether it was added.
    std::pair<iterator, bool> emplace(std::string_view key, std::size_t pos);
    // Removing moves the last key into the gap, so iterators after `at`
    // (and the end) no longer hold.
    std::size_t erase(std::string_view key);
    void erase(const_iterator at);
    void reserve(std::size_t n);
    void clear();
    // Holds exactly the keys keyAt(0) .. keyAt(n - 1) at their positions,
    // the last one winning where a key comes twice. Faster than adding them
    // one by one: the slots of the keys a little ahead are fetched from
    // memory while the current ones are placed.
    template <class KeyAt>
    void assign(std::size_t n, const KeyAt& keyAt) {
        clear();
        reserve(n);
        constexpr std::size_t kAhead = 16;
        uint64_t ahead[kAhead];
        for (std::size_t i = 0; i < n + kAhead; ++i) {
            if (i >= kAhead) place(keyAt(i - kAhead), i - kAhead, ahead[i % kAhead]);
            if (i < n) ahead[i % kAhead] = fetch(keyAt(i));
        }
    }

private:
    // A slot of the table: 0 when empty, else the hash's high half above
    // the item's number plus one.
    using Slot = uint64_t;
    static uint64_t hash(std::string_view key);
    // Where the key's slot is, or the empty slot where it would go.
    std::size_t probe(std::string_view key, uint64_t h) const;
    std::size_t slotOfItem(std::size_t item) const;
    void removeSlot(std::size_t at);
    void grow(std::size_t items);
    iterator add(std::string_view key, std::size_t pos, uint64_t h, std::size_t at);
    // assign's two halves: the hash, with its slot asked for from memory;
    // the key placed at the position (room is reserved).
    uint64_t fetch(std::string_view key) const;
    void place(std::string_view key, std::size_t pos, uint64_t h);

    std::vector<value_type> items_;
    std::vector<Slot> table_;
};

}  // namespace zemlo
