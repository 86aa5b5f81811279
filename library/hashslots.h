// The slots of an open-addressing hash table, for an index that keeps its
// items elsewhere and puts in the table only what finds them. A
// power-of-two list probed linearly from a hash's home (its low bits).
// Taking a slot out moves the later slots of its run back into the hole,
// so no markers of removed slots pile up and probes stay short. What a
// slot holds and how it is matched are the owner's: Traits says when a
// slot is empty (a value-initialised Slot must be) and how full the table
// may get, in eighths; the hash of a filled slot is asked of a function
// the owner passes, as it may live with the owner's items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bigbuffer.h"

namespace zemlo {

template <class Slot, class Traits>
class HashSlots {
public:
    std::size_t size() const { return slots_.size(); }
    // The bits of a hash that give its home; zero while there are no slots.
    std::size_t mask() const { return slots_.empty() ? 0 : slots_.size() - 1; }
    Slot& operator[](std::size_t at) { return slots_[at]; }
    const Slot& operator[](std::size_t at) const { return slots_[at]; }

    // Whether `count` filled slots fit within the load.
    bool holds(std::size_t count) const { return count * 8 <= slots_.size() * Traits::kLoadEighths; }

    // Makes an empty table with room for `count` filled slots, then calls
    // fill(put), which is to call put(hash, slot) for every slot to place.
    // With no slots yet, the owner's fill may still read mask().
    template <class Fill>
    void rebuild(std::size_t count, const Fill& fill) {
        std::size_t n = 16;
        while (count * 8 > n * Traits::kLoadEighths) n *= 2;
        std::vector<Slot> fresh;
        fresh.reserve(n);
        adviseHugePages(fresh.data(), n * sizeof(Slot));
        fresh.resize(n);
        slots_.swap(fresh);
        fresh = {};
        const auto none = [](const Slot&) { return false; };
        fill([&](uint64_t hash, const Slot& slot) { slots_[probe(hash, none)] = slot; });
    }

    // The first slot from the hash's home that is empty or that `matches`.
    // The table must not be full (which the load keeps it from being).
    template <class Match>
    std::size_t probe(uint64_t hash, const Match& matches) const {
        const std::size_t m = slots_.size() - 1;
        for (std::size_t at = hash & m;; at = (at + 1) & m) {
            const Slot& s = slots_[at];
            if (Traits::empty(s) || matches(s)) return at;
        }
    }

    bool empty(std::size_t at) const { return Traits::empty(slots_[at]); }

    // Asks memory for the hash's home ahead of probing for it.
    void fetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

    // Empties the filled slot at `at`. A later slot of the same run moves
    // into the hole unless its home lies after the hole, where a probe for
    // it would never pass the hole.
    template <class HashOf>
    void remove(std::size_t at, const HashOf& hashOf) {
        const std::size_t m = slots_.size() - 1;
        std::size_t hole = at;
        for (std::size_t next = (at + 1) & m; !Traits::empty(slots_[next]); next = (next + 1) & m) {
            const std::size_t home = hashOf(slots_[next]) & m;
            if (((next - home) & m) >= ((next - hole) & m)) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = Slot{};
    }

    void clear() { slots_ = {}; }

private:
    std::vector<Slot> slots_;
};

}  // namespace zemlo
