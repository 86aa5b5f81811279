// The key index: a hash map from key to the key's number, and two arrays,
// number -> position and position -> number, kept the inverse of each other
// for every key placed. A position whose entry's key is not in the index
// (an earlier entry sharing a later one's key) holds no number.
#include "library/keyindex.h"

namespace zemlo {

std::size_t KeyIndex::position(const std::string& key) const {
    auto it = ids_.find(key);
    return it == ids_.end() ? npos : posOf_[it->second];
}

void KeyIndex::clear() {
    ids_.clear();
    posOf_.clear();
    idAt_.clear();
    free_.clear();
}

void KeyIndex::reserve(std::size_t keys) {
    ids_.reserve(keys);
    posOf_.reserve(keys);
    idAt_.reserve(keys);
}

void KeyIndex::unplace(uint32_t id) {
    const std::size_t pos = posOf_[id];
    if (idAt(pos) == id) idAt_[pos] = kNone;
}

void KeyIndex::place(uint32_t id, std::size_t pos) {
    posOf_[id] = uint32_t(pos);
    if (pos >= idAt_.size()) idAt_.resize(pos + 1, kNone);
    idAt_[pos] = id;
}

void KeyIndex::set(const std::string& key, std::size_t pos) {
    auto [it, fresh] = ids_.try_emplace(key, 0);
    if (!fresh) {
        unplace(it->second);
    } else if (!free_.empty()) {
        it->second = free_.back();
        free_.pop_back();
    } else {
        it->second = uint32_t(posOf_.size());
        posOf_.push_back(kNone);
    }
    place(it->second, pos);
}

bool KeyIndex::emplace(const std::string& key, std::size_t pos) {
    if (ids_.count(key)) return false;
    set(key, pos);
    return true;
}

void KeyIndex::erase(const std::string& key) {
    auto it = ids_.find(key);
    if (it == ids_.end()) return;
    unplace(it->second);
    posOf_[it->second] = kNone;
    free_.push_back(it->second);
    ids_.erase(it);
}

void KeyIndex::move(std::size_t first, std::size_t oldCount, std::size_t newCount,
                    const std::vector<std::size_t>& gone, const std::vector<std::size_t>& came) {
    std::vector<uint32_t> tail;
    tail.reserve(newCount > first ? newCount - first : 0);
    std::size_t g = 0, c = 0, now = first;
    auto comeIn = [&] {
        while (c < came.size() && came[c] == now) {
            tail.push_back(kNone);
            ++c;
            ++now;
        }
    };
    for (std::size_t old = first; old < oldCount; ++old) {
        if (g < gone.size() && gone[g] == old) {
            ++g;
            continue;
        }
        comeIn();
        const uint32_t id = idAt(old);
        if (id != kNone) posOf_[id] = uint32_t(now);
        tail.push_back(id);
        ++now;
    }
    comeIn();
    idAt_.resize(first, kNone);
    idAt_.insert(idAt_.end(), tail.begin(), tail.end());
    idAt_.resize(newCount, kNone);
}

}  // namespace zemlo
