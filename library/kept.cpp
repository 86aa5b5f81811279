// Kept exports. A kept export's file is reached from the shelf's folder one
// folder at a time, each opened with O_NOFOLLOW, and the file itself is
// looked at with fstatat and opened only with O_NOFOLLOW | O_NONBLOCK and a
// check that it is a regular file: a link, FIFO or device planted under a
// kept name is never followed, never blocks a save and is never written.
// New content goes to a temporary file in the same folder, renamed over the
// old one, which replaces whatever the name held at that moment rather than
// writing through it.
//
// The new text is compared with what the file holds before anything is
// written, so a save that changed nothing a kept export shows leaves that
// file and its modification time alone, and build tools and editors
// watching it see no change. The hash the shelf records for each file is
// what tells a file the shelf wrote from one a person edited since.
#include "library/kept.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd.h"
#include "base/files.h"
#include "base/sha256.h"
#include "library/exchange.h"

namespace zemlo {

namespace {

constexpr std::size_t kMaxPath = 1024;
constexpr std::size_t kMaxName = 255;

std::string refusedLine(const std::string& path) { return "keep " + path + ": not a file beside the shelf, ignored"; }

std::string changedLine(const std::string& path) {
    return path + " changed since it was written: not overwritten (export again to take it over)";
}

// Where a kept export's file is: the open folder that holds it and its
// name there, reached without following a link.
struct Place {
    enum State { missing, file, refused, unreachable };
    State state = unreachable;
    UniqueFd folder;
    std::string name;
    struct stat st {};
};

Place reach(const std::string& shelfPath, std::string_view path) {
    Place at;
    if (!keptPathAllowed(path)) {
        at.state = Place::refused;
        return at;
    }
    const std::size_t slash = shelfPath.rfind('/');
    const std::string top = slash == std::string::npos ? "." : shelfPath.substr(0, slash + 1);
    UniqueFd folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!folder) return at;
    std::size_t from = 0;
    for (std::size_t cut; (cut = path.find('/', from)) != std::string_view::npos; from = cut + 1) {
        const std::string part(path.substr(from, cut - from));
        UniqueFd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!next) {
            // A link gives ELOOP; a file, FIFO or device where a folder
            // should be gives ENOTDIR. A folder that is missing or closed
            // to us is a place that cannot be written, not a refusal.
            at.state = errno == ELOOP || errno == ENOTDIR ? Place::refused : Place::unreachable;
            return at;
        }
        folder = std::move(next);
    }
    at.name = std::string(path.substr(from));
    if (::fstatat(folder.get(), at.name.c_str(), &at.st, AT_SYMLINK_NOFOLLOW) != 0)
        at.state = errno == ENOENT ? Place::missing : Place::unreachable;
    else
        at.state = S_ISREG(at.st.st_mode) ? Place::file : Place::refused;
    at.folder = std::move(folder);
    return at;
}

// The bytes of the regular file at `at`; false when it is no longer one or
// cannot be read.
bool readPlace(const Place& at, std::string& out) {
    UniqueFd fd(::openat(at.folder.get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return readAll(fd.get(), out);
}

bool writeFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Puts `text` in place of the file at `at` through a new temporary file in
// its folder; a file that was there keeps its permissions.
bool writePlace(const Place& at, std::string_view text) {
    std::random_device random;
    std::string temp;
    UniqueFd fd;
    for (int tries = 0; tries < 8 && !fd; ++tries) {
        char name[40];
        std::snprintf(name, sizeof name, ".kept-%08x%08x.tmp", random(), random());
        temp = name;
        fd.reset(::openat(at.folder.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST) return false;
    }
    if (!fd) return false;
    bool ok = writeFd(fd.get(), text);
    if (ok && at.state == Place::file) ok = ::fchmod(fd.get(), at.st.st_mode & 07777) == 0;
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && ::renameat(at.folder.get(), temp.c_str(), at.folder.get(), at.name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(at.folder.get(), temp.c_str(), 0);
        return false;
    }
    ::fsync(at.folder.get());
    return true;
}

KeptExport* findKept(Shelf& shelf, const std::string& path) {
    for (KeptExport& k : shelf.kept)
        if (k.path == path) return &k;
    return nullptr;
}

std::string keptText(const Shelf& shelf, const KeptExport& k) {
    return exportText(formatOf(k.path), keptEntries(shelf, k), false, shelf);
}

}  // namespace

bool keptPathAllowed(std::string_view path) {
    if (path.empty() || path.size() > kMaxPath || formatOf(path) == Format::shelf) return false;
    for (std::size_t from = 0;;) {
        const std::size_t cut = std::min(path.find('/', from), path.size());
        const std::string_view part = path.substr(from, cut - from);
        if (part.empty() || part.size() > kMaxName || part.front() == '.') return false;
        for (const unsigned char c : part)
            if (c < 0x20 || c == 0x7f || c == '\\') return false;
        if (cut == path.size()) return true;
        from = cut + 1;
    }
}

bool keptPathSafe(const std::string& shelfPath, std::string_view path) {
    return reach(shelfPath, path).state != Place::refused;
}

bool addKept(Shelf& shelf, const KeptExport& kept, const std::string& shelfPath, std::string& err) {
    if (kept.path.empty()) {
        err = "a kept export needs a file name";
        return false;
    }
    if (formatOf(kept.path) == Format::shelf) {
        err = "a kept export cannot be a shelf: " + kept.path;
        return false;
    }
    if (!keptPathAllowed(kept.path) || (!shelfPath.empty() && !keptPathSafe(shelfPath, kept.path))) {
        err = "keep " + kept.path + ": not a file beside the shelf";
        return false;
    }
    if (KeptExport* k = findKept(shelf, kept.path))
        *k = kept;
    else
        shelf.kept.push_back(kept);
    shelf.dirty = true;
    return true;
}

bool removeKept(Shelf& shelf, const std::string& path) {
    const auto n = std::erase_if(shelf.kept, [&](const KeptExport& k) { return k.path == path; });
    if (n) shelf.dirty = true;
    return n > 0;
}

std::vector<const Entry*> keptEntries(const Shelf& shelf, const KeptExport& kept) {
    std::vector<const Entry*> out;
    const Collection* coll = kept.collection.empty() ? nullptr : shelf.collection(kept.collection);
    if (!kept.collection.empty() && !coll) return out;
    for (const Entry& e : shelf.entries) {
        if (coll && std::find(coll->keys.begin(), coll->keys.end(), e.key) == coll->keys.end()) continue;
        if (!kept.tag.empty() && std::find(e.tags.begin(), e.tags.end(), kept.tag) == e.tags.end()) continue;
        out.push_back(&e);
    }
    return out;
}

std::string keptFile(const std::string& shelfPath, const std::string& path) {
    const std::size_t slash = shelfPath.rfind('/');
    return slash == std::string::npos ? path : shelfPath.substr(0, slash + 1) + path;
}

std::string describeKept(const KeptExport& kept) {
    std::string out = kept.path + "  (";
    if (!kept.collection.empty()) out += "collection " + kept.collection;
    if (!kept.collection.empty() && !kept.tag.empty()) out += ", ";
    if (!kept.tag.empty()) out += "tag " + kept.tag;
    if (kept.collection.empty() && kept.tag.empty()) out += "whole shelf";
    return out + ")";
}

void checkKept(Shelf& shelf, const std::string& shelfPath, std::vector<std::string>& warnings) {
    std::vector<KeptExport> good;
    for (KeptExport& k : shelf.kept) {
        if (std::any_of(good.begin(), good.end(), [&](const KeptExport& g) { return g.path == k.path; })) continue;
        const Place at = reach(shelfPath, k.path);
        if (at.state == Place::refused) {
            warnings.push_back(refusedLine(k.path));
            continue;
        }
        std::string now;
        if (k.sha256.empty() && at.state == Place::file && readPlace(at, now) && now == keptText(shelf, k))
            k.sha256 = sha256Hex(now);
        good.push_back(std::move(k));
    }
    shelf.kept = std::move(good);
}

void takeOverKept(Shelf& shelf, const std::string& shelfPath, const std::string& path) {
    KeptExport* k = findKept(shelf, path);
    if (!k) return;
    const Place at = reach(shelfPath, path);
    std::string now, record;
    if (at.state == Place::file && readPlace(at, now)) record = sha256Hex(now);
    if (k->sha256 == record) return;
    k->sha256 = std::move(record);
    shelf.dirty = true;
}

bool takeOverExported(Shelf& shelf, const std::string& shelfPath, const std::string& file) {
    struct stat written {};
    if (::stat(file.c_str(), &written) != 0) return false;
    for (KeptExport& k : shelf.kept) {
        const Place at = reach(shelfPath, k.path);
        if (at.state != Place::file || at.st.st_dev != written.st_dev || at.st.st_ino != written.st_ino) continue;
        const std::string before = k.sha256;
        takeOverKept(shelf, shelfPath, k.path);
        return k.sha256 != before;
    }
    return false;
}

KeptPlan planKept(Shelf& shelf, const std::string& shelfPath) {
    KeptPlan plan;
    for (KeptExport& k : shelf.kept) {
        const Place at = reach(shelfPath, k.path);
        if (at.state == Place::refused) {
            plan.problems.push_back(refusedLine(k.path));
            continue;
        }
        std::string text = keptText(shelf, k);
        std::string hash = sha256Hex(text);
        std::string seen;
        if (at.state == Place::file) {
            std::string now;
            if (!readPlace(at, now)) {
                plan.problems.push_back(refusedLine(k.path));
                continue;
            }
            if (now == text) {
                k.sha256 = std::move(hash);
                continue;
            }
            seen = sha256Hex(now);
            if (seen != k.sha256) {
                plan.problems.push_back(changedLine(k.path));
                continue;
            }
        }
        plan.writes.push_back({k.path, std::move(text), std::move(seen), k.sha256});
        k.sha256 = std::move(hash);
    }
    return plan;
}

int writeKept(Shelf& shelf, const std::string& shelfPath, KeptPlan& plan) {
    int written = 0;
    for (const KeptPlan::Write& w : plan.writes) {
        const Place at = reach(shelfPath, w.path);
        std::string now;
        bool putBack = false;
        if (at.state == Place::refused || (at.state == Place::file && !readPlace(at, now))) {
            plan.problems.push_back(refusedLine(w.path));
            putBack = !w.seen.empty();
        } else if (at.state == Place::file && now == w.text) {
            continue;
        } else if (at.state == Place::file && sha256Hex(now) != w.seen) {
            // Edited while the shelf was being saved.
            plan.problems.push_back(changedLine(w.path));
            putBack = true;
        } else if (at.state != Place::unreachable && writePlace(at, w.text)) {
            ++written;
            continue;
        } else {
            plan.problems.push_back("cannot write " + keptFile(shelfPath, w.path));
            putBack = at.state == Place::file;
        }
        KeptExport* k = findKept(shelf, w.path);
        if (putBack && k && k->sha256 != w.record) {
            k->sha256 = w.record;
            shelf.dirty = true;
        }
    }
    return written;
}

int refreshKept(Shelf& shelf, const std::string& shelfPath, std::vector<std::string>& problems) {
    const std::vector<KeptExport> before = shelf.kept;
    KeptPlan plan = planKept(shelf, shelfPath);
    const int written = writeKept(shelf, shelfPath, plan);
    if (shelf.kept != before) shelf.dirty = true;
    problems.insert(problems.end(), plan.problems.begin(), plan.problems.end());
    return written;
}

}  // namespace zemlo
