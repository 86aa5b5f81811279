// Files dropped on the window, sorted by the extension of the file name: a
// shelf is opened, a BibTeX file imported, a PDF becomes a new entry filled
// from its metadata (or is attached to the entry that already has its DOI),
// and any other file is attached to the current entry. Each change is one
// edit step with papers.
//
// The size is looked at before anything is read: files over 256 MiB are
// refused whole, and only regular files are read, so a dropped device or
// pipe cannot make the window wait or fill the memory.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"
#include "base/files.h"
#include "app/paperentry.h"
#include "pdf/pdfmeta.h"

namespace zemlo {

namespace {

constexpr std::uintmax_t kMaxDrop = 268435456;  // 256 MiB

// The part of the file name after its last dot, lower-cased; empty when
// the name has no dot.
std::string extensionOf(const std::string& path) {
    const std::string name = baseName(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// Reads a dropped file whole, or reports why not and returns false.
bool readDropped(App& app, const std::string& path, std::string& bytes) {
    const std::string name = baseName(path);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        app.report("cannot read " + name);
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxDrop) {
        app.report(name + " is over 256 MB");
        return false;
    }
    if (ec || !slurpFile(path, bytes)) {
        app.report("cannot read " + name);
        return false;
    }
    // The file may have grown between the look and the read.
    if (bytes.size() > kMaxDrop) {
        bytes.clear();
        app.report(name + " is over 256 MB");
        return false;
    }
    return true;
}

}  // namespace

void App::addPaper(const std::string& path) {
    App& app = *this;
    std::string bytes;
    if (!readDropped(app, path, bytes)) return;

    std::string phrase;
    pdfmeta::Meta meta;
    if (app.config.readPdfMeta) {
        meta = pdfmeta::read(bytes);
        const bool anyAuthor = std::any_of(meta.authors.begin(), meta.authors.end(),
                                           [](const std::string& a) { return !a.empty(); });
        if (!meta.title.empty() || anyAuthor || !meta.doi.empty()) {
            if (meta.fromXmp) phrase = "from its embedded metadata";
            else if (meta.fromInfo) phrase = "from its document info";
            if (meta.doiInText && !meta.doi.empty())
                phrase += phrase.empty() ? "doi found in the text" : ", doi found in the text";
        }
    }
    Entry entry = paperEntry(meta, path);

    const std::string& doi = entry.get("doi");
    if (!doi.empty()) {
        for (const Entry& other : app.shelf.entries) {
            if (other.get("doi") != doi) continue;
            const std::string key = other.key;
            if (!app.stepOpen) app.beginStep(true);
            const std::string stored = app.shelf.attach(key, baseName(path), std::move(bytes));
            app.endStep("attach", true);
            app.report("already had that doi -- attached " + stored + " to " + key);
            app.selectKey(key);
            return;
        }
    }

    if (!app.stepOpen) app.beginStep(true);
    const std::string key = app.shelf.add(std::move(entry));
    app.shelf.attach(key, baseName(path), std::move(bytes));
    app.endStep("add " + key, true);
    app.selectKey(key);
    app.report(phrase.empty() ? "added " + key + " -- F2 to fill it in"
                              : "added " + key + ", " + phrase);
}

namespace {

void dropOther(App& app, const std::string& path) {
    const std::string key = app.currentKey();
    if (key.empty()) {
        app.report("select an entry to attach that to");
        return;
    }
    std::string bytes;
    if (!readDropped(app, path, bytes)) return;
    if (!app.stepOpen) app.beginStep(true);
    const std::string stored = app.shelf.attach(key, baseName(path), std::move(bytes));
    app.endStep("attach", true);
    app.report("attached " + stored + " to " + key);
}

}  // namespace

void App::fileDropped(const std::string& path) {
    // A drop while a field is being edited keeps what was typed: the edit is
    // committed first, so the drop's step is a step of its own.
    if (editing) commitEdit();

    const std::string ext = extensionOf(path);
    if (ext == "zeshelf") {
        if (confirmDiscard()) doOpen(path);
    } else if (ext == "bib" || ext == "bibtex") {
        importBib(path);
    } else if (ext == "pdf") {
        addPaper(path);
    } else {
        dropOther(*this, path);
    }
}

}  // namespace zemlo
