// Small helpers for sizes, paths and whole files, shared by the jobs and the
// window's actions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zemlo {

// "%.0f KB" below one megabyte, "%.1f MB" from there on.
std::string humanBytes(uint64_t n);
// The part after the last "/" or "\"; the whole path when it has neither.
std::string baseName(std::string_view path);
// baseName(path) cut before its last ".".
std::string stem(std::string_view path);
// Reads the whole file as raw bytes into `out`; false (out untouched) when it
// cannot be opened or read.
bool slurpFile(const std::string& path, std::string& out);

}  // namespace zemlo
