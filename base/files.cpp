// File and size helpers. slurpFile reads with plain POSIX calls in a loop so
// files of any size (2 GiB and more) arrive whole.
#include "base/files.h"

#include "base/bigbuffer.h"
#include "base/fd.h"
#include "base/filewrite.h"
#include "base/mappedfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo {

namespace {
constexpr size_t kChunk = 256 * 1024;
}

std::string humanBytes(uint64_t n) {
    // A file of a few hundred bytes is not "0 KB"; nothing at all is.
    if (n == 1) return "1 byte";
    if (n > 0 && n < 1024) return std::to_string(n) + " bytes";
    char buf[48];
    double x = static_cast<double>(n) / 1024.0;
    if (x < 1023.5)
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

std::string errorReason(int error) {
    switch (error) {
    case 0:
        return {};
    case ENOSPC:
        return "no space left on the device";
    case EFBIG:
        return "the file is too large for its limit";
    case EDQUOT:
        return "the disk quota is full";
    case EIO:
        return "the device reports an input/output error";
    case EROFS:
        return "the file system is read-only";
    case EACCES:
    case EPERM:
        return "permission denied";
    default: {
        std::string why = std::strerror(error);
        if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z' && !(why.size() > 1 && why[1] >= 'A' && why[1] <= 'Z'))
            why[0] = char(why[0] - 'A' + 'a');
        return why;
    }
    }
}

std::string cannotWrite(const std::string& path, int error) {
    const std::string why = errorReason(error);
    return "cannot write " + path + (why.empty() ? "" : ": " + why);
}

bool readAll(int fd, std::string& out) {
    std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kChunk);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(chunk.get(), static_cast<size_t>(n));
    }
}

bool slurpFile(const std::string& path, std::string& out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // The bytes pass through a small buffer that stays in the processor's
    // cache and are appended to a string reserved at the file's size: the
    // big buffer is written once, never zero-filled first, and does not grow
    // unless the file grew meanwhile (or is a pipe). reserveForFill backs a
    // large buffer with huge pages mapped in one go, sparing a page fault
    // per 4 KiB.
    std::string data;
    reserveForFill(data, st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    if (!readAll(fd.get(), data)) return false;
    out = std::move(data);
    return true;
}

std::string readTextFile(const std::string& path, bool& ok) {
    std::string out;
    ok = slurpFile(path, out);
    return out;
}

bool writeInPlace(const std::string& path, std::string_view bytes, const MappedFile* from) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return false;
    bool ok = true;
    size_t done = 0;
    uint64_t offset = 0;
    uint32_t crc = 0;
    if (from && from->recorded(bytes, offset, crc)) {
        bool unsupported = false;
        done = copyFileRange(from->fd(), offset, fd.get(), bytes.size(), unsupported);
        ok = done == bytes.size() || unsupported;
    }
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    struct stat st {};
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    if (!fd.close()) ok = false;
    if (!ok && regular) ::unlink(path.c_str());
    return ok;
}

bool writeAtomically(const std::string& path, std::string_view bytes) {
    AtomicFile file(path);
    return file.open() && file.write(bytes) && file.commit();
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return writeInPlace(path, bytes);
    return writeAtomically(path, bytes);
}

}  // namespace zemlo
