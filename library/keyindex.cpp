// The key index: a hash map from key to the key's number, and two arrays,
// number -> position and position -> number, kept the inverse of each other
// for every key placed. A position whose entry's key is not in the index
// (an earlier entry sharing a later one's key) holds no number.
#include "library/keyindex.h"

#include <algorithm>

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
    // In place, as the entries themselves move: the gone are closed up,
    // then the list is widened from its end with a gap for each new one.
    if (idAt_.size() < std::max(oldCount, newCount)) idAt_.resize(std::max(oldCount, newCount), kNone);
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
            idAt_[dst] = kNone;
        } else {
            idAt_[dst] = idAt_[--kept];
        }
    }
    idAt_.resize(newCount);
    for (std::size_t pos = first; pos < newCount; ++pos)
        if (idAt_[pos] != kNone) posOf_[idAt_[pos]] = uint32_t(pos);
}

}  // namespace zemlo
