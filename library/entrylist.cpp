// Entries are made in blocks: one block for all entries of a shelf read at
// once (or the list an import was read into, taken over whole), and blocks
// of a thousand or more for entries added later. An entry that leaves the
// list is emptied and kept for the next one that comes, so blocks are
// freed only with the whole list.
#include "library/entrylist.h"

#include <algorithm>

#include "base/bigbuffer.h"

namespace zemlo {

namespace {
constexpr std::size_t kBlock = 1024;
}  // namespace

EntryList& EntryList::operator=(const EntryList& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.size());
    for (const Entry* e : other.at_) push_back(*e);
    return *this;
}

EntryList& EntryList::operator=(std::initializer_list<Entry> list) {
    clear();
    reserve(list.size());
    for (const Entry& e : list) push_back(e);
    return *this;
}

Entry* EntryList::fresh() {
    if (!free_.empty()) {
        Entry* e = free_.back();
        free_.pop_back();
        return e;
    }
    if (blocks_.empty() || blocks_.back()->size() == blocks_.back()->capacity()) {
        auto block = std::make_unique<Block>();
        block->reserve(std::max(kBlock, at_.size() / 8));
        blocks_.push_back(std::move(block));
    }
    return &blocks_.back()->emplace_back();
}

void EntryList::release(Entry* e) {
    *e = Entry();
    free_.push_back(e);
}

void EntryList::push_back(Entry e) {
    Entry* slot = fresh();
    *slot = std::move(e);
    at_.push_back(slot);
}

void EntryList::reserve(std::size_t count) {
    const auto [room, bytes] = reserveRoom(count);
    prepareForFill(room, bytes);
}

std::pair<void*, std::size_t> EntryList::reserveRoom(std::size_t count) {
    if (count <= at_.size()) return {};
    // Positions with room to spare, so that adding entries one by one to a
    // large list does not copy all positions each time it grows; the extra
    // room is address space only until used.
    if (count > at_.capacity()) at_.reserve(count + count / 8 + kBlock);
    std::size_t room = free_.size();
    if (!blocks_.empty()) room += blocks_.back()->capacity() - blocks_.back()->size();
    const std::size_t more = count - at_.size();
    if (more <= room) return {};
    auto block = std::make_unique<Block>();
    block->reserve(more);
    void* fresh = block->data();
    blocks_.push_back(std::move(block));
    return {fresh, more * sizeof(Entry)};
}

void EntryList::resize(std::size_t count) {
    while (at_.size() > count) {
        release(at_.back());
        at_.pop_back();
    }
    if (count > at_.size()) reserve(count);
    while (at_.size() < count) at_.push_back(fresh());
}

void EntryList::clear() {
    at_.clear();
    free_.clear();
    blocks_.clear();
}

void EntryList::erase(const_iterator first, const_iterator last) {
    const auto from = std::size_t(first - begin()), to = std::size_t(last - begin());
    for (std::size_t i = from; i < to; ++i) release(at_[i]);
    at_.erase(at_.begin() + std::ptrdiff_t(from), at_.begin() + std::ptrdiff_t(to));
}

void EntryList::adopt(std::vector<Entry> entries) {
    if (!at_.empty()) {
        reserve(at_.size() + entries.size());
        for (Entry& e : entries) push_back(std::move(e));
        return;
    }
    clear();
    auto block = std::make_unique<Block>(std::move(entries));
    at_.reserve(block->size() + block->size() / 8 + kBlock);
    for (Entry& e : *block) at_.push_back(&e);
    blocks_.push_back(std::move(block));
}

}  // namespace zemlo
