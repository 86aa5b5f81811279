// Text out of a PDF in a process of its own. The program runs itself with
// "--text -", hands the PDF over on standard input and reads the pages back
// from standard output, each page followed by a form feed. The process gets
// a memory limit, a CPU limit and a wall-clock limit after which it is
// killed, and its output is capped, so a broken or hostile paper costs at
// most those limits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zemlo::fulltext {

// Whether the memory limit is applied: a build with AddressSanitizer
// reserves terabytes of address space for its shadow memory, so it runs
// the extractor without one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryLimited = false;
#else
inline constexpr bool kMemoryLimited = true;
#endif
#else
inline constexpr bool kMemoryLimited = true;
#endif

struct ExtractLimits {
    int milliseconds = 30000;             // wall clock, then the process is killed
    uint64_t memoryBytes = 1ull << 30;    // address space of the process
    std::size_t outputBytes = 64u << 20;  // text read back at most
};

struct PaperText {
    bool ok = false;
    std::vector<std::string> pages;
    std::string reason;  // why there is no text, when !ok
};

// Runs `exe --text -` on the PDF's bytes. Setting `cancel` ends the
// process within a tenth of a second (reason "cancelled").
PaperText extractText(const std::string& exe, std::string_view pdf, const ExtractLimits& limits,
                      const std::atomic<bool>* cancel = nullptr);

// The pages as the extractor writes them: each followed by a form feed; a
// form feed inside a page's text becomes a space.
std::string framePages(const std::vector<std::string>& pages);
std::vector<std::string> unframePages(std::string_view out);

// The running executable's path, for extractText.
std::string selfExe();

}  // namespace zemlo::fulltext
