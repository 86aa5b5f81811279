// Field access for Entry: lists are short, so every look-up is a linear scan.
// Changes append to the entry's own block while nothing else shares it, and
// copy the live fields into a fresh block otherwise.
#include "bib/entry.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zemlo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// An entry's own fields: the bytes and where each field is in them, each
// name (laid out by Slot::appendName) right before its value.
struct Entry::Block {
    std::string bytes;
    std::vector<Slot> slots;

    void add(std::string_view name, std::string_view value) {
        Slot::appendName(bytes, name);
        slots.push_back(
            Slot{static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(value.size()), Slot::tagOf(name)});
        bytes += value;
    }
};

FieldValue Entry::get(std::string_view name) const {
    const uint32_t tag = Slot::tagOf(name);
    for (uint32_t i = 0; i < f_.count; ++i) {
        const Slot& s = f_.slots[i];
        if (s.tag != tag) continue;
        const char* value = f_.base + s.value;
        if (name.size() <= 3 || s.nameBefore(value, f_.gap) == name) return std::string_view(value, s.valueSize);
    }
    return {};
}

bool Entry::has(std::string_view name) const {
    const uint32_t tag = Slot::tagOf(name);
    for (uint32_t i = 0; i < f_.count; ++i) {
        if (f_.slots[i].tag != tag) continue;
        if (name.size() <= 3 || fieldAt(i).name == name) return true;
    }
    return false;
}

void Entry::take(std::shared_ptr<Block> block) {
    f_.own = true;
    f_.gap = 0;
    f_.slots = block->slots.data();
    f_.count = static_cast<uint32_t>(block->slots.size());
    f_.base = block->bytes.data();
    f_.owner = std::move(block);
}

Entry::Block* Entry::ownedBlock() const {
    return f_.own ? const_cast<Block*>(static_cast<const Block*>(f_.owner.get())) : nullptr;
}

Entry::Block& Entry::ownBlock() {
    std::size_t live = 0;
    for (uint32_t i = 0; i < f_.count; ++i) live += fieldAt(i).name.size() + f_.slots[i].valueSize;
    // Changing appends, leaving replaced values behind: start afresh once
    // they are most of the block.
    Block* own = ownedBlock();
    if (own && f_.owner.use_count() == 1 && own->bytes.size() <= 2 * live + 256) return *own;
    auto block = std::make_shared<Block>();
    block->bytes.reserve(live + live / 2 + 64);
    block->slots.reserve(f_.count + 1);
    for (uint32_t i = 0; i < f_.count; ++i) {
        const Field f = fieldAt(i);
        block->add(f.name, f.value);
    }
    take(std::move(block));
    return *ownedBlock();
}

void Entry::appendSlot(std::string_view name, std::string_view value) {
    // The new bytes may be views into this entry's own block, which growing
    // it would move: copy them out first.
    const std::string bytes = std::string(name) + std::string(value);
    Block& block = ownBlock();
    block.add(std::string_view(bytes).substr(0, name.size()), std::string_view(bytes).substr(name.size()));
    f_.slots = block.slots.data();
    f_.count = static_cast<uint32_t>(block.slots.size());
    f_.base = block.bytes.data();
}

void Entry::set(std::string_view name, std::string_view value) {
    for (uint32_t i = 0; i < f_.count; ++i) {
        if (fieldAt(i).name == name) {
            setAt(i, value);
            return;
        }
    }
    appendSlot(name, value);
}

void Entry::append(std::string_view name, std::string_view value) { appendSlot(name, value); }

void Entry::setAt(std::size_t i, std::string_view value) {
    // The name goes again before the new value: a name always ends right
    // before its value in a block of the entry's own.
    const Field was = fieldAt(i);
    const std::string bytes = std::string(was.name) + std::string(value);
    const std::string_view name = std::string_view(bytes).substr(0, was.name.size());
    Block& block = ownBlock();
    Slot::appendName(block.bytes, name);
    block.slots[i].value = static_cast<uint32_t>(block.bytes.size());
    block.slots[i].valueSize = static_cast<uint32_t>(value.size());
    block.bytes += std::string_view(bytes).substr(name.size());
    f_.base = block.bytes.data();
}

void Entry::unset(std::string_view name) {
    if (!has(name)) return;
    Block& block = ownBlock();
    std::erase_if(block.slots, [&](const Slot& s) { return s.nameBefore(block.bytes.data() + s.value, 0) == name; });
    f_.count = static_cast<uint32_t>(block.slots.size());
}

void Entry::assignFields(const std::vector<Field>& list) {
    if (list.empty()) {
        shareFields(nullptr, 0, "", 0, nullptr);
        return;
    }
    std::size_t size = 0;
    for (const Field& f : list) size += f.name.size() + f.value.size();
    auto block = std::make_shared<Block>();
    block->bytes.reserve(size);
    block->slots.reserve(list.size());
    for (const Field& f : list) block->add(f.name, f.value);
    take(std::move(block));
}

void Entry::shareFields(const Slot* slots, uint32_t count, const char* base, uint8_t gap,
                        std::shared_ptr<const void> owner) {
    f_.slots = slots;
    f_.count = count;
    f_.base = base;
    f_.gap = gap;
    f_.owner = std::move(owner);
    f_.own = false;
}

std::size_t Entry::fieldBytes() const {
    const Block* own = ownedBlock();
    return own ? own->bytes.capacity() + own->slots.capacity() * sizeof(Slot) : 0;
}

std::string Entry::title() const { return std::string(get("title")); }

std::string Entry::year() const {
    const std::string_view y = get("year");
    if (y.empty()) {
        const std::string_view date = get("date");
        return std::string(date.size() >= 4 ? date.substr(0, 4) : std::string_view());
    }
    if (y.size() >= 4) {
        for (size_t i = 0; i + 4 <= y.size(); ++i)
            if (isDigit(y[i])) return std::string(y.substr(i, 4));
    }
    return std::string(y);
}

std::string Entry::venue() const {
    for (const char* name : kVenueFields) {
        const std::string_view v = get(name);
        if (!v.empty()) return std::string(v);
    }
    return std::string();
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

}  // namespace zemlo
