// Field access for Entry: lists are short, so every look-up is a linear scan.
// Changes append to the entry's own block while nothing else shares it, and
// copy the live fields into a fresh block otherwise.
#include "bib/entry.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zemlo {

namespace {

const char* const kVenueFields[] = {"journal", "journaltitle", "booktitle", "publisher",
                                    "school",  "institution",  "series",    "howpublished"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// An entry's own fields: the bytes and where each field is in them.
struct Entry::Block {
    std::string bytes;
    std::vector<Slot> slots;
};

FieldValue Entry::get(std::string_view name) const {
    const uint32_t head = Slot::headOf(name);
    for (uint32_t i = 0; i < f_.count; ++i) {
        const Slot& s = f_.slots[i];
        if (s.nameSize != name.size() || s.nameHead != head) continue;
        const char* value = f_.base + s.value;
        if (name.size() <= 4 || std::string_view(value - f_.gap - s.nameSize, s.nameSize) == name)
            return std::string_view(value, s.valueSize);
    }
    return {};
}

bool Entry::has(std::string_view name) const {
    const uint32_t head = Slot::headOf(name);
    for (uint32_t i = 0; i < f_.count; ++i) {
        const Slot& s = f_.slots[i];
        if (s.nameSize != name.size() || s.nameHead != head) continue;
        if (name.size() <= 4 || fieldAt(i).name == name) return true;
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
    for (uint32_t i = 0; i < f_.count; ++i) live += f_.slots[i].nameSize + f_.slots[i].valueSize;
    // Changing appends, leaving replaced values behind: start afresh once
    // they are most of the block.
    Block* own = ownedBlock();
    if (own && f_.owner.use_count() == 1 && own->bytes.size() <= 2 * live + 256) return *own;
    auto block = std::make_shared<Block>();
    block->bytes.reserve(live + live / 2 + 64);
    block->slots.reserve(f_.count + 1);
    for (uint32_t i = 0; i < f_.count; ++i) {
        const Field f = fieldAt(i);
        block->bytes.append(f.name);
        block->slots.push_back(Slot{static_cast<uint32_t>(block->bytes.size()), static_cast<uint32_t>(f.value.size()),
                                    static_cast<uint32_t>(f.name.size()), Slot::headOf(f.name)});
        block->bytes.append(f.value);
    }
    take(std::move(block));
    return *ownedBlock();
}

void Entry::appendSlot(std::string_view name, std::string_view value) {
    // The new bytes may be views into this entry's own block, which growing
    // it would move: copy them out first.
    const std::string bytes = std::string(name) + std::string(value);
    Block& block = ownBlock();
    block.slots.push_back(Slot{static_cast<uint32_t>(block.bytes.size() + name.size()),
                               static_cast<uint32_t>(value.size()), static_cast<uint32_t>(name.size()),
                               Slot::headOf(name)});
    block.bytes += bytes;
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
    Block& block = ownBlock();
    block.slots[i].value = static_cast<uint32_t>(block.bytes.size() + was.name.size());
    block.slots[i].valueSize = static_cast<uint32_t>(value.size());
    block.bytes += bytes;
    f_.base = block.bytes.data();
}

void Entry::unset(std::string_view name) {
    if (!has(name)) return;
    Block& block = ownBlock();
    std::erase_if(block.slots, [&](const Slot& s) {
        return std::string_view(block.bytes.data() + s.value - s.nameSize, s.nameSize) == name;
    });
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
    for (const Field& f : list) {
        block->bytes.append(f.name);
        block->slots.push_back(Slot{static_cast<uint32_t>(block->bytes.size()), static_cast<uint32_t>(f.value.size()),
                                    static_cast<uint32_t>(f.name.size()), Slot::headOf(f.name)});
        block->bytes.append(f.value);
    }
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
