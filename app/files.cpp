// File and size helpers. slurpFile reads with plain POSIX calls in a loop so
// files of any size (2 GiB and more) arrive whole.
#include "app/files.h"

#include <cerrno>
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
    // A regular file is read into a buffer of exactly its size; the end is
    // confirmed with a small read so the big buffer never grows for it.
    // Pipes and files that grew meanwhile take the slower growing path.
    std::string data;
    data.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    size_t got = 0;
    for (;;) {
        ssize_t n;
        if (got < data.size()) {
            n = ::read(fd, data.data() + got, data.size() - got);
        } else {
            char probe[65536];
            n = ::read(fd, probe, sizeof probe);
            if (n > 0) data.append(probe, static_cast<size_t>(n));
        }
        if (n < 0) {
            if (errno == EINTR) continue;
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
