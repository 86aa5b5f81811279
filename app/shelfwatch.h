// The shelf file as the window last read or wrote it, so that what other
// programs write to it is merged rather than lost: the file's stamp (which
// file, its size and time), its shelf text and papers as the base of a
// three-way merge, and the look at the file that tells whether it changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "library/shelf.h"

namespace zemlo {

class App;

// Which file a path names and how it was last written.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class Stamped { ok, missing, failed };
Stamped stampPath(const std::string& path, FileStamp& stamp);

// One version of a shelf file. Its text stays where the load or the read
// left it (the file's mapping under a read lease, which keeps the bytes
// when another program rewrites the file in place), its papers share their
// bytes with the shelf, so keeping it costs next to nothing; it is parsed
// into a Shelf only when a merge needs it.
class ShelfVersion {
public:
    // The version the load of `path` into `shelf` just read; `before`
    // stamped the path before the load began. When the file may have
    // changed during the load, the stamp is left blank so the first look
    // sees a change.
    void fromLoad(Shelf& shelf, const std::string& path, const FileStamp& before);
    // The version at `path` whose papers are `docs` (a file just written
    // from a shelf holding them): its text is read back.
    bool fromFile(const std::string& path, const std::vector<Doc>& docs, std::string& err);

    bool empty() const { return !owner_; }
    const FileStamp& stamp() const { return stamp_; }
    std::string_view text() const { return text_; }
    const std::vector<Doc>& docs() const { return docs_; }
    // Whether the file is held under a read lease; broken() once another
    // program opened it to write it.
    bool leased() const { return file_ != nullptr; }
    bool broken() const;
    uint32_t textCrc() const;
    // The shelf of this version: its text parsed, its papers.
    bool toShelf(Shelf& out, std::string& err) const;
    // Whether `shelf` holds exactly this version (text and papers).
    bool sameAs(const Shelf& shelf) const;

private:
    FileStamp stamp_;
    std::string_view text_;
    std::shared_ptr<const void> owner_;
    std::shared_ptr<const MappedFile> file_;
    std::vector<Doc> docs_;
    mutable std::optional<uint32_t> crc_;
};

// Loads the shelf file at `path` (its papers kept, Shelf::PaperBytes::kept)
// together with the version it read.
bool loadWithVersion(const std::string& path, Shelf& shelf, ShelfVersion& version, std::string& err,
                     const Step& step = {});

// The shelf file the window holds: its path and the version last read or
// written, and the state of the looks at it from the main loop.
class ShelfWatch {
public:
    void watch(std::string path, ShelfVersion version);
    void forget() { *this = ShelfWatch{}; }
    const std::string& path() const { return path_; }
    const ShelfVersion& base() const { return base_; }
    bool watching(const std::string& path) const { return !path.empty() && path == path_ && !base_.empty(); }

    enum class Seen { same, changed, missing };
    // How the file at the path is now compared with the base. A thorough
    // look also compares the shelf text where no lease tells of changes.
    Seen look(bool thorough) const;

    // The pace of the looks from the main loop (shelfwatch.cpp).
    uint64_t lastLook = 0;
    // A change seen but not yet taken in: taken once the file has kept
    // this stamp for a while, since a writer may still be at it.
    std::optional<FileStamp> settling;
    uint64_t settlingSince = 0;
    // The stamp of the file when taking it in last failed (or it was
    // missing), so that is said once rather than every second.
    std::optional<FileStamp> failedAt;
    bool missingTold = false;

private:
    std::string path_;
    ShelfVersion base_;
};

// What another program wrote to the shelf file, merged into the window's
// shelf as one edit step with papers.
struct FileMerge {
    bool changed = false;  // the file differed from the base
    int32_t merged = 0;
    int32_t conflicts = 0;
};

// Before a save to `path`: when the window holds that file and it changed
// since the window read or wrote it, merges its changes in. False, with a
// message, when the changed file cannot be read (nothing is then touched).
bool takeFileChanges(App& app, const std::string& path, FileMerge& result, std::string& err);
// After a save to `path`: the file just written becomes the base.
void rememberSaved(App& app, const std::string& path);
// " -- merged 3 entries written by another program, 1 with a conflict",
// or nothing when nothing was merged.
std::string mergedSuffix(const FileMerge& result);

}  // namespace zemlo
