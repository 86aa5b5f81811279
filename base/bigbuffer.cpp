// Filling fresh memory costs a page fault for every 4 KiB page touched, and
// on a virtual machine each fault is costly: for a gigabyte of papers the
// faults take longer than reading the bytes. Two pieces of advice to the
// kernel avoid most of them. MADV_HUGEPAGE on the part of the buffer made of
// whole 2 MiB-aligned blocks lets each block be one huge page (when
// transparent huge pages are in "madvise" or "always" mode); huge pages also
// make later copies out of the buffer, such as writing it to a file, cheaper.
// MADV_POPULATE_WRITE then maps every whole page of the buffer in a single
// call, as writing to each of them would, but without the fault per page.
// Both only touch the buffer's own pages and leave its contents alone (the
// memory is zero or already holds what a reused buffer held); a kernel that
// knows neither returns an error, which is ignored.
#include "base/bigbuffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zemlo {
namespace {

constexpr std::size_t kLarge = std::size_t(1) << 20;

#if defined(__linux__)
// Applies `advice` to the whole `align`-sized blocks of [begin, end).
void adviseInterior(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t align, int advice) {
    const std::uintptr_t from = (begin + align - 1) & ~(align - 1), to = end & ~(align - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, advice);
}
#endif

}  // namespace

void adviseHugePages([[maybe_unused]] void* room, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<std::uintptr_t>(room);
    adviseInterior(begin, begin + bytes, std::uintptr_t(2) << 20, MADV_HUGEPAGE);
#endif
}

void prepareForFill(void* room, std::size_t bytes) {
    if (bytes < kLarge) return;
    adviseHugePages(room, bytes);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const long page = sysconf(_SC_PAGESIZE);
    const auto begin = reinterpret_cast<std::uintptr_t>(room);
    if (page > 0) adviseInterior(begin, begin + bytes, std::uintptr_t(page), MADV_POPULATE_WRITE);
#endif
}

void prepareForRead([[maybe_unused]] const void* bytes, std::size_t size) {
    if (size < kLarge) return;
#if defined(__linux__) && defined(MADV_POPULATE_READ)
    static const long page = sysconf(_SC_PAGESIZE);
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    if (page > 0) adviseInterior(begin, begin + size, std::uintptr_t(page), MADV_POPULATE_READ);
#endif
}

FillAhead::FillAhead(std::vector<std::pair<void*, std::size_t>> rooms) {
    std::erase_if(rooms, [](const auto& room) { return room.second < kLarge; });
    if (rooms.empty()) return;
    for (const auto& [room, bytes] : rooms) adviseHugePages(room, bytes);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    mapper_ = std::thread([this, rooms = std::move(rooms)] {
        constexpr std::uintptr_t kStep = std::uintptr_t(2) << 20;
        static const long page = sysconf(_SC_PAGESIZE);
        if (page <= 0) return;
        for (const auto& [room, bytes] : rooms) {
            const auto begin = reinterpret_cast<std::uintptr_t>(room);
            for (std::uintptr_t end = begin + bytes; end > begin && !stop_.load(std::memory_order_relaxed);) {
                const std::uintptr_t from = end - begin > kStep ? ((end - 1) & ~(kStep - 1)) : begin;
                adviseInterior(from, end, std::uintptr_t(page), MADV_POPULATE_WRITE);
                end = from;
            }
        }
    });
#endif
}

FillAhead::~FillAhead() {
    stop_.store(true, std::memory_order_relaxed);
    if (mapper_.joinable()) mapper_.join();
}

void reserveForFill(std::string& s, std::size_t n) {
    s.clear();
    s.reserve(n);
    if (n < kLarge) return;
#if defined(__linux__)
    const auto begin = reinterpret_cast<std::uintptr_t>(s.data());
    const std::uintptr_t end = begin + n;
#ifdef MADV_HUGEPAGE
    adviseInterior(begin, end, std::uintptr_t(2) << 20, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    static const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) adviseInterior(begin, end, std::uintptr_t(page), MADV_POPULATE_WRITE);
#endif
#endif
}

}  // namespace zemlo
