// File and size helpers. slurpFile reads with plain POSIX calls in a loop so
// files of any size (2 GiB and more) arrive whole.
#include "base/files.h"

#include "base/bigbuffer.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo {

namespace {
constexpr size_t kChunk = 256 * 1024;
}

std::string humanBytes(uint64_t n) {
    char buf[48];
    double x = static_cast<double>(n) / 1024.0;
    if (x < 1024.0)
        std::snprintf(buf, sizeof buf, "%.0f KB", x);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", x / 1024.0);
    return buf;
}

std::string baseName(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string stem(std::string_view path) {
    std::string name = baseName(path);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

bool slurpFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The bytes pass through a small buffer that stays in the processor's
    // cache and are appended to a string reserved at the file's size: the
    // big buffer is written once, never zero-filled first, and does not grow
    // unless the file grew meanwhile (or is a pipe). reserveForFill backs a
    // large buffer with huge pages mapped in one go, sparing a page fault
    // per 4 KiB.
    std::string data;
    reserveForFill(data, st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kChunk);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(chunk.get(), static_cast<size_t>(n));
    }
    ::close(fd);
    out = std::move(data);
    return true;
}

}  // namespace zemlo
