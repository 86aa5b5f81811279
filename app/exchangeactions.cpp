// The window's actions on reference files in other formats: exporting what
// a document cites, and the kept exports a shelf rewrites after each save
// ("keep", "unkeep"). Like the shelf's title, the list of kept exports is
// not part of the undo history: changing it marks the shelf changed. An
// export written over a kept export takes that file over again.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/progress.h"
#include "base/files.h"
#include "base/text.h"
#include "library/cited.h"
#include "library/exchange.h"
#include "library/kept.h"

namespace zemlo {

void App::exportCited(const std::string& arg) {
    const std::size_t space = arg.find(' ');
    if (space == std::string::npos || space + 1 >= arg.size()) {
        report("cited needs a document and a file to write: cited paper.aux refs.bib");
        return;
    }
    const std::string document = arg.substr(0, space);
    const std::string out = arg.substr(space + 1);
    std::vector<std::string> keys;
    std::string error;
    if (!citedKeys(document, keys, error)) {
        report(error);
        return;
    }
    const Cited found = citedEntries(shelf, keys);
    std::string missing;
    for (const std::string& key : found.missing) missing += (missing.empty() ? "" : ", ") + key;
    if (found.entries.empty()) {
        report("nothing to export" + (missing.empty() ? "" : " -- not on the shelf: " + missing));
        return;
    }
    Progress progress(*this, "exporting", true);
    if (!writeExport(shelf, found.entries, out, config.biblatex, error, progress.steps())) {
        report(error);
        return;
    }
    if (!shelfPath.empty()) takeOverExported(shelf, shelfPath, out);
    std::string message = "wrote " + counted(found.entries.size(), "entry", "entries") + " to " + baseName(out);
    if (!missing.empty()) message += " -- not on the shelf: " + missing;
    report(std::move(message));
}

void App::keepExport(const std::string& arg) {
    if (arg.empty()) {
        std::string list;
        for (const KeptExport& k : shelf.kept) list += (list.empty() ? "" : "; ") + describeKept(k);
        report(list.empty() ? "no kept exports" : "kept: " + list);
        return;
    }
    // keep <file> [collection <name> | tag <name>]
    KeptExport kept;
    const std::size_t space = arg.find(' ');
    kept.path = arg.substr(0, space);
    if (space != std::string::npos) {
        const std::string rest = arg.substr(space + 1);
        if (rest.starts_with("collection ")) {
            kept.collection = rest.substr(11);
        } else if (rest.starts_with("tag ")) {
            kept.tag = rest.substr(4);
        } else {
            report("keep <file> [collection <name> | tag <name>]");
            return;
        }
    }
    std::string error;
    const bool added = addKept(shelf, kept, shelfPath, error);
    if (!added) {
        report(error);
        return;
    }
    // Written at once when the shelf has a file its relative paths hang
    // on; naming the file again takes it over, also after a hand edit.
    std::vector<std::string> problems;
    if (!shelfPath.empty()) {
        takeOverKept(shelf, shelfPath, kept.path);
        refreshKept(shelf, shelfPath, problems);
    }
    report(problems.empty() ? "keeping " + describeKept(kept) : problems.front());
}

void App::unkeepExport(const std::string& arg) {
    const bool removed = removeKept(shelf, arg);
    report(removed ? "no longer keeping " + arg : "not a kept export: " + arg);
}

}  // namespace zemlo
