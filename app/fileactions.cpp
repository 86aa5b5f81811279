// The window's file actions besides opening and saving: the dialog requests
// and their answers, importing and exporting BibTeX, printing the visible
// list, attaching, detaching and writing out papers, and opening a paper or
// an entry's link in the system's programs. A dialog is shown by a dialog
// program when one is found and a real display is up; its answer comes back
// as an event and runs here on the main thread. Without a dialog program the
// ":" command line is opened with the command and a folder, and the command
// (handled by fileCommand) acts on the path typed there. Every outcome is
// reported on the status line; every change to the shelf is one edit step.
// Files are replaced whole or not at all, and a write that fails is reported.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/actions.h"
#include "app/app.h"
#include "app/dialogs.h"
#include "base/files.h"
#include "app/printjob.h"
#include "app/platform.h"
#include "app/progress.h"
#include "bib/bibtex.h"
#include "base/text.h"
#include "library/exchange.h"
#include "library/kept.h"
#include "library/shelfmerge.h"
#include "pdf/pdf.h"

namespace zemlo {

namespace {

// Filter patterns are file extensions without the dot, several joined by ";", or "*" for any file,
// as dialogs::Filter expects.
constexpr App::FileFilter kShelfFilters[] = {{"zemlo shelf", "zeshelf"}, {"all files", "*"}};
constexpr App::FileFilter kBibtexFilters[] = {
    {"bibtex", "bib"}, {"csl json, ris, shelf", "json;ris;zeshelf"}, {"all files", "*"}};
constexpr App::FileFilter kPdfFilters[] = {{"pdf", "pdf"}, {"all files", "*"}};
constexpr App::FileFilter kAnyFilters[] = {{"all files", "*"}};

// One kind of file request: whether it saves, its filters, and the command-line word used when no
// dialog can be shown. `count` must equal the length of the array `filters` points to, because
// askForFile copies exactly that many.
struct DialogKind {
    const char* kind;
    bool save;
    const App::FileFilter* filters;
    int count;
    const char* command;  // what the command line stand-in runs
};

// Each kind string here must also have a branch in dialogDone, or a chosen path for it is silently
// ignored. The counts match the arrays above: shelf 2, bibtex 3, pdf 2, any 1.
constexpr DialogKind kDialogKinds[] = {
    {"open", false, kShelfFilters, 2, "open"},
    {"save", true, kShelfFilters, 2, "save"},
    {"savequit", true, kShelfFilters, 2, "wq"},
    {"import", false, kBibtexFilters, 3, "import"},
    {"export", true, kBibtexFilters, 3, "export"},
    {"exportsel", true, kBibtexFilters, 3, "export selection"},
    {"pdf", true, kPdfFilters, 2, "pdf"},
    {"attach", false, kAnyFilters, 1, "attach"},
    {"extract", true, kAnyFilters, 1, "extract"},
};

// Linear search by name; null for a kind not in the table.
const DialogKind* dialogKind(const std::string& kind) {
    for (const DialogKind& k : kDialogKinds)
        if (kind == k.kind) return &k;
    return nullptr;
}

// A dialog needs a display someone looks at; the headless drivers have none.
bool canShowDialogs() { return platform::videoShown(); }

// The working folder, ending in "/".
std::string currentFolder() {
    // current_path is asked with an error code so a vanished working folder gives "./" instead of
    // throwing. For example, "/home/u" becomes "/home/u/", so a path can be typed straight after
    // it on the command line.
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    if (ec || folder.empty()) return "./";
    if (folder.back() != '/') folder += '/';
    return folder;
}

void makeFolders(const std::string& path) {
    // Errors are ignored here; a folder that cannot be made shows up later when writing into it
    // fails.
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// The DOI as the resolver expects it in a link: characters that would end
// or change the meaning of the path are percent-encoded.
std::string encodeDoi(std::string_view doi) {
    // The predicate accepts the bytes kept as they are: printable ASCII other than the listed
    // characters. Space, control bytes and bytes from 0x7f up are encoded, while "/" stays, so
    // "10.1000/xyz" passes through unchanged.
    return percentEncode(doi, [](unsigned char b) {
        return b > 0x20 && b < 0x7f && !std::strchr("\"#%<>?\\^`{|}", char(b));
    });
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps at the end, so a text shorter than the prefix simply compares unequal; an
    // empty prefix always matches.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void App::askForFile(const std::string& kind) {
    // A kind missing from the table does nothing at all: no dialog and no command line.
    if (const DialogKind* k = dialogKind(kind)) askForFile(kind, k->save, k->filters, k->count);
}

void App::askForFile(const std::string& kind, bool save, const FileFilter* filters, int count) {
    if (canShowDialogs()) {
        // An unset PATH searches no folders, so findProgram finds nothing and the command line is
        // used.
        const char* pathEnv = std::getenv("PATH");
        const std::string program = dialogs::findProgram(pathEnv ? pathEnv : "");
        if (!program.empty()) {
            std::vector<dialogs::Filter> list;
            for (int i = 0; i < count; ++i) list.push_back({filters[i].name, filters[i].pattern});
            if (dialogs::start(dialogs::commandFor(program, save, list, currentFolder()), kind)) return;
        }
    }
    const DialogKind* k = dialogKind(kind);
    // A kind without a table row is prefilled as its own command word.
    prefill(std::string(k ? k->command : kind.c_str()) + " " + currentFolder());
}

// Returns false for events that carry no dialog answer, so the caller can pass them on; taking the
// answer also frees it when the unique_ptr goes out of scope. A cancel needs no report.
bool App::onDialogEvent(const SDL_Event& event) {
    std::unique_ptr<dialogs::Answer> answer = dialogs::take(event);
    if (!answer) return false;
    switch (answer->outcome) {
    case dialogs::Answer::Chosen:
        dialogDone(answer->kind, answer->path);
        break;
    case dialogs::Answer::Cancelled:
        break;
    case dialogs::Answer::Failed:
        // The dialog program could not show itself: the command line still can.
        if (const DialogKind* k = dialogKind(answer->kind)) prefill(std::string(k->command) + " " + currentFolder());
        break;
    }
    return true;
}

// Runs a chosen path for a request kind; fileCommand also calls it directly for "attach" and
// "extract" with a typed path. An empty path does nothing.
void App::dialogDone(const std::string& kind, const std::string& path) {
    if (path.empty()) return;
    if (kind == "open") {
        if (confirmDiscard()) doOpen(path);
    } else if (kind == "save") {
        doSave(path);
    } else if (kind == "savequit") {
        saveAndQuit(path);
    } else if (kind == "import") {
        importBib(path);
    } else if (kind == "export") {
        exportBib(path, false);
    } else if (kind == "exportsel") {
        exportBib(path, true);
    } else if (kind == "pdf") {
        exportPdf(path);
    } else if (kind == "extract") {
        // With no papers on the shelf nothing is written and no folder is touched.
        if (shelf.docs.empty()) {
            report("no papers on this shelf");
            return;
        }
        const Extracted count = extractPapers(shelf, path);
        // The counts come from extractPapers: papers written, papers stored under another name
        // because of a clash, and failures. Only the nonzero extras are appended to the message.
        std::string message = counted(count.written, "paper", "papers") + " written to " + path;
        if (!count.sidestepped.empty())
            message += " -- " + std::to_string(count.sidestepped.size()) + " under another name";
        if (count.failed)
            message += " -- " + std::to_string(count.failed) + " could not be written";
        report(std::move(message));
    } else if (kind == "attach") {
        // The selection is checked here as well, because a dialog answer can arrive after the
        // selection changed.
        const std::string key = currentKey();
        if (key.empty()) {
            report("select an entry first");
            return;
        }
        std::string bytes;
        if (!slurpFile(path, bytes)) {
            report("cannot read " + path);
            return;
        }
        beginStep(true);  // joins an open step, taking the papers it lacks
        const std::string stored = shelf.attach(key, baseName(path), std::move(bytes));
        endStep("attach", true);
        report("attached " + stored);
    }
}

// Completes the path argument of the command line on Tab. The first word must be a command that
// takes a path, and "export selection " is skipped so the path after it is completed. The text is
// extended when all matches agree further; otherwise no candidates reports "no match", several are
// listed, and a single exact match changes nothing.
void App::completePath() {
    const std::size_t space = cmdText.find(' ');
    if (space == std::string::npos) return;
    const std::string word = cmdText.substr(0, space);
    static const char* const kPathCommands[] = {"w",   "save",  "e",     "open",   "import",
                                                "export", "pdf", "print", "attach", "extract",
                                                "cited", "keep", "unkeep", "wq",     "x"};
    bool takesPath = false;
    for (const char* c : kPathCommands) takesPath = takesPath || word == c;
    if (!takesPath) return;

    std::size_t from = space + 1;
    if (word == "export" && startsWith(std::string_view(cmdText).substr(from), "selection "))
        from += std::strlen("selection ");
    const std::string partial = cmdText.substr(from);
    const dialogs::Completion c = dialogs::complete(partial);
    // For example, "open pa" with matches "paper.zeshelf" and "papers/" has c.text "paper". That
    // is longer than "pa", so the line becomes "open paper" with the caret at its end.
    if (c.text.size() > partial.size()) {
        cmdText = cmdText.substr(0, from) + c.text;
        cmdCaret = cmdText.size();
    } else if (c.candidates.empty()) {
        report("no match");
    } else if (c.candidates.size() > 1) {
        std::string list;
        std::size_t shown = 0;
        for (const std::string& name : c.candidates) {
            // At most 12 names are listed, followed by "  ...".
            if (shown == 12) {
                list += "  ...";
                break;
            }
            if (!list.empty()) list += "  ";
            list += name;
            ++shown;
        }
        report(std::move(list));
    }
}

// Returns false for words that are not file commands, so the caller can try its other command
// sets. With no argument most commands fall back to a dialog, and "w" first reuses the shelf's own
// path.
bool App::fileCommand(const std::string& word, const std::string& arg) {
    if (word == "w" || word == "save") {
        if (!arg.empty())
            doSave(arg);
        else if (!shelfPath.empty())
            doSave(shelfPath);
        else
            askForFile("save");
    } else if (word == "saveas") {
        askForFile("save");
    } else if (word == "e" || word == "open") {
        if (arg.empty())
            askForFile("open");
        else if (confirmDiscard())
            doOpen(arg);
    } else if (word == "import") {
        if (arg.empty())
            askForFile("import");
        else
            importBib(arg);
    } else if (word == "export") {
        if (arg == "selection")
            askForFile("exportsel");
        else if (startsWith(arg, "selection "))
            exportBib(arg.substr(std::strlen("selection ")), true);
        else if (!arg.empty())
            exportBib(arg, false);
        else
            askForFile("export");
    } else if (word == "pdf" || word == "print") {
        if (arg.empty())
            askForFile("pdf");
        else
            exportPdf(arg);
    } else if (word == "attach") {
        // With no current entry no dialog is opened, since its answer would have nothing to attach
        // to.
        if (currentKey().empty())
            report("select an entry first");
        else if (arg.empty())
            askForFile("attach");
        else
            dialogDone("attach", arg);
    } else if (word == "opendoc") {
        openDoc(currentKey());
    } else if (word == "doi") {
        openLink();
    } else if (word == "detach") {
        detachPaper();
    } else if (word == "extract") {
        if (arg.empty())
            askForFile("extract");
        else
            dialogDone("extract", arg);
    } else if (word == "cited") {
        exportCited(arg);
    } else if (word == "keep") {
        keepExport(arg);
    } else if (word == "unkeep") {
        unkeepExport(arg);
    } else {
        return false;
    }
    return true;
}

// Reads BibTeX or another supported format and merges it into the shelf as one edit step, then
// sums up the result on the status line. A read that finds no entries reports that and opens no
// step.
void App::importBib(const std::string& path) {
    Incoming in;
    std::string error;
    Progress progress(*this, "importing", true);
    if (!readIncoming(path, in, error, progress.steps())) {
        // A paper given to import is taken as a dropped paper.
        if (in.paper) addPaper(path);
        else report(error == "cannot read " + path ? "cannot read " + baseName(path) : error);
        return;
    }
    const std::vector<std::string>& warnings = in.warnings;
    for (const std::string& w : warnings) SDL_Log("import: %s", terminalSafe(w).c_str());
    for (const std::string& line : in.repeatedKeys) SDL_Log("import: %s", terminalSafe(line).c_str());
    if (in.count() == 0) {
        report("no entries in " + baseName(path));
        return;
    }
    // A shelf brings papers along.
    const bool withDocs = in.shelf != nullptr;
    // Papers are taken into the step only when a shelf was imported, since only a shelf brings
    // papers along.
    beginStep(withDocs);  // joins an open step
    const MergeCounts counts = mergeIncoming(shelf, in);
    endStep("import " + baseName(path), withDocs);

    // For example, 5 added, 2 updated, 0 already here and 1 warning give "5 added, 2 updated, 1
    // skipped". Zero counts other than "added" are left out.
    std::string message = std::to_string(counts.added) + " added";
    if (counts.updated) message += ", " + std::to_string(counts.updated) + " updated";
    if (counts.alreadyHere) message += ", " + std::to_string(counts.alreadyHere) + " already here";
    if (!warnings.empty()) message += ", " + std::to_string(warnings.size()) + " skipped";
    // Merges under another key and keys given twice are named when there
    // is one of them; more are counted, and listed in the log.
    for (const std::string& line : counts.notes) SDL_Log("import: %s", line.c_str());
    if (counts.notes.size() == 1)
        message += "; " + counts.notes[0];
    else if (!counts.notes.empty())
        message += "; " + std::to_string(counts.notes.size()) + " merged into entries of another key (same DOI)";
    for (const std::string& line : counts.refused) SDL_Log("import: %s", terminalSafe(line).c_str());
    if (counts.refused.size() == 1)
        message += "; " + counts.refused[0];
    else if (!counts.refused.empty())
        message += "; " + std::to_string(counts.refused.size()) + " keys not valid, given new ones";
    if (!counts.conflicts.empty()) message += "; " + conflictsLine(counts.conflicts);
    if (in.repeatedKeys.size() == 1)
        message += "; " + in.repeatedKeys[0];
    else if (!in.repeatedKeys.empty())
        message += "; " + std::to_string(in.repeatedKeys.size()) + " keys appear more than once";
    report(std::move(message));
}

// Exports either the targets of the current selection, looked up by key, or the entries of the
// visible list. Keys no longer on the shelf and positions past the end of the entries are skipped.
// A file written over a kept export is taken over when the shelf has a path.
void App::exportBib(const std::string& path, bool selection) {
    std::vector<const Entry*> list;
    if (selection) {
        for (const std::string& key : targets())
            if (const Entry* e = std::as_const(shelf).find(key)) list.push_back(e);
    } else {
        for (const std::size_t pos : visible)
            if (pos < shelf.entries.size()) list.push_back(&shelf.entries[pos]);
    }
    if (list.empty()) {
        report("nothing to export");
        return;
    }
    Progress progress(*this, "exporting", true);
    std::string error;
    if (!writeExport(shelf, list, path, config.biblatex, error, progress.steps())) {
        report(error);
        return;
    }
    if (!shelfPath.empty()) takeOverExported(shelf, shelfPath, path);
    report("wrote " + std::to_string(list.size()) + " to " + baseName(path));
}

void App::exportPdf(const std::string& path) {
    PdfOptions options = printOptions(config, shelf, shelfPath);
    // Author dividers only make sense when the list is sorted by author.
    options.dividers = sort == Sort::Author;

    // For example, 3 visible entries in collection "thesis" with tags "a" and "b" give the
    // subtitle "3 references in thesis, a, b".
    options.subtitle = std::to_string(visible.size()) + (visible.size() == 1 ? " reference" : " references");
    if (!query.collection.empty()) options.subtitle += " in " + query.collection;
    for (const std::string& tag : query.tags) options.subtitle += ", " + tag;

    Progress progress(*this, "printing", true);
    options.progress = progress.steps();
    std::string error;
    if (!exportBibliographyPdf(path, shelf, std::vector<uint64_t>(visible.begin(), visible.end()), options, error)) {
        // A cancelled progress is reported as such instead of whatever error the cancel produced.
        report(progress.cancelled() ? "printing stopped, nothing written" : error);
        return;
    }
    report("printed " + std::to_string(visible.size()) + " to " + baseName(path));
}

// Opens the first paper attached to the entry. The paper is written whole into a cache folder
// under a plain file name, and that file is handed to the system as a file link. When the path
// cannot be made absolute the relative one is used, both in the link and in the report of where
// the file lies.
void App::openDoc(const std::string& key) {
    const Entry* entry = std::as_const(shelf).find(key);
    if (!entry || entry->docs.empty()) {
        report("no paper attached -- ctrl D to attach one");
        return;
    }
    const std::string& name = entry->docs.front();
    const Doc* doc = shelf.doc(name);
    if (!doc) {
        report("that paper is missing from the file");
        return;
    }
    const std::string folder = prefFile("open");
    makeFolders(folder);
    const std::string file = folder + "/" + plainFileName(name);
    if (!replaceFile(file, doc->data)) {
        report("cannot write to the cache");
        return;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    const std::string link = dialogs::fileUrl(ec ? file : absolute.string());
    if (!platform::openUrl(link)) {
        report("no program opened " + name + ": it is at " + (ec ? file : absolute.string()));
        return;
    }
    report("opened " + name);
}

// A DOI takes precedence over the url field. A bare DOI that is itself an http(s) link is used as
// it is; otherwise it is appended, encoded, to the resolver. Only http and https links are opened,
// and a refused link is shown cut to 40 characters.
void App::openLink() {
    const Entry* entry = std::as_const(shelf).find(currentKey());
    if (!entry) return;
    std::string link = entry->get("url");
    const std::string doi = entry->get("doi");
    if (const std::string_view bare = bib::bareDoi(doi); !bare.empty())
        link = startsWith(bare, "http://") || startsWith(bare, "https://") ? std::string(bare)
                                                                           : std::string(bib::kDoiResolver) + encodeDoi(bare);
    if (link.empty()) {
        report("no doi or url on this entry");
        return;
    }
    if (!startsWith(link, "http://") && !startsWith(link, "https://")) {
        report("refusing to open " + link.substr(0, 40) + " -- only http links");
        return;
    }
    if (!platform::openUrl(link)) {
        report("no program opened " + link);
        return;
    }
    report("opened " + link);
}

// Removes the last attached paper, while openDoc opens the first, as one edit step that keeps the
// removed paper for undo.
void App::detachPaper() {
    const std::string key = currentKey();
    const Entry* entry = std::as_const(shelf).find(key);
    if (!entry || entry->docs.empty()) {
        report("no paper on this entry");
        return;
    }
    const std::string name = entry->docs.back();
    beginStep(true);  // joins an open step, taking the papers it lacks
    shelf.detach(key, name);
    endStep("detach", true);
    report("detached " + name);
}

}  // namespace zemlo
