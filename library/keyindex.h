// The shelf's index from citation key to position: a flat hash table. The
// keys and positions sit together in one list of items; an open-addressing
// table of small numbers finds them, and a list by position names the item
// at each position. Building it for a large shelf costs one pass with no
// allocation per key, and when entries move (one erased near the front of
// a large shelf) their positions are rewritten by walking two arrays.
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
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The key's position, or npos.
    std::size_t position(std::string_view key) const;
    std::size_t count(std::string_view key) const { return find(key) != kNone; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear();
    void reserve(std::size_t n);
    // Puts the key at `pos`, wherever it was before.
    void set(std::string_view key, std::size_t pos);
    // Puts the key at `pos` unless it is there already; true when put.
    bool emplace(std::string_view key, std::size_t pos);
    // How many keys went (0 or 1).
    std::size_t erase(std::string_view key);
    // The entries from `first` on were laid out again: of `oldCount`
    // entries those at the ascending positions `gone` left, the others kept
    // their order, and new ones came in at the ascending positions `came`
    // of `newCount`. Keys of entries that stayed follow them; the gone ones'
    // keys are to be erased and the new ones' set by the caller.
    void move(std::size_t first, std::size_t oldCount, std::size_t newCount, const std::vector<std::size_t>& gone,
              const std::vector<std::size_t>& came);
    // Holds exactly the keys keyAt(0) .. keyAt(n - 1) at their positions,
    // the last one winning where a key comes twice. Faster than adding them
    // one by one: the slots of the keys a little ahead are fetched from
    // memory while the current ones are placed.
    template <class KeyAt>
    void assign(std::size_t n, const KeyAt& keyAt) {
        clear();
        reserve(n);
        idAt_.assign(n, 0);
        constexpr std::size_t kAhead = 16;
        uint64_t ahead[kAhead];
        for (std::size_t i = 0; i < n + kAhead; ++i) {
            if (i >= kAhead) set(keyAt(i - kAhead), i - kAhead, ahead[i % kAhead]);
            if (i < n) ahead[i % kAhead] = fetch(keyAt(i));
        }
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // A slot of the table: 0 when empty, else the hash above the item's
    // number plus one.
    using Slot = uint64_t;
    static uint64_t hash(std::string_view key);
    // The key's item, or kNone.
    std::size_t find(std::string_view key) const;
    // Where the key's slot is, or the empty slot where it would go.
    std::size_t probe(std::string_view key, uint64_t h) const;
    std::size_t slotOfItem(std::size_t item) const;
    void removeSlot(std::size_t at);
    void grow(std::size_t items);
    // The hash, with its slot asked for from memory.
    uint64_t fetch(std::string_view key) const;
    void set(std::string_view key, std::size_t pos, uint64_t h);
    // Makes the item's position `pos`, leaving its old one to nobody.
    void place(std::size_t item, std::size_t pos);

    std::vector<std::pair<std::string, std::size_t>> items_;  // key, position
    std::vector<Slot> table_;
    std::vector<uint32_t> idAt_;  // position -> item number plus one, 0 for none
};

}  // namespace zemlo
