// The zip writer's records, byte for byte, and where it switches to Zip64.
// Shared by the writer and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zemlo::zip::records {

// A 32-bit size or offset field holding this value means "see the Zip64
// extra field"; values from here up go to Zip64 records.
constexpr uint64_t kMax32 = 0xFFFFFFFF;
// Likewise for the 16-bit member counts of the end record.
constexpr uint64_t kMax16 = 0xFFFF;

struct Member {
    std::string_view name;
    uint64_t size;    // stored, so compressed and uncompressed size alike
    uint32_t crc;
    uint64_t offset;  // of the local header from the start of the file
};

void putLocal(std::string& out, const Member& m);
void putCentral(std::string& out, const Member& m);
// The end records after a central directory of `count` records and
// `cdSize` bytes at `cdOffset`: the Zip64 end record and its locator when
// needed, then the classic end record.
void putEnd(std::string& out, uint64_t count, uint64_t cdSize, uint64_t cdOffset);

}  // namespace zemlo::zip::records
