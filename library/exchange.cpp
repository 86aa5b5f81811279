// Import and export files by format. Reading parses the whole file before
// anything is merged, so a file that fails adds nothing; writing builds the
// whole text (or the whole shelf file) first and puts it in place at once.
#include "library/exchange.h"

#include "bib/csljson.h"
#include "bib/reader.h"
#include "bib/ris.h"
#include "bib/writer.h"
#include "base/files.h"
#include "base/mappedfile.h"
#include "library/shelfmerge.h"

namespace zemlo {

namespace {

// Only ASCII capitals in the path's tail are lowered, so `ext` must already be lower case:
// "Refs.JSON" ends with ".json", but nothing ends with ".JSON".
bool endsWithNoCase(std::string_view path, std::string_view ext) {
    if (path.size() < ext.size()) return false;
    path = path.substr(path.size() - ext.size());
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

// A shelf holding just these entries, their papers and their part of every
// collection.
Shelf subset(const Shelf& shelf, const std::vector<const Entry*>& entries) {
    Shelf out;
    out.title = shelf.title;
    out.preambles = shelf.preambles;
    for (const Entry* e : entries) {
        // Null pointers are skipped, and so is a key already taken, so a key listed twice gives
        // one entry; a paper named by several entries is copied once.
        if (!e || out.indexOf(e->key) != Shelf::npos) continue;
        out.entries.push_back(*e);
        out.index.emplace(e->key, out.entries.size() - 1);
        for (const std::string& name : e->docs)
            if (const Doc* d = shelf.doc(name); d && !out.doc(name)) out.docs.push_back(*d);
    }
    // Each collection keeps only its keys that made it into the subset, in their old order, and is
    // dropped when none did.
    for (const Collection& c : shelf.collections) {
        Collection part{c.name, {}};
        for (const std::string& key : c.keys)
            if (out.indexOf(key) != Shelf::npos) part.keys.push_back(key);
        if (!part.keys.empty()) out.collections.push_back(std::move(part));
    }
    return out;
}

// The entry with what its cross-referenced entries supply, through at most
// a few levels.
Entry inherited(const Entry& e, const Shelf& shelf) {
    // Fields already on the entry win over the parent's. For types beginning with "in", the
    // parent's title and author become booktitle and bookauthor, and the parent's title is never
    // taken as the entry's own title.
    Entry out = e;
    const Entry* parent = shelf.find(e.get("crossref"));
    // Eight levels at most, so a crossref chain that loops back on itself still ends.
    for (int depth = 0; parent && depth < 8; ++depth) {
        const bool part = out.type.starts_with("in");
        if (part && !out.has("booktitle") && !parent->get("title").empty())
            out.set("booktitle", parent->get("title"));
        if (part && !out.has("bookauthor") && !parent->get("author").empty())
            out.set("bookauthor", parent->get("author"));
        for (const Field f : parent->fields())
            if (f.name != "crossref" && !out.has(f.name) && !(part && f.name == "title")) out.set(f.name, f.value);
        parent = shelf.find(parent->get("crossref"));
    }
    // The result stands alone, since the target formats have no cross-references.
    out.unset("crossref");
    return out;
}

}  // namespace

// Any extension not checked here, or none at all, is read and written as BibTeX.
Format formatOf(std::string_view path) {
    if (endsWithNoCase(path, ".json")) return Format::cslJson;
    if (endsWithNoCase(path, ".ris")) return Format::ris;
    if (endsWithNoCase(path, ".zeshelf")) return Format::shelf;
    return Format::bibtex;
}

bool readIncoming(const std::string& path, Incoming& in, std::string& err, const Step& step, FileBytes bytes) {
    const Format format = formatOf(path);
    if (format == Format::shelf) {
        auto shelf = std::make_unique<Shelf>();
        // On a failed load `in` is left untouched, since the shelf is moved into it only at the
        // end.
        if (!shelf->load(path, err, Shelf::PaperBytes::copied, step)) return false;
        // Reading a shelf goes on to its end; stopping takes effect after.
        if (step && !step(1, 1)) {
            err = "import stopped, nothing added";
            return false;
        }
        in.shelf = std::move(shelf);
        // Only the name after the last '/' is kept; with no '/', npos + 1 wraps to 0 and the whole
        // path is kept.
        in.source = path.substr(path.find_last_of('/') + 1);
        return true;
    }
    // A file that cannot be mapped under a lease (a pipe, an empty file,
    // another user's file) is read.
    const std::unique_ptr<MappedFile> mapping = bytes == FileBytes::mapped ? mapFileKept(path) : nullptr;
    std::string copy;
    if (!mapping) {
        bool ok = false;
        copy = readTextFile(path, ok);
        if (!ok) {
            err = "cannot read " + path;
            return false;
        }
    }
    // `mapping` and `copy` live until the function returns, so this view stays valid for every
    // parser below.
    const std::string_view text = mapping ? std::string_view(mapping->data(), mapping->size()) : copy;
    // Only files taken for BibTeX are checked this way; `paper` lets the caller tell a PDF from
    // other non-BibTeX text.
    if (format == Format::bibtex && !bib::isBibtexText(text)) {
        in.paper = text.starts_with("%PDF-");
        err = path + ": not a BibTeX file";
        return false;
    }
    bool read = false;
    switch (format) {
    case Format::cslJson:
        read = bib::parseCslJson(text, in.entries, in.warnings, err, step);
        break;
    case Format::ris:
        read = bib::parseRis(text, in.entries, err, step);
        break;
    default:
        read = bib::parse(text, in.entries, in.warnings, in.repeatedKeys, in.preambles, err, step);
        // Each repeated-key line gets the file name in front, as in "p.bib: key x appears twice".
        for (std::string& line : in.repeatedKeys) line = path.substr(path.find_last_of('/') + 1) + ": " + line;
        break;
    }
    if (read) return true;
    // `step` is asked once more at the full size so a stop can be told apart from a parse error;
    // on a stop, partly read entries are dropped and the message is replaced.
    if (step && !step(text.size(), text.size())) {
        in.entries.clear();
        err = "import stopped, nothing added";
    }
    return false;
}

MergeCounts mergeIncoming(Shelf& shelf, Incoming& in) {
    if (in.shelf) return mergeShelf(shelf, *in.shelf, in.source);
    // The shelf is marked dirty only when some preamble was actually added.
    if (shelf.addPreambles(in.preambles)) shelf.dirty = true;
    return shelf.merge(std::move(in.entries), false);
}

std::string exportText(Format format, const std::vector<const Entry*>& entries, bool biblatex,
                       const Shelf& shelf, const Step& step) {
    std::vector<Entry> copies;
    std::vector<const Entry*> list = entries;
    if (format == Format::cslJson || format == Format::ris) {
        std::size_t n = 0;
        for (const Entry* e : entries) n += e && !e->get("crossref").empty();
        // The exact count is reserved so emplace_back never reallocates, which keeps the pointers
        // put into `list` valid.
        copies.reserve(n);
        for (const Entry*& e : list)
            if (e && !e->get("crossref").empty()) e = &copies.emplace_back(inherited(*e, shelf));
    }
    switch (format) {
    case Format::cslJson:
        return bib::emitCslJson(list, step);
    case Format::ris:
        return bib::emitRis(list, step);
    default:
        // BibTeX keeps crossref fields as written and gets the shelf's preambles ahead of the
        // entries.
        return bib::emit(list, biblatex, step, shelf.preambles);
    }
}

bool writeExport(const Shelf& shelf, const std::vector<const Entry*>& entries, const std::string& path,
                 bool biblatex, std::string& err, const Step& step) {
    const Format format = formatOf(path);
    if (format == Format::shelf) {
        Shelf part = subset(shelf, entries);
        if (part.save(path, err, step)) return true;
        // A failed save turns into the stop message only when `step` now answers false.
        if (step && !step(entries.size(), entries.size())) err = "export stopped, nothing written";
        return false;
    }
    const std::string text = exportText(format, entries, biblatex, shelf, step);
    // The whole text is built before this check, so a stop leaves the target file as it was.
    if (step && !step(entries.size(), entries.size())) {
        err = "export stopped, nothing written";
        return false;
    }
    if (!replaceFile(path, text)) {
        err = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace zemlo
