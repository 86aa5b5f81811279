// Sizes, paths and whole files: the one place where the program reads a file
// whole or writes one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zemlo {

class MappedFile;

// "N bytes" below one kilobyte (nothing is "0 KB"), "%.0f KB" below one
// megabyte, "%.1f MB" from there on.
std::string humanBytes(uint64_t n);
// The part after the last "/" or "\"; the whole path when it has neither.
std::string baseName(std::string_view path);
// baseName(path) cut before its last ".".
std::string stem(std::string_view path);
// Appends everything that can still be read from the open file `fd` (a
// pipe too) to `out`; false when a read fails.
bool readAll(int fd, std::string& out);
// Reads the whole file as raw bytes into `out`; false (out untouched) when it
// cannot be opened or read.
bool slurpFile(const std::string& path, std::string& out);
// The whole file as raw bytes; ok is false when it cannot be read.
std::string readTextFile(const std::string& path, bool& ok);

// Plain lower-case words for why a file operation failed with errno
// `error` ("no space left on the device"), to end a message; empty for 0.
std::string errorReason(int error);
// "cannot write <path>", followed by ": " and the reason when one is known.
std::string cannotWrite(const std::string& path, int error);

// Writes `bytes` over the file at `path` in place, creating it; false
// unless every byte arrived and the file closed cleanly, and then a regular
// file left half written is removed. Bytes that are a recorded region of
// the mapped file `from` are copied from that file inside the kernel.
bool writeInPlace(const std::string& path, std::string_view bytes, const MappedFile* from = nullptr);
// Replaces the file at `path` with `bytes`, whole or not at all, through a
// synced temporary file renamed over it (AtomicFile).
bool writeAtomically(const std::string& path, std::string_view bytes);
// writeAtomically for a new or regular file; anything else (a device, a
// pipe) is written in place.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace zemlo
