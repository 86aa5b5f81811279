// Room for large byte buffers that are about to be filled.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace zemlo
