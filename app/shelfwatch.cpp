// Another program may write the shelf file while the window holds it: a
// command-line job, a second window, a copy over it. The window remembers
// the version it last read or wrote (ShelfVersion) and, before it saves and
// whenever it notices a change from the main loop, merges three ways: the
// base is that version, ours the window's shelf, theirs the file now. The
// merge is one edit step, so undo takes it back as a whole.
//
// Noticing costs little: the lease on the file tells of a rewrite in place
// at once, and a stat of the path every second tells of a file replaced by
// rename. A changed file is taken in only once its stamp has held still for
// a moment, since a writer that copies in place may not have finished; a
// file that cannot be read, or is gone, is said once and leaves the
// window's shelf as it is.
#include "app/shelfwatch.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/stat.h>

#include "app/app.h"
#include "app/progress.h"
#include "base/files.h"
#include "base/mappedfile.h"
#include "codec/zip.h"
#include "library/merge3.h"

namespace zemlo {

namespace {

// How often the main loop looks at the file, and how long a changed file
// must keep its stamp before it is read.
constexpr uint64_t kLookEveryMs = 1000;
constexpr uint64_t kSettleMs = 400;

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = uint64_t(st.st_size);
    s.mtimeSec = int64_t(st.st_mtim.tv_sec);
    s.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
    return s;
}

// The stamp of the open file, or a blank one.
FileStamp stampFd(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? stampOf(st) : FileStamp{};
}

bool sameDocs(const std::vector<Doc>& a, const std::vector<Doc>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !(a[i].data == std::string_view(b[i].data))) return false;
    return true;
}

std::string counted(int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ", 1 with a conflict", or nothing.
std::string conflictsText(int32_t conflicts) {
    if (conflicts == 0) return {};
    return ", " + std::to_string(conflicts) + (conflicts == 1 ? " with a conflict" : " with conflicts");
}

// The window's shelf holds what the file does not: unsaved, and no undo or
// redo makes it saved again.
void markUnsaved(App& app) {
    app.shelf.dirty = true;
    app.savedState = 0;
}

// Puts the cursor back on the entry with `key` where the list shows it.
void keepCursorOn(App& app, const std::string& key) {
    if (key.empty()) return;
    for (std::size_t row = 0; row < app.visible.size(); ++row) {
        const std::size_t pos = app.visible[row];
        if (pos < app.shelf.entries.size() && app.shelf.entries[pos].key == key) {
            app.cursor = row;
            app.clampScroll();
            return;
        }
    }
}

// Reads the file at the watched path and merges what it holds beyond the
// base into the window's shelf, as one step; `theirs` and its version are
// what was read.
bool mergeFile(App& app, Shelf& theirs, ShelfVersion& theirVersion, FileMerge& result, std::string& err) {
    const std::string& path = app.shelfFile.path();
    {
        Progress progress(app, "reading " + baseName(path), false);
        if (!loadWithVersion(path, theirs, theirVersion, err, progress.steps())) return false;
    }
    Shelf base;
    if (!app.shelfFile.base().toShelf(base, err)) {
        err = "the version last read cannot be read again: " + err;
        return false;
    }
    const std::string key = app.currentKey();
    const std::vector<Doc> docsBefore = app.shelf.docs;
    app.beginStep(true);
    MergeOptions options;
    options.theirName = baseName(path);
    const MergeReport report = mergeThreeWay(base, app.shelf, theirs, options);
    // A merge that left the papers alone is a step without them, and one
    // that changed nothing at all is no step.
    app.endStep("merge", !sameDocs(docsBefore, app.shelf.docs));
    std::erase_if(app.marks, [&](const std::string& k) { return app.shelf.indexOf(k) == Shelf::npos; });
    keepCursorOn(app, key);
    result.changed = true;
    result.merged = report.merged;
    result.conflicts = report.conflicts;
    return true;
}

}  // namespace

Stamped stampPath(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Stamped::missing : Stamped::failed;
    stamp = stampOf(st);
    return Stamped::ok;
}

void ShelfVersion::fromLoad(Shelf& shelf, const std::string& path, const FileStamp& before) {
    Shelf::LoadedText loaded = shelf.takeLoadedText();
    text_ = loaded.text;
    owner_ = std::move(loaded.owner);
    file_ = std::move(loaded.file);
    docs_ = shelf.docs;
    crc_.reset();
    // The leased file is the very one read, whatever the path names now.
    if (file_) {
        stamp_ = stampFd(file_->fd());
        return;
    }
    FileStamp after;
    stamp_ = stampPath(path, after) == Stamped::ok && after == before ? after : FileStamp{};
}

bool ShelfVersion::fromFile(const std::string& path, const std::vector<Doc>& docs, std::string& err) {
    FileStamp before;
    const bool stamped = stampPath(path, before) == Stamped::ok;
    std::vector<zip::Entry> members;
    std::shared_ptr<const MappedFile> mapping;
    if (!zip::readKept(path, members, mapping, err)) return false;
    zip::Entry* text = nullptr;
    for (zip::Entry& m : members)
        if (m.name == "shelf") text = &m;
    if (!text) {
        err = "no shelf inside " + path;
        return false;
    }
    if (text->view.data()) {
        text_ = text->view;
        owner_ = mapping;
    } else {
        auto own = std::make_shared<const std::string>(std::move(text->data));
        text_ = *own;
        owner_ = std::move(own);
    }
    file_ = std::move(mapping);
    docs_ = docs;
    crc_.reset();
    if (file_) {
        stamp_ = stampFd(file_->fd());
    } else {
        FileStamp after;
        stamp_ = stamped && stampPath(path, after) == Stamped::ok && after == before ? after : FileStamp{};
    }
    return true;
}

bool ShelfVersion::broken() const { return file_ && !file_->leaseHeld(); }

uint32_t ShelfVersion::textCrc() const {
    if (!crc_) crc_ = zip::crc32(text_.data(), text_.size());
    return *crc_;
}

bool ShelfVersion::toShelf(Shelf& out, std::string& err) const {
    out.clear();
    if (!out.parse(text_, owner_, err)) return false;
    out.docs = docs_;
    // As a load does: an entry lists only papers the file holds.
    for (Entry& e : out.entries)
        std::erase_if(e.docs, [&](const std::string& name) { return !out.doc(name); });
    out.dirty = false;
    return true;
}

bool ShelfVersion::sameAs(const Shelf& shelf) const {
    if (!sameDocs(shelf.docs, docs_)) return false;
    std::size_t at = 0;
    bool same = true;
    shelf.serializeInPieces(std::size_t(64) << 10, [&](std::string_view piece) {
        if (!same) return;
        same = text_.substr(std::min(at, text_.size()), piece.size()) == piece;
        at += piece.size();
    });
    return same && at == text_.size();
}

bool loadWithVersion(const std::string& path, Shelf& shelf, ShelfVersion& version, std::string& err,
                     const Step& step) {
    FileStamp before;
    if (stampPath(path, before) != Stamped::ok) before = FileStamp{};
    if (!shelf.load(path, err, Shelf::PaperBytes::kept, step)) return false;
    version.fromLoad(shelf, path, before);
    return true;
}

void ShelfWatch::watch(std::string path, ShelfVersion version) {
    *this = ShelfWatch{};
    path_ = std::move(path);
    base_ = std::move(version);
}

ShelfWatch::Seen ShelfWatch::look(bool thorough) const {
    FileStamp now;
    switch (stampPath(path_, now)) {
    case Stamped::missing:
        return Seen::missing;
    case Stamped::failed:
        return Seen::changed;  // reading it will say why
    case Stamped::ok:
        break;
    }
    if (now != base_.stamp() || base_.broken()) return Seen::changed;
    // Without a lease a rewrite in place that kept the size and the time
    // would go unseen; the text's CRC tells.
    if (thorough && !base_.leased()) {
        ShelfVersion current;
        std::string err;
        if (!current.fromFile(path_, {}, err) || current.textCrc() != base_.textCrc()) return Seen::changed;
    }
    return Seen::same;
}

bool takeFileChanges(App& app, const std::string& path, FileMerge& result, std::string& err) {
    // Another file, or one the window never read, is written over as it is.
    if (path != app.shelfPath || !app.shelfFile.watching(path)) return true;
    if (app.shelfFile.look(true) != ShelfWatch::Seen::changed) return true;
    Shelf theirs;
    ShelfVersion theirVersion;
    if (!mergeFile(app, theirs, theirVersion, result, err)) {
        err = baseName(path) + " changed on disk and cannot be read: " + err;
        return false;
    }
    // Should the save fail, the file read is what the shelf now builds on.
    app.shelfFile.watch(path, std::move(theirVersion));
    return true;
}

void rememberSaved(App& app, const std::string& path) {
    ShelfVersion version;
    std::string err;
    if (version.fromFile(path, app.shelf.docs, err))
        app.shelfFile.watch(path, std::move(version));
    else
        app.shelfFile.forget();
}

std::string mergedSuffix(const FileMerge& result) {
    if (!result.changed || (result.merged == 0 && result.conflicts == 0)) return {};
    return " -- merged " + counted(result.merged, "entry", "entries") + " written by another program" +
           conflictsText(result.conflicts);
}

bool App::checkShelfFile(uint64_t now) {
    ShelfWatch& w = shelfFile;
    if (!w.watching(shelfPath)) {
        // A new shelf, or one saved elsewhere: the old file is no concern.
        if (!w.path().empty() && w.path() != shelfPath) w.forget();
        return false;
    }
    // An edit under way is not merged into; the look waits for its end.
    if (stepOpen || editing || !loading.empty()) return false;
    const bool broken = w.base().broken();
    if (!broken && !w.settling && now - w.lastLook < kLookEveryMs) return false;
    if (w.settling && now - w.settlingSince < kSettleMs) return false;
    w.lastLook = now;

    const std::string name = baseName(shelfPath);
    FileStamp stamp;
    const Stamped stamped = stampPath(shelfPath, stamp);
    if (stamped == Stamped::missing) {
        w.settling.reset();
        if (w.missingTold) return false;
        w.missingTold = true;
        markUnsaved(*this);
        report(name + " is gone: the window keeps its shelf (save to write it again)");
        return true;
    }
    w.missingTold = false;
    if (stamped == Stamped::ok && stamp == w.base().stamp() && !broken) {
        w.settling.reset();
        return false;
    }
    if (w.failedAt && *w.failedAt == stamp) return false;
    if (!w.settling || *w.settling != stamp) {
        w.settling = stamp;
        w.settlingSince = now;
        return false;
    }
    w.settling.reset();

    const bool hadChanges = shelf.dirty;
    Shelf theirs;
    ShelfVersion theirVersion;
    FileMerge result;
    std::string err;
    if (!mergeFile(*this, theirs, theirVersion, result, err)) {
        w.failedAt = stamp;
        markUnsaved(*this);
        report(name + " changed on disk but cannot be read: " + err);
        return true;
    }
    w.watch(shelfPath, std::move(theirVersion));
    // Clean exactly when the shelf holds what the file holds.
    if (!hadChanges || w.base().sameAs(shelf)) {
        markSaved();
        shelf.dirty = false;
    } else {
        markUnsaved(*this);
        savedTitle = theirs.title;
        savedKept = theirs.kept;
    }
    report(name + " changed on disk: merged " + counted(result.merged, "entry", "entries") +
           conflictsText(result.conflicts));
    return true;
}

}  // namespace zemlo
