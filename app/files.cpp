// File and size helpers. slurpFile reads with plain POSIX calls in a loop so
// files of any size (2 GiB and more) arrive whole.
#include "app/files.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo {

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
    std::string data;
    // Regular files are read into a buffer of their size; pipes and other
    // files without a size grow as they are read.
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 65536;
    data.resize(capacity);
    size_t got = 0;
    for (;;) {
        if (got == data.size()) data.resize(data.size() * 2);
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    out = std::move(data);
    return true;
}

}  // namespace zemlo
