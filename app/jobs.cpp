// The command-line jobs. Each job owns a Shelf for its length, reports on
// standard output, complains on standard error and returns the exit code.
// A job lasts moments, so its shelf's papers stay in the mapped shelf file
// instead of being copied into memory (a save writes them from there into
// the new file, which replaces the old one by rename, so the mapping stays
// intact).
//
// --import and --add start a new shelf only when the named file does not
// exist; an existing file that does not load stops the job, so a save can
// never replace it with a shelf that lacks its contents. Files the jobs write
// (the exported BibTeX, the extracted papers) are written with a loop over
// write(2) and the result is checked, so a full disk or a size limit is
// reported instead of passing for success; a paper that could not be written
// whole is removed again rather than left half-written. The exported BibTeX
// replaces a regular file through a temporary file, so a failed export
// leaves the previous one as it was.
#include "app/jobs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bigbuffer.h"
#include "base/files.h"
#include "base/mappedfile.h"
#include "app/actions.h"
#include "app/paperentry.h"
#include "bib/bibtex.h"
#include "library/cited.h"
#include "library/exchange.h"
#include "library/kept.h"
#include "library/shelf.h"
#include "pdf/pdfmeta.h"

namespace zemlo {

namespace {

void printErr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

const char* orDash(const std::string& s) {
    return s.empty() ? "-" : s.c_str();
}

// Output to standard output is gathered into blocks of this size.
constexpr std::size_t kOutBlock = 1 << 16;

// A text as printf's %s puts it: up to its first NUL byte.
void putCString(std::string& out, std::string_view s) {
    out.append(s.substr(0, s.find('\0')));
}

// A text as printf's %-<width>s puts it: padded with spaces on the right.
void putPadded(std::string& out, std::string_view s, std::size_t width) {
    const std::size_t at = out.size();
    putCString(out, s);
    if (out.size() - at < width) out.append(width - (out.size() - at), ' ');
}

// The shelf of --export, --list, --check and --extract: it must load.
bool loadShelf(const std::string& path, Shelf& shelf) {
    std::string err;
    if (shelf.load(path, err, Shelf::PaperBytes::mapped)) return true;
    printErr(err);
    return false;
}

// The shelf of --import and --add: a file that does not exist yet gives an
// empty shelf (the job creates it); anything else that fails to load stops
// the job with the load error.
bool loadOrStartShelf(const std::string& path, Shelf& shelf) {
    std::string err;
    if (shelf.load(path, err, Shelf::PaperBytes::mapped)) return true;
    std::error_code ec;
    auto st = std::filesystem::symlink_status(path, ec);
    if (st.type() != std::filesystem::file_type::not_found) {
        printErr(err);
        return false;
    }
    shelf.clear();
    return true;
}

// Saves the shelf, then brings its kept exports up to date; a kept export
// that cannot be written is reported and does not fail the save.
bool saveShelf(Shelf& shelf, const std::string& path) {
    if (shelf.title.empty()) shelf.title = stem(path);
    std::string err;
    if (!shelf.save(path, err)) {
        printErr(err);
        return false;
    }
    std::vector<std::string> problems;
    refreshKept(shelf, path, problems);
    for (const std::string& p : problems) printErr(p);
    return true;
}

}  // namespace

int jobRead(const std::vector<std::string>& operands) {
    const std::string& path = operands[0];
    // A file is mapped rather than copied; only what cannot be mapped (a
    // pipe, say) is read into memory.
    const std::unique_ptr<MappedFile> mapped = mapFile(path);
    std::string copy;
    if (!mapped && !slurpFile(path, copy)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::string_view bytes = mapped ? std::string_view(mapped->data(), mapped->size()) : std::string_view(copy);
    pdfmeta::Meta m = mapped ? pdfmeta::read(bytes, [&](size_t offset, char* to, size_t n) {
        return mapped->readAt(offset, to, n);
    }) : pdfmeta::read(bytes);
    std::string authors;
    for (const std::string& a : m.authors) {
        if (!authors.empty()) authors += "; ";
        authors += a;
    }
    const char* source = m.fromXmp ? "xmp" : m.fromInfo ? "document info" : "-";
    std::printf("file     %s (%s)\n", orDash(baseName(path)), humanBytes(bytes.size()).c_str());
    std::printf("pages    %d\n", m.pages);
    std::printf("title    %s\n", orDash(m.title));
    std::printf("authors  %s\n", orDash(authors));
    std::printf("doi      %s%s\n", orDash(m.doi), m.doiInText ? "  (found in the text)" : "");
    std::printf("year     %s\n", orDash(m.year));
    std::printf("journal  %s\n", orDash(m.journal));
    std::printf("source   %s\n", source);
    return m.authors.empty() && m.doi.empty() && m.title.empty() ? 3 : 0;
}

int jobImport(const std::vector<std::string>& operands) {
    const std::string& bibPath = operands[0];
    const std::string& shelfPath = operands[1];
    Shelf shelf;
    if (!loadOrStartShelf(shelfPath, shelf)) return 1;

    Incoming in;
    std::string err;
    if (!readIncoming(bibPath, in, err, {}, FileBytes::mapped)) {
        printErr(err);
        return 1;
    }
    MergeCounts counts = mergeIncoming(shelf, in);
    if (!saveShelf(shelf, shelfPath)) return 1;
    for (const std::string& w : in.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    for (const std::string& line : in.repeatedKeys) printErr(line);
    for (const std::string& line : counts.notes) std::printf("%s\n", line.c_str());
    std::printf("%d added, %d updated, %d already here -> %s\n", static_cast<int>(counts.added),
                static_cast<int>(counts.updated), static_cast<int>(counts.alreadyHere),
                shelfPath.c_str());
    return 0;
}

int jobAdd(const std::vector<std::string>& operands) {
    const std::string& shelfPath = operands[0];
    const std::string& pdfPath = operands[1];
    Shelf shelf;
    if (!loadOrStartShelf(shelfPath, shelf)) return 1;

    std::string bytes;
    if (!slurpFile(pdfPath, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", pdfPath.c_str());
        return 1;
    }
    Entry e = paperEntry(pdfmeta::read(bytes), pdfPath);

    std::string key = shelf.add(std::move(e));
    uint64_t size = bytes.size();
    std::string stored = shelf.attach(key, baseName(pdfPath), std::move(bytes));
    if (!saveShelf(shelf, shelfPath)) return 1;
    std::printf("%s  <- %s (%s)\n", key.c_str(), stored.c_str(), humanBytes(size).c_str());
    return 0;
}

int jobExport(const std::vector<std::string>& operands) {
    // --export <shelf> [out] [--cited <document>]
    const auto cited = std::find(operands.begin() + 1, operands.end(), std::string("--cited"));
    if (cited != operands.end() && cited + 1 == operands.end()) {
        std::fputs("missing a document after --cited\n", stderr);
        return 2;
    }
    Shelf shelf;
    if (!loadShelf(operands[0], shelf)) return 1;
    std::vector<const Entry*> list;
    if (cited != operands.end()) {
        std::vector<std::string> keys;
        std::string err;
        if (!citedKeys(*(cited + 1), keys, err)) {
            printErr(err);
            return 1;
        }
        Cited found = citedEntries(shelf, keys);
        for (const std::string& key : found.missing) printErr("not on the shelf: " + key);
        list = std::move(found.entries);
    } else {
        list.reserve(shelf.entries.size());
        for (const Entry& e : shelf.entries) list.push_back(&e);
    }

    if (operands.size() < 2 || cited == operands.begin() + 1) {
        bib::emitInPieces(list, false, kOutBlock, [](std::string_view piece) {
            std::fwrite(piece.data(), 1, piece.size(), stdout);
        });
        return 0;
    }
    const std::string& out = operands[1];
    std::string err;
    if (!writeExport(shelf, list, out, false, err)) {
        std::fputs("cannot write\n", stderr);
        return 1;
    }
    std::printf("wrote %zu entries to %s\n", list.size(), out.c_str());
    return 0;
}

int jobList(const std::vector<std::string>& operands) {
    Shelf shelf;
    if (!loadShelf(operands[0], shelf)) return 1;
    // One line per reference: the key padded to 28 bytes, the year to 5,
    // the title. The lines are made in shelf order, where entries and their
    // fields lie one after another in memory (made in author order, nearly
    // every field read would miss the cache), then written in author order
    // a block at a time.
    const std::vector<std::size_t> order = shelf.select(Query{}, Sort::Author, false);
    const std::size_t n = shelf.entries.size();
    std::string lines;
    lines.reserve(n * 112 + 4096);
    prepareForFill(lines.data(), lines.capacity());
    std::vector<std::size_t> start(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = shelf.entries[i];
        start[i] = lines.size();
        putPadded(lines, e.key, 28);
        lines += ' ';
        putPadded(lines, e.year(), 5);
        lines += ' ';
        putCString(lines, bib::display(e.title()));
        if (!e.docs.empty()) lines += "  [paper]";
        lines += '\n';
    }
    start[n] = lines.size();
    std::string out;
    out.reserve(kOutBlock + 4096);
    for (const std::size_t pos : order) {
        out.append(lines, start[pos], start[pos + 1] - start[pos]);
        if (out.size() >= kOutBlock) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int jobCheck(const std::vector<std::string>& operands) {
    Shelf shelf;
    if (!loadShelf(operands[0], shelf)) return 1;
    std::printf("ok  %zu references, %zu papers, %s\n", shelf.entries.size(), shelf.docs.size(),
                humanBytes(shelf.docBytes()).c_str());
    int noYear = 0, noAuthor = 0, noKey = 0;
    for (const Entry& e : shelf.entries) {
        if (e.year().empty()) ++noYear;
        if (e.get("author").empty() && e.get("editor").empty()) ++noAuthor;
        if (e.key.empty()) ++noKey;
    }
    if (noYear || noAuthor) std::fprintf(stderr, "%d without a year, %d without an author\n", noYear, noAuthor);
    return noKey ? 1 : 0;
}

int jobExtract(const std::vector<std::string>& operands) {
    Shelf shelf;
    if (!loadShelf(operands[0], shelf)) return 1;
    if (operands.size() < 2) {
        std::fputs("missing a directory\n", stderr);
        return 2;
    }
    const std::string& dir = operands[1];
    const Extracted count = extractPapers(shelf, dir);
    std::printf("%zu papers written to %s\n", count.written, dir.c_str());
    return 0;
}

int jobKeep(const std::vector<std::string>& operands) {
    const std::string& shelfPath = operands[0];
    Shelf shelf;
    if (!loadShelf(shelfPath, shelf)) return 1;
    if (operands.size() < 2) {
        for (const KeptExport& k : shelf.kept) std::printf("%s\n", describeKept(k).c_str());
        return 0;
    }
    // --keep <shelf> <out> [--collection <name> | --tag <name>]
    KeptExport kept{operands[1], {}, {}};
    for (std::size_t i = 2; i < operands.size(); i += 2) {
        const std::string& option = operands[i];
        if (option != "--collection" && option != "--tag") {
            printErr("not a --keep option: " + option);
            return 2;
        }
        if (i + 1 >= operands.size()) {
            printErr("missing a name after " + option);
            return 2;
        }
        (option == "--collection" ? kept.collection : kept.tag) = operands[i + 1];
    }
    std::string err;
    if (!addKept(shelf, kept, err)) {
        printErr(err);
        return 1;
    }
    if (!saveShelf(shelf, shelfPath)) return 1;
    std::printf("keeping %s\n", describeKept(kept).c_str());
    return 0;
}

}  // namespace zemlo
