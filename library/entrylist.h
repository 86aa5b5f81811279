// The shelf's entries in order: a list of positions, each naming an entry
// that stays where it was made. Entries live in blocks that never move, so
// closing the gap of an entry erased near the front of a million moves a
// million pointers, not a million entries. Reads like a std::vector<Entry>.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "bib/entry.h"

namespace zemlo {

class EntryList {
public:
    template <class Value, class Ptr>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;
        Iter() = default;
        explicit Iter(Ptr p) : p_(p) {}
        operator Iter<const Entry, Entry* const*>() const { return Iter<const Entry, Entry* const*>(p_); }
        Value& operator*() const { return **p_; }
        Value* operator->() const { return *p_; }
        Value& operator[](difference_type n) const { return *p_[n]; }
        Iter& operator++() { return ++p_, *this; }
        Iter& operator--() { return --p_, *this; }
        Iter operator++(int) { return Iter(p_++); }
        Iter operator--(int) { return Iter(p_--); }
        Iter& operator+=(difference_type n) { return p_ += n, *this; }
        Iter& operator-=(difference_type n) { return p_ -= n, *this; }
        friend Iter operator+(Iter a, difference_type n) { return a += n; }
        friend Iter operator+(difference_type n, Iter a) { return a += n; }
        friend Iter operator-(Iter a, difference_type n) { return a -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) { return a.p_ - b.p_; }
        friend auto operator<=>(const Iter& a, const Iter& b) = default;

    private:
        Ptr p_ = nullptr;
    };
    using iterator = Iter<Entry, Entry* const*>;
    using const_iterator = Iter<const Entry, Entry* const*>;

    EntryList() = default;
    EntryList(const EntryList& other) { *this = other; }
    EntryList& operator=(const EntryList& other);
    EntryList(EntryList&&) noexcept = default;
    EntryList& operator=(EntryList&&) noexcept = default;
    EntryList& operator=(std::initializer_list<Entry> list);

    std::size_t size() const { return at_.size(); }
    bool empty() const { return at_.empty(); }
    Entry& operator[](std::size_t i) { return *at_[i]; }
    const Entry& operator[](std::size_t i) const { return *at_[i]; }
    Entry& at(std::size_t i) { return *at_.at(i); }
    const Entry& at(std::size_t i) const { return *at_.at(i); }
    Entry& front() { return *at_.front(); }
    const Entry& front() const { return *at_.front(); }
    Entry& back() { return *at_.back(); }
    const Entry& back() const { return *at_.back(); }
    iterator begin() { return iterator(at_.data()); }
    iterator end() { return iterator(at_.data() + at_.size()); }
    const_iterator begin() const { return const_iterator(at_.data()); }
    const_iterator end() const { return const_iterator(at_.data() + at_.size()); }

    void push_back(Entry e);
    template <class... Args>
    Entry& emplace_back(Args&&... args) {
        push_back(Entry(std::forward<Args>(args)...));
        return back();
    }
    // Room for `count` entries in one block, made ready to be filled front
    // to back, and for their positions.
    void reserve(std::size_t count);
    // The same, but the new block's memory is left for the caller to make
    // ready (see FillAhead); returns where it is, or no bytes when no block
    // was needed.
    std::pair<void*, std::size_t> reserveRoom(std::size_t count);
    // Grows with empty entries or drops entries from the end.
    void resize(std::size_t count);
    void clear();
    // Drops the entries from `first` on.
    void erase(const_iterator first, const_iterator last);
    // Takes over a list of entries where they are: their list becomes a
    // block of this one. The list must be empty before.
    void adopt(std::vector<Entry> entries);
    // The entry at `from` goes to `to`, and `to`'s to `from`, as with
    // std::swap of the two entries but moving nothing but two pointers.
    void swapPlaces(std::size_t to, std::size_t from) { std::swap(at_[to], at_[from]); }

private:
    // A block of entries made at once; its entries never move.
    using Block = std::vector<Entry>;
    Entry* fresh();
    void release(Entry* e);

    std::vector<Entry*> at_;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<Entry*> free_;  // entries of the blocks no position names
};

}  // namespace zemlo
