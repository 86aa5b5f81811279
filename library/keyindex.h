// The shelf's index from citation key to position: a flat hash table. The
// keys' bytes sit end to end in one block, and a list of small items holds
// where each key starts, its hash and its position; an open-addressing
// table of 32-bit numbers finds the items, and a list by position names the
// item at each position. So a key costs about 24 bytes besides its own,
// building the index for a large shelf is one pass with no allocation per
// key, and when entries move (one erased near the front of a large shelf)
// their positions are rewritten by walking two arrays. Items, positions and
// key bytes (with those of erased keys not yet cleared away) are limited
// to 32-bit numbers; past 4 GiB of key bytes std::length_error is thrown,
// as a vector does past its largest size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bigbuffer.h"
#include "library/hashslots.h"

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
    // memory while the current ones are placed. The keys' lengths are
    // summed first, so that their block is taken once at its size rather
    // than copied as it grows, with the old copy and the new both held.
    template <class KeyAt>
    void assign(std::size_t n, const KeyAt& keyAt) {
        clear();
        reserve(n);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < n; ++i) bytes += stored(keyAt(i).size());
        reserveForFill(bytes_, bytes);
        idAt_.assign(n, 0);
        constexpr std::size_t kAhead = 16;
        uint32_t ahead[kAhead];
        for (std::size_t i = 0; i < n + kAhead; ++i) {
            if (i >= kAhead) set(keyAt(i - kAhead), i - kAhead, ahead[i % kAhead]);
            if (i < n) ahead[i % kAhead] = fetch(keyAt(i));
        }
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr uint32_t kNoPos = 0xffffffffu;
    struct Item {
        uint32_t at;    // where the key is in bytes_: its length, then its bytes
        uint32_t hash;
        uint32_t pos;   // kNoPos until placed
    };
    // A slot of the table: 0 when empty, else the item's number plus one in
    // the bits of the table's mask and the hash in the bits above them, so
    // that most slots of other keys are passed over without their items.
    struct SlotTraits {
        static bool empty(uint32_t slot) { return slot == 0; }
        static constexpr std::size_t kLoadEighths = 6;
    };
    static uint32_t hash(std::string_view key);
    // How many bytes a key of `size` bytes takes in bytes_, its length
    // included.
    static constexpr std::size_t stored(std::size_t size) {
        std::size_t n = size + 1;
        for (std::size_t rest = size >> 7; rest != 0; rest >>= 7) ++n;
        return n;
    }
    std::string_view keyOf(const Item& item) const;
    uint32_t slot(uint32_t h, std::size_t item) const { return (h & ~uint32_t(table_.mask())) | uint32_t(item + 1); }
    std::size_t itemIn(uint32_t slot) const { return (slot & table_.mask()) - 1; }
    // The key's item, or kNone.
    std::size_t find(std::string_view key) const;
    // Where the key's slot is, or the empty slot where it would go.
    std::size_t probe(std::string_view key, uint32_t h) const;
    std::size_t slotOfItem(std::size_t item) const;
    void grow(std::size_t items);
    // The hash, with its slot asked for from memory.
    uint32_t fetch(std::string_view key) const;
    void set(std::string_view key, std::size_t pos, uint32_t h);
    // Makes the item's position `pos`, leaving its old one to nobody.
    void place(std::size_t item, std::size_t pos);
    // Copies the bytes of the live keys to a new block once the erased
    // ones' bytes outweigh them.
    void compact();

    std::vector<Item> items_;
    std::string bytes_;
    std::size_t erasedBytes_ = 0;
    HashSlots<uint32_t, SlotTraits> table_;
    std::vector<uint32_t> idAt_;  // position -> item number plus one, 0 for none
};

}  // namespace zemlo
