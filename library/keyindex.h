// Citation key -> position in the shelf's entries. Each key has a fixed
// number of its own; the positions live in plain arrays beside the hash map,
// so when entries move (one erased near the front of a large shelf) the
// positions are rewritten by walking two arrays, not every node of the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zemlo {

class KeyIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The key's position, or npos.
    std::size_t position(const std::string& key) const;
    std::size_t count(const std::string& key) const { return ids_.count(key); }
    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    void clear();
    void reserve(std::size_t keys);
    // Puts the key at `pos`, wherever it was before.
    void set(const std::string& key, std::size_t pos);
    // Puts the key at `pos` unless it is there already; true when put.
    bool emplace(const std::string& key, std::size_t pos);
    void erase(const std::string& key);
    // The entries from `first` on were laid out again: of `oldCount`
    // entries those at the ascending positions `gone` left, the others kept
    // their order, and new ones came in at the ascending positions `came`
    // of `newCount`. Keys of entries that stayed follow them; the gone ones'
    // keys are to be erased and the new ones' set by the caller.
    void move(std::size_t first, std::size_t oldCount, std::size_t newCount, const std::vector<std::size_t>& gone,
              const std::vector<std::size_t>& came);

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t idAt(std::size_t pos) const { return pos < idAt_.size() ? idAt_[pos] : kNone; }
    void place(uint32_t id, std::size_t pos);
    void unplace(uint32_t id);

    std::unordered_map<std::string, uint32_t> ids_;  // key -> its number
    std::vector<uint32_t> posOf_;                    // number -> position
    std::vector<uint32_t> idAt_;                     // position -> number, kNone for none
    std::vector<uint32_t> free_;                     // numbers of erased keys
};

}  // namespace zemlo
