// Linear probing over a power-of-two table kept at most half full. A slot
// holds the low half of the key's hash, which places it and answers most
// misses without reaching the key, and the number of its item. Removing a
// slot shifts the slots after it back, so the table never fills with
// markers of removed keys.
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

KeyIndex::iterator KeyIndex::find(std::string_view key) {
    if (items_.empty()) return end();
    const Slot s = table_[probe(key, hash(key))];
    return s == 0 ? end() : items_.data() + (s & kItemBits) - 1;
}

KeyIndex::const_iterator KeyIndex::find(std::string_view key) const {
    return const_cast<KeyIndex*>(this)->find(key);
}

KeyIndex::iterator KeyIndex::add(std::string_view key, std::size_t pos, uint64_t h, std::size_t at) {
    items_.emplace_back(std::string(key), pos);
    table_[at] = (h << 32) | items_.size();
    return &items_.back();
}

std::size_t& KeyIndex::operator[](std::string_view key) {
    return emplace(key, 0).first->second;
}

std::pair<KeyIndex::iterator, bool> KeyIndex::emplace(std::string_view key, std::size_t pos) {
    grow(items_.size() + 1);
    const uint64_t h = hash(key);
    const std::size_t at = probe(key, h);
    if (table_[at] != 0) return {items_.data() + (table_[at] & kItemBits) - 1, false};
    return {add(key, pos, h, at), true};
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
    const const_iterator at = find(key);
    if (at == end()) return 0;
    erase(at);
    return 1;
}

void KeyIndex::erase(const_iterator at) {
    const std::size_t item = std::size_t(at - items_.data());
    removeSlot(slotOfItem(item));
    const std::size_t last = items_.size() - 1;
    if (item != last) {
        const std::size_t moved = slotOfItem(last);
        table_[moved] = (table_[moved] & ~kItemBits) | (item + 1);
        items_[item] = std::move(items_[last]);
    }
    items_.pop_back();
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

void KeyIndex::place(std::string_view key, std::size_t pos, uint64_t h) {
    const std::size_t at = probe(key, h);
    if (table_[at] != 0)
        items_[(table_[at] & kItemBits) - 1].second = pos;
    else
        add(key, pos, h, at);
}

void KeyIndex::reserve(std::size_t n) {
    if (n > items_.capacity()) {
        items_.reserve(n);
        prepareForFill(items_.data() + items_.size(), (n - items_.size()) * sizeof(value_type));
    }
    grow(n);
}

void KeyIndex::clear() {
    items_.clear();
    table_ = {};
}

}  // namespace zemlo
