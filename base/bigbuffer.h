// Room for large byte buffers that are about to be filled.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zemlo {

// Empties `s` and reserves room for `n` bytes (its contents are then
// appended). A buffer of a megabyte or more is also prepared for filling:
// on Linux it asks for transparent huge pages on its 2 MiB-aligned interior
// and maps its memory in one call, so that filling it does not take a page
// fault for every 4 KiB. Elsewhere, and where the system says no, it is a
// plain reserve.
void reserveForFill(std::string& s, std::size_t n);

// Asks for huge pages on the untouched room of a freshly reserved, large
// list that is written front to back right away: taking it in 4 KiB page
// faults costs more than filling it. Only pages wholly inside the `bytes`
// at `room` are advised; it is advice, so nothing changes where the system
// ignores it.
void adviseHugePages(void* room, std::size_t bytes);

// adviseHugePages, and then maps every whole page of the room in one call,
// for a large list whose every page is written right away.
void prepareForFill(void* room, std::size_t bytes);

// Maps the whole pages of a large piece of a mapped file in one call, for
// bytes about to be read front to back.
void prepareForRead(const void* bytes, std::size_t size);

// prepareForFill for large lists that one thread fills front to back while
// another maps their pages, from the back, so that the filling thread's
// work and the mapping overlap (on a virtual machine, memory touched for the
// first time can cost more than the work that fills it). The mapping stops
// early, and the thread is joined, when this is destroyed: before the
// lists' memory is.
class FillAhead {
public:
    explicit FillAhead(std::vector<std::pair<void*, std::size_t>> rooms);
    ~FillAhead();
    FillAhead(const FillAhead&) = delete;
    FillAhead& operator=(const FillAhead&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread mapper_;
};

}  // namespace zemlo
