// Linear probing (HashSlots) over a table kept at most three quarters full
// of four-byte slots: less room than a half-full table of eight-byte ones,
// and since a slot keeps the hash bits above its home beside the item's
// number, a probe passing other keys' slots seldom reads their items.
// Each key's bytes follow their length (seven bits a byte, the high bit set
// on all but the last) in one block; an erased key's bytes stay there as
// garbage until they outweigh the live ones, when the live ones are copied
// to a new block in item order, so the block stays under about twice the
// live bytes and each copy is paid for by the erasing before it. The list
// by position is the inverse of the items' positions for every key placed;
// a position whose entry's key is not in the index (an earlier entry
// sharing a later one's key) names no item.
#include "library/keyindex.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/bigbuffer.h"

namespace zemlo {

uint32_t KeyIndex::hash(std::string_view key) {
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
    return uint32_t(h);
}

std::string_view KeyIndex::keyOf(const Item& item) const {
    const char* p = bytes_.data() + item.at;
    std::size_t size = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = static_cast<unsigned char>(*p++);
        size |= std::size_t(b & 0x7f) << shift;
        if (b < 0x80) break;
    }
    return {p, size};
}

std::size_t KeyIndex::probe(std::string_view key, uint32_t h) const {
    const uint32_t high = h & ~uint32_t(table_.mask());
    return table_.probe(h, [&](uint32_t s) {
        return (s & ~uint32_t(table_.mask())) == high && keyOf(items_[itemIn(s)]) == key;
    });
}

std::size_t KeyIndex::find(std::string_view key) const {
    if (items_.empty()) return kNone;
    const uint32_t s = table_[probe(key, hash(key))];
    return s == 0 ? kNone : itemIn(s);
}

std::size_t KeyIndex::position(std::string_view key) const {
    const std::size_t item = find(key);
    return item == kNone ? npos : items_[item].pos;
}

void KeyIndex::place(std::size_t item, std::size_t pos) {
    const uint32_t old = items_[item].pos;
    if (old != kNoPos && old < idAt_.size() && idAt_[old] == item + 1) idAt_[old] = 0;
    items_[item].pos = uint32_t(pos);
    if (pos >= idAt_.size()) idAt_.resize(pos + 1, 0);
    idAt_[pos] = uint32_t(item + 1);
}

void KeyIndex::set(std::string_view key, std::size_t pos, uint32_t h) {
    const std::size_t at = probe(key, h);
    if (table_[at] == 0) {
        if (bytes_.size() + key.size() + 10 > 0xffffffffu) throw std::length_error("key index over 4 GiB of keys");
        items_.push_back(Item{uint32_t(bytes_.size()), h, kNoPos});
        std::size_t n = key.size();
        for (; n >= 0x80; n >>= 7) bytes_.push_back(static_cast<char>((n & 0x7f) | 0x80));
        bytes_.push_back(static_cast<char>(n));
        bytes_.append(key);
        table_[at] = slot(h, items_.size() - 1);
    }
    place(itemIn(table_[at]), pos);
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
    return table_.probe(items_[item].hash, [&](uint32_t s) { return itemIn(s) == item; });
}

std::size_t KeyIndex::erase(std::string_view key) {
    const std::size_t item = find(key);
    if (item == kNone) return 0;
    const uint32_t pos = items_[item].pos;
    if (pos < idAt_.size() && idAt_[pos] == item + 1) idAt_[pos] = 0;
    erasedBytes_ += stored(keyOf(items_[item]).size());
    table_.remove(slotOfItem(item), [this](uint32_t s) { return items_[itemIn(s)].hash; });
    // The last item takes the number of the one that went.
    const std::size_t last = items_.size() - 1;
    if (item != last) {
        const std::size_t moved = slotOfItem(last);
        table_[moved] = slot(items_[last].hash, item);
        const uint32_t lastPos = items_[last].pos;
        if (lastPos < idAt_.size() && idAt_[lastPos] == last + 1) idAt_[lastPos] = uint32_t(item + 1);
        items_[item] = items_[last];
    }
    items_.pop_back();
    if (erasedBytes_ > bytes_.size() - erasedBytes_) compact();
    return 1;
}

void KeyIndex::compact() {
    std::string live;
    live.reserve(bytes_.size() - erasedBytes_);
    for (Item& item : items_) {
        const std::size_t size = stored(keyOf(item).size());
        live.append(bytes_, item.at, size);
        item.at = uint32_t(live.size() - size);
    }
    bytes_.swap(live);
    erasedBytes_ = 0;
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
        if (idAt_[pos] != 0) items_[idAt_[pos] - 1].pos = uint32_t(pos);
}

void KeyIndex::grow(std::size_t items) {
    if (table_.holds(items)) return;
    table_.rebuild(items, [this](const auto& put) {
        for (std::size_t i = 0; i < items_.size(); ++i) put(items_[i].hash, slot(items_[i].hash, i));
    });
}

uint32_t KeyIndex::fetch(std::string_view key) const {
    const uint32_t h = hash(key);
    table_.fetch(h);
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
    bytes_.clear();
    erasedBytes_ = 0;
    table_.clear();
    idAt_.clear();
}

}  // namespace zemlo
