// Linear probing over a power-of-two table kept at most half full. A slot
// holds the key's 32-bit hash, which places it and answers most misses
// without reaching the key, and the number of its item. Removing a slot
// shifts the slots after it back, so the table never fills with markers of
// removed keys. The list by position is the inverse of the items'
// positions for every key placed; a position whose entry's key is not in
// the index (an earlier entry sharing a later one's key) names no item.
#include "library/keyindex.h"

#include <algorithm>
#include <cstring>

#include "base/bigbuffer.h"

namespace zemlo {

namespace {

constexpr uint64_t kItemBits = 0xffffffffu;

}  // namespace

uint64_t KeyIndex::hash(std::string_view key) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
    const char* p = key.data();
    std::size_t n = key.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 31;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h ^= w;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h & kItemBits;
}

std::size_t KeyIndex::probe(std::string_view key, uint64_t h) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
        const Slot s = table_[at];
        if (s == 0 || ((s >> 32) == h && items_[(s & kItemBits) - 1].first == key)) return at;
    }
}

std::size_t KeyIndex::find(std::string_view key) const {
    if (items_.empty()) return kNone;
    const Slot s = table_[probe(key, hash(key))];
    return s == 0 ? kNone : (s & kItemBits) - 1;
}

std::size_t KeyIndex::position(std::string_view key) const {
    const std::size_t item = find(key);
    return item == kNone ? npos : items_[item].second;
}

void KeyIndex::place(std::size_t item, std::size_t pos) {
    const std::size_t old = items_[item].second;
    if (old != npos && old < idAt_.size() && idAt_[old] == item + 1) idAt_[old] = 0;
    items_[item].second = pos;
    if (pos >= idAt_.size()) idAt_.resize(pos + 1, 0);
    idAt_[pos] = uint32_t(item + 1);
}

void KeyIndex::set(std::string_view key, std::size_t pos, uint64_t h) {
    const std::size_t at = probe(key, h);
    if (table_[at] == 0) {
        items_.emplace_back(std::string(key), npos);
        table_[at] = (h << 32) | items_.size();
    }
    place((table_[at] & kItemBits) - 1, pos);
}

void KeyIndex::set(std::string_view key, std::size_t pos) {
    grow(items_.size() + 1);
    set(key, pos, hash(key));
}

bool KeyIndex::emplace(std::string_view key, std::size_t pos) {
    if (count(key)) return false;
    set(key, pos);
    return true;
}

std::size_t KeyIndex::slotOfItem(std::size_t item) const {
    const std::size_t mask = table_.size() - 1;
    std::size_t at = hash(items_[item].first) & mask;
    while ((table_[at] & kItemBits) != item + 1) at = (at + 1) & mask;
    return at;
}

void KeyIndex::removeSlot(std::size_t at) {
    // A later slot of the same run moves into the hole unless its home lies
    // after the hole, where a probe for it would never pass the hole.
    const std::size_t mask = table_.size() - 1;
    std::size_t hole = at;
    for (std::size_t next = (at + 1) & mask; table_[next] != 0; next = (next + 1) & mask) {
        const std::size_t home = (table_[next] >> 32) & mask;
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            table_[hole] = table_[next];
            hole = next;
        }
    }
    table_[hole] = 0;
}

std::size_t KeyIndex::erase(std::string_view key) {
    const std::size_t item = find(key);
    if (item == kNone) return 0;
    const std::size_t pos = items_[item].second;
    if (pos < idAt_.size() && idAt_[pos] == item + 1) idAt_[pos] = 0;
    removeSlot(slotOfItem(item));
    // The last item takes the number of the one that went.
    const std::size_t last = items_.size() - 1;
    if (item != last) {
        const std::size_t moved = slotOfItem(last);
        table_[moved] = (table_[moved] & ~kItemBits) | (item + 1);
        const std::size_t lastPos = items_[last].second;
        if (lastPos < idAt_.size() && idAt_[lastPos] == last + 1) idAt_[lastPos] = uint32_t(item + 1);
        items_[item] = std::move(items_[last]);
    }
    items_.pop_back();
    return 1;
}

void KeyIndex::move(std::size_t first, std::size_t oldCount, std::size_t newCount,
                    const std::vector<std::size_t>& gone, const std::vector<std::size_t>& came) {
    // In place, as the entries themselves move: the gone are closed up,
    // then the list is widened from its end with a gap for each new one.
    if (idAt_.size() < std::max(oldCount, newCount)) idAt_.resize(std::max(oldCount, newCount), 0);
    std::size_t kept = gone.empty() ? oldCount : gone.front();
    for (std::size_t old = kept, g = 0; old < oldCount; ++old) {
        if (g < gone.size() && gone[g] == old) {
            ++g;
            continue;
        }
        idAt_[kept++] = idAt_[old];
    }
    for (std::size_t dst = newCount, t = came.size(); dst > first && (t > 0 || kept != dst);) {
        --dst;
        if (t > 0 && came[t - 1] == dst) {
            --t;
            idAt_[dst] = 0;
        } else {
            idAt_[dst] = idAt_[--kept];
        }
    }
    idAt_.resize(newCount);
    for (std::size_t pos = first; pos < newCount; ++pos)
        if (idAt_[pos] != 0) items_[idAt_[pos] - 1].second = pos;
}

void KeyIndex::grow(std::size_t items) {
    if (items * 2 <= table_.size()) return;
    std::size_t size = 16;
    while (size < items * 2) size *= 2;
    table_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const uint64_t h = hash(items_[i].first);
        std::size_t at = h & mask;
        while (table_[at] != 0) at = (at + 1) & mask;
        table_[at] = (h << 32) | (i + 1);
    }
}

uint64_t KeyIndex::fetch(std::string_view key) const {
    const uint64_t h = hash(key);
    __builtin_prefetch(&table_[h & (table_.size() - 1)]);
    return h;
}

void KeyIndex::reserve(std::size_t n) {
    if (n > items_.capacity()) {
        items_.reserve(n);
        prepareForFill(items_.data() + items_.size(), (n - items_.size()) * sizeof(items_[0]));
    }
    idAt_.reserve(n);
    grow(n);
}

void KeyIndex::clear() {
    items_.clear();
    table_ = {};
    idAt_.clear();
}

}  // namespace zemlo
