// Folding in conflicted copies. A file-sync tool that sees a shelf changed
// on two machines keeps one version under the shelf's name and the other
// as a copy beside it, named by the tool's own pattern; what both versions
// started from is lost, so the copy is merged two ways: everything either
// holds is kept, and where both hold one thing differently the open shelf's
// value stays and the copy's goes into the entry's note. The copies are
// never deleted: each is moved into the folder "merged" beside the shelf
// (numbered when a copy of that name is there already), where the user can
// look at it or throw it away.
#include "app/foldin.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "library/merge3.h"

namespace zemlo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".zeshelf";

// Whether `name` begins with `stem`, ASCII letters in either case: a tool
// that met two names differing only in case keeps the other one's case.
bool startsWithFolded(std::string_view name, std::string_view stem) {
    if (name.size() < stem.size()) return false;
    for (std::size_t i = 0; i < stem.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(stem[i])))
            return false;
    return true;
}

// What the sync tools put between the shelf's stem and its extension: a
// mark that starts with one of these and names a conflict.
bool conflictMark(std::string_view mark) {
    if (!(mark.starts_with(".") || mark.starts_with(" (") || mark.starts_with("_") || mark.starts_with("-") ||
          mark.starts_with(" ")))
        return false;
    std::string lower(mark);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("conflict") != std::string::npos;
}

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The place in `folder` for a file named `name`, numbered when taken.
fs::path freePlace(const fs::path& folder, const std::string& name) {
    fs::path place = folder / name;
    std::error_code ec;
    const std::string s = stem(name);
    for (int n = 2; fs::exists(place, ec); ++n)
        place = folder / (s + " (" + std::to_string(n) + ")" + std::string(kExtension));
    return place;
}

}  // namespace

std::vector<std::string> conflictedCopies(const std::string& shelfPath) {
    std::vector<std::string> copies;
    const std::string name = baseName(shelfPath);
    if (!name.ends_with(kExtension)) return copies;
    const std::string_view shelfStem = std::string_view(name).substr(0, name.size() - kExtension.size());
    std::error_code ec;
    for (fs::directory_iterator it(folderOf(shelfPath), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file == name || !file.ends_with(kExtension) || !startsWithFolded(file, shelfStem)) continue;
        const std::string_view mark =
            std::string_view(file).substr(shelfStem.size(), file.size() - shelfStem.size() - kExtension.size());
        std::error_code typeEc;
        if (conflictMark(mark) && it->is_regular_file(typeEc)) copies.push_back(it->path().string());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::string conflictedCopiesNote(const std::string& shelfPath) {
    const std::size_t n = conflictedCopies(shelfPath).size();
    if (n == 0) return {};
    return counted(n, "conflicted copy", "conflicted copies") + " beside it (:foldin merges them)";
}

void foldIn(App& app) {
    if (app.shelfPath.empty()) {
        app.report("no shelf file: save the shelf first");
        return;
    }
    const std::vector<std::string> copies = conflictedCopies(app.shelfPath);
    if (copies.empty()) {
        app.report("no conflicted copies of " + baseName(app.shelfPath));
        return;
    }
    std::vector<std::string> folded;
    std::vector<std::string> problems;
    int32_t merged = 0, conflicts = 0;
    app.beginStep(true);
    for (const std::string& copy : copies) {
        Shelf theirs;
        std::string err;
        if (!theirs.load(copy, err, Shelf::PaperBytes::copied)) {
            problems.push_back(err);
            continue;
        }
        MergeOptions options;
        options.theirName = baseName(copy);
        options.tagConflicts = true;
        const MergeReport report = mergeTwoWay(app.shelf, theirs, options);
        merged += report.merged;
        conflicts += report.conflicts + report.otherConflicts;
        folded.push_back(copy);
    }
    app.endStep("fold in", true);

    const fs::path into = fs::path(folderOf(app.shelfPath)) / "merged";
    std::error_code ec;
    fs::create_directories(into, ec);
    for (const std::string& copy : folded) {
        std::error_code moved;
        fs::rename(copy, freePlace(into, baseName(copy)), moved);
        if (moved) problems.push_back("cannot move " + baseName(copy) + " into merged/: " + moved.message());
    }
    std::string message = "folded in " + counted(folded.size(), "conflicted copy", "conflicted copies") + ": " +
                          counted(std::size_t(merged), "entry", "entries") + " merged";
    if (conflicts > 0) message += ", " + counted(std::size_t(conflicts), "conflict", "conflicts") + " (tag conflict)";
    if (!folded.empty()) message += " -- moved to merged/";
    for (const std::string& p : problems) message += " -- " + p;
    app.report(std::move(message));
}

}  // namespace zemlo
