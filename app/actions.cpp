// Papers are written out into folders the user may not control, where
// anything may already sit under a paper's name: a link to a file
// elsewhere, a named pipe that would block whoever opens it, a folder. So
// nothing at a paper's name is ever opened. Each paper goes whole into a new
// file of a private name, created exclusively, and is then renamed to its
// name, which replaces a file or a link itself rather than what a link
// points to. Every name is taken relative to one open descriptor of the
// folder, and no name has a "/" in it, so nothing lands outside the folder
// even if its path is changed midway.
#include "app/actions.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd.h"
#include "base/files.h"
#include "base/filewrite.h"
#include "base/mappedfile.h"

namespace zemlo {

namespace {

// The names a paper tries before it counts as not written.
constexpr unsigned kMaxNames = 1000;

using FileId = std::pair<dev_t, ino_t>;

// `name`, or for n > 1 `name` with " (n)" before its extension.
std::string numbered(const std::string& name, unsigned n) {
    if (n < 2) return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, cut) + " (" + std::to_string(n) + ")" + name.substr(cut);
}

// Writes all of `bytes` to the open file `fd`; bytes that are a recorded
// region of the mapped file `from` are copied inside the kernel.
bool writeBytes(int fd, std::string_view bytes, const MappedFile* from) {
    std::size_t done = 0;
    uint64_t offset = 0;
    uint32_t crc = 0;
    if (from && from->recorded(bytes, offset, crc)) {
        bool unsupported = false;
        done = copyFileRange(from->fd(), offset, fd, bytes.size(), unsupported);
        if (done < bytes.size() && !unsupported) return false;
    }
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class PaperWriter {
public:
    PaperWriter(int dir, const MappedFile* from) : dir_(dir), from_(from) {}

    // Writes the paper under `name` or the first free numbered name after
    // it; the name used, or empty when the paper could not be written.
    // `blocked` is the first name tried that something in the folder held.
    std::string write(const std::string& name, std::string_view bytes, std::string& blocked) {
        std::string temp;
        FileId id;
        if (!writeTemp(bytes, temp, id)) return {};
        for (unsigned n = 1; n <= kMaxNames; ++n) {
            const std::string candidate = numbered(name, n);
            if (used_.count(candidate)) continue;
            struct stat st {};
            if (::fstatat(dir_, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                // A paper of this run under a name the file system takes
                // for the same (it ignores case, say).
                if (written_.count({st.st_dev, st.st_ino})) continue;
                if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                    if (blocked.empty()) blocked = candidate;
                    continue;
                }
            }
            if (::renameat(dir_, temp.c_str(), dir_, candidate.c_str()) == 0) {
                used_.insert(candidate);
                written_.insert(id);
                return candidate;
            }
            // Something took the name since, or the folder is sticky and
            // the file there is someone else's.
            if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST || errno == EPERM || errno == EACCES ||
                errno == EBUSY) {
                if (blocked.empty()) blocked = candidate;
                continue;
            }
            break;
        }
        ::unlinkat(dir_, temp.c_str(), 0);
        return {};
    }

private:
    // `bytes` in a new file of a private name in the folder; false, with
    // nothing left behind, when they cannot all be written.
    bool writeTemp(std::string_view bytes, std::string& temp, FileId& id) {
        UniqueFd fd;
        for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
            temp = ".zemlo-extract-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++);
            const int got = ::openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (got >= 0) fd.reset(got);
            else if (errno != EEXIST) break;
        }
        if (!fd) return false;
        struct stat st {};
        bool ok = writeBytes(fd.get(), bytes, from_) && ::fstat(fd.get(), &st) == 0;
        if (!fd.close()) ok = false;
        if (!ok) ::unlinkat(dir_, temp.c_str(), 0);
        id = {st.st_dev, st.st_ino};
        return ok;
    }

    int dir_;
    const MappedFile* from_;
    unsigned long serial_ = 0;
    std::unordered_set<std::string> used_;
    std::set<FileId> written_;
};

}  // namespace

std::string plainFileName(std::string_view docName) {
    std::string name = baseName(docName);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
        name = safeName(docName);
    return name;
}

Extracted extractPapers(const Shelf& shelf, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // an existing folder or a failure is fine
    Extracted count;
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        count.failed = shelf.docs.size();
        return count;
    }
    PaperWriter writer(dir.get(), shelf.mappedFile());
    for (const Doc& d : shelf.docs) {
        // plainFileName never gives "", "." or ".." nor a name with a "/".
        const std::string name = plainFileName(d.name);
        std::string blocked;
        const std::string placed = writer.write(name, d.data, blocked);
        if (placed.empty()) {
            ++count.failed;
            continue;
        }
        ++count.written;
        if (!blocked.empty()) count.sidestepped.emplace_back(std::move(blocked), placed);
    }
    return count;
}

}  // namespace zemlo
