// The command-line jobs. Each job owns a Shelf for its length, reports on
// standard output, complains on standard error and returns the exit code.
// A job lasts moments, so its shelf's papers stay in the mapped shelf file
// instead of being copied into memory. The mapping is held under a read
// lease, as the window holds its own: another program that opens the file
// to write it or cuts it short first makes the mapping a private copy, so a
// job never reads a page that is gone (which would kill it with SIGBUS).
// Where no lease is to be had the shelf is read into memory instead.
//
// A job that changes a shelf holds the shelf's lock (ShelfLock) from before
// it reads the shelf until it has saved it and rewritten its kept exports,
// so jobs and windows writing one shelf queue instead of losing each
// other's changes; waiting more than a second is said on standard error.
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
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bigbuffer.h"
#include "base/files.h"
#include "base/mappedfile.h"
#include "base/shelflock.h"
#include "base/text.h"
#include "app/actions.h"
#include "app/paperentry.h"
#include "bib/bibtex.h"
#include "codec/zip.h"
#include "library/checks.h"
#include "library/cited.h"
#include "library/exchange.h"
#include "library/kept.h"
#include "library/shelf.h"
#include "library/shelfmerge.h"
#include "pdf/pdfmeta.h"

namespace zemlo {

namespace {

// Whatever a job prints may quote a hostile file (a key, a title, a paper's
// or a file's name), so it goes through terminalSafe on its way out.
void printErr(const std::string& line) {
    std::fprintf(stderr, "%s\n", terminalSafe(line).c_str());
}

std::string orDash(const std::string& s) {
    return s.empty() ? "-" : terminalSafe(s);
}

// Output to standard output is gathered into blocks of this size.
constexpr std::size_t kOutBlock = 1 << 16;

// A text as printf's %-<width>s puts it, made terminal-safe first: padded
// with spaces on the right.
void putPadded(std::string& out, std::string_view s, std::size_t width) {
    const std::size_t at = out.size();
    appendTerminalSafe(out, s);
    if (out.size() - at < width) out.append(width - (out.size() - at), ' ');
}

// Kept exports a shelf names that are not files beside it are dropped as
// it is read, and told on standard error.
void checkLoadedKept(Shelf& shelf, const std::string& path) {
    std::vector<std::string> warnings;
    checkKept(shelf, path, warnings);
    for (const std::string& w : warnings) printErr(w);
}

// The shelf of --export, --list, --check and --extract: it must load. Jobs
// that read only the shelf text load it without the papers' bytes, so a
// paper is never read, let alone unpacked, for them.
bool loadShelf(const std::string& path, Shelf& shelf, Shelf::PaperBytes papers = Shelf::PaperBytes::kept) {
    std::string err;
    if (shelf.load(path, err, papers)) {
        checkLoadedKept(shelf, path);
        return true;
    }
    printErr(err);
    return false;
}

// The line that names a paper whose bytes fail their check.
std::string damaged(std::string_view member) {
    return std::string(member) + ": damaged (its check fails)";
}

// The shelf of --import and --add: a file that does not exist yet gives an
// empty shelf (the job creates it); anything else that fails to load stops
// the job with the load error.
bool loadOrStartShelf(const std::string& path, Shelf& shelf) {
    std::string err;
    if (shelf.load(path, err, Shelf::PaperBytes::kept)) {
        checkLoadedKept(shelf, path);
        return true;
    }
    std::error_code ec;
    auto st = std::filesystem::symlink_status(path, ec);
    if (st.type() != std::filesystem::file_type::not_found) {
        printErr(err);
        return false;
    }
    shelf.clear();
    return true;
}

// Takes the lock of a shelf the job is going to change, before the job
// reads it.
bool lockShelf(ShelfLock& lock, const std::string& path) {
    std::string err;
    if (lock.acquire(path, err, [&path] { printErr(waitingForMessage(path)); })) return true;
    printErr(err);
    return false;
}

// Saves the shelf, then brings its kept exports up to date, all under the
// lock; a kept export that cannot be written is reported and does not fail
// the save. The texts of the kept exports are made before the save, so the
// shelf file already records what is about to be written to them; only when
// a file that was there could not be replaced is the shelf saved again, with
// that file's old record put back. With `refresh` false only the shelf is
// saved.
bool saveShelf(Shelf& shelf, const std::string& path, ShelfLock& lock, bool refresh = true) {
    if (shelf.title.empty()) shelf.title = stem(path);
    KeptPlan plan;
    if (refresh) plan = planKept(shelf, path);
    std::string err;
    if (!lock.holdThroughSave(err, [&path] { printErr(waitingForMessage(path)); }) || !shelf.save(path, err)) {
        printErr(err);
        return false;
    }
    // Papers found damaged on the way were written with the CRC-32 they had.
    for (const Doc& d : shelf.docs)
        if (d.data.recorded() && d.data.recorded()->check == zip::Check::bad) printErr(damaged("docs/" + d.name));
    writeKept(shelf, path, plan);
    if (shelf.dirty && !shelf.save(path, err)) plan.problems.push_back(err);
    for (const std::string& p : plan.problems) printErr(p);
    return true;
}

}  // namespace

bool jobQuery(const Shelf& shelf, const JobArgs& args, Query& query, std::string& err) {
    query = Query{};
    if (args.has("--collection")) {
        query.collection = args.get("--collection");
        if (!shelf.collection(query.collection)) {
            err = "no collection named " + query.collection;
            return false;
        }
    }
    if (args.has("--tag")) {
        const std::string tag = args.get("--tag");
        const bool known = std::any_of(shelf.entries.begin(), shelf.entries.end(), [&](const Entry& e) {
            return std::find(e.tags.begin(), e.tags.end(), tag) != e.tags.end();
        });
        if (!known) {
            err = "no tag named " + tag;
            return false;
        }
        query.tags.push_back(tag);
    }
    return true;
}

int jobRead(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    const std::string& path = operands[0];
    // A file is mapped under a lease rather than copied; only what cannot
    // be (a pipe, another user's file) is read into memory.
    const std::unique_ptr<MappedFile> mapped = mapFileKept(path);
    std::string copy;
    if (!mapped && !slurpFile(path, copy)) {
        printErr("cannot read " + path);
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
    std::printf("file     %s (%s)\n", orDash(baseName(path)).c_str(), humanBytes(bytes.size()).c_str());
    std::printf("pages    %d\n", m.pages);
    std::printf("title    %s\n", orDash(m.title).c_str());
    std::printf("authors  %s\n", orDash(authors).c_str());
    std::printf("doi      %s%s\n", orDash(m.doi).c_str(), m.doiInText ? "  (found in the text)" : "");
    std::printf("year     %s\n", orDash(m.year).c_str());
    std::printf("journal  %s\n", orDash(m.journal).c_str());
    std::printf("source   %s\n", source);
    return m.authors.empty() && m.doi.empty() && m.title.empty() ? 3 : 0;
}

int jobImport(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    const std::string& bibPath = operands[0];
    const std::string& shelfPath = operands[1];
    ShelfLock lock;
    if (!lockShelf(lock, shelfPath)) return 1;
    Shelf shelf;
    if (!loadOrStartShelf(shelfPath, shelf)) return 1;

    Incoming in;
    std::string err;
    if (!readIncoming(bibPath, in, err, {}, FileBytes::mapped)) {
        printErr(err);
        return 1;
    }
    MergeCounts counts = mergeIncoming(shelf, in);
    if (!saveShelf(shelf, shelfPath, lock)) return 1;
    for (const std::string& w : in.warnings) printErr("warning: " + w);
    for (const std::string& line : in.repeatedKeys) printErr(line);
    for (const std::string& line : counts.refused) printErr(line);
    for (const std::string& line : counts.notes) std::printf("%s\n", terminalSafe(line).c_str());
    if (!counts.conflicts.empty()) std::printf("%s\n", terminalSafe(conflictsLine(counts.conflicts)).c_str());
    std::printf("%d added, %d updated, %d already here -> %s\n", static_cast<int>(counts.added),
                static_cast<int>(counts.updated), static_cast<int>(counts.alreadyHere),
                terminalSafe(shelfPath).c_str());
    return 0;
}

int jobAdd(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    const std::string& shelfPath = operands[0];
    const std::string& pdfPath = operands[1];
    ShelfLock lock;
    if (!lockShelf(lock, shelfPath)) return 1;
    Shelf shelf;
    if (!loadOrStartShelf(shelfPath, shelf)) return 1;

    std::string bytes;
    if (!slurpFile(pdfPath, bytes)) {
        printErr("cannot read " + pdfPath);
        return 1;
    }
    Entry e = paperEntry(pdfmeta::read(bytes), pdfPath);

    std::string key = shelf.add(std::move(e));
    uint64_t size = bytes.size();
    std::string stored = shelf.attach(key, baseName(pdfPath), std::move(bytes));
    if (!saveShelf(shelf, shelfPath, lock)) return 1;
    std::printf("%s  <- %s (%s)\n", terminalSafe(key).c_str(), terminalSafe(stored).c_str(),
                humanBytes(size).c_str());
    return 0;
}

int jobExport(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    const bool cited = args.has("--cited");
    if (cited && (args.has("--collection") || args.has("--tag"))) {
        printErr("--cited takes no --collection or --tag (see --help)");
        return 2;
    }
    Shelf shelf;
    if (!loadShelf(operands[0], shelf)) return 1;
    std::vector<const Entry*> list;
    std::vector<std::string> missing;
    std::string err;
    if (cited) {
        std::vector<std::string> keys;
        if (!citedKeys(args.get("--cited"), keys, err)) {
            printErr(err);
            return 1;
        }
        Cited found = citedEntries(shelf, keys);
        missing = std::move(found.missing);
        list = std::move(found.entries);
    } else {
        Query query;
        if (!jobQuery(shelf, args, query, err)) {
            printErr(err);
            return 1;
        }
        const bool all = query.collection.empty() && query.tags.empty();
        list.reserve(all ? shelf.entries.size() : 0);
        for (const Entry& e : shelf.entries)
            if (all || shelf.matches(e, query)) list.push_back(&e);
    }
    // A key the document cites that the shelf lacks fails the job, after
    // what was found has been written, so a build can stop on it.
    auto finish = [&missing] {
        for (const std::string& key : missing) printErr("not on the shelf: " + key);
        return missing.empty() ? 0 : 1;
    };
    const bool biblatex = args.has("--biblatex");
    if (operands.size() < 2 || operands[1] == "-") {
        bib::emitInPieces(
            list, biblatex, kOutBlock,
            [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); }, shelf.preambles);
        std::fflush(stdout);
        return finish();
    }
    const std::string& out = operands[1];
    if (!writeExport(shelf, list, out, biblatex, err)) {
        std::fputs("cannot write\n", stderr);
        return 1;
    }
    // Exporting over a kept export takes it over again: the shelf records
    // the file as its own, so the next save rewrites it.
    // The shelf is read again under its lock, so the record goes into what
    // the file holds now.
    if (takeOverExported(shelf, operands[0], out)) {
        ShelfLock lock;
        Shelf now;
        if (!lockShelf(lock, operands[0]) || !loadShelf(operands[0], now)) return 1;
        takeOverExported(now, operands[0], out);
        if (!saveShelf(now, operands[0], lock, false)) return 1;
    }
    std::printf("wrote %s to %s\n", counted(list.size(), "entry", "entries").c_str(), terminalSafe(out).c_str());
    std::fflush(stdout);
    return finish();
}

int jobList(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    Shelf shelf;
    if (!loadShelf(operands[0], shelf, Shelf::PaperBytes::none)) return 1;
    // One line per reference: the key padded to 28 bytes, the year to 5,
    // the title. The lines are made in shelf order, where entries and their
    // fields lie one after another in memory (made in author order, nearly
    // every field read would miss the cache), then written in author order
    // a block at a time.
    Query query;
    std::string err;
    if (!jobQuery(shelf, args, query, err)) {
        printErr(err);
        return 1;
    }
    const std::vector<std::size_t> order = shelf.select(query, Sort::Author, false);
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
        appendTerminalSafe(lines, bib::display(e.title()));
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

int jobCheck(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    const std::string& path = operands[0];
    Shelf shelf;
    if (!loadShelf(path, shelf, Shelf::PaperBytes::none)) return 1;
    // Every paper is checked against its CRC-32 by reading it once, in
    // pieces that are not kept, so a paper of any size costs little memory.
    std::vector<zip::Entry> members;
    std::string err;
    if (!zip::checkAll(path, members, err)) {
        printErr(path + ": " + err);
        return 1;
    }
    uint64_t paperBytes = 0;
    std::vector<std::string> bad;
    for (const zip::Entry& m : members) {
        if (!m.name.starts_with("docs/")) continue;
        paperBytes += m.size;
        if (m.check != zip::Check::good) bad.push_back(damaged(m.name));
    }
    std::printf("ok  %s, %s, %s\n", counted(shelf.entries.size(), "reference", "references").c_str(),
                counted(shelf.docs.size(), "paper", "papers").c_str(), humanBytes(paperBytes).c_str());
    std::fflush(stdout);
    for (const std::string& line : bad) printErr(line);
    int noYear = 0, noAuthor = 0, noKey = 0;
    for (const Entry& e : shelf.entries) {
        if (e.year().empty()) ++noYear;
        if (e.get("author").empty() && e.get("editor").empty()) ++noAuthor;
        if (e.key.empty()) ++noKey;
    }
    if (noYear || noAuthor) std::fprintf(stderr, "%d without a year, %d without an author\n", noYear, noAuthor);
    for (const std::string& line : keyFindings(shelf)) printErr(line);
    // Papers are compared byte for byte only where two have the same size
    // and CRC-32, read through the mapping of a second load.
    std::set<std::pair<uint64_t, uint32_t>> seen;
    bool twins = false;
    for (const zip::Entry& m : members)
        if (m.name.starts_with("docs/") && !seen.insert({m.size, m.crc}).second) twins = true;
    Shelf withPapers;
    if (twins && withPapers.load(path, err, Shelf::PaperBytes::kept))
        for (const std::string& line : samePapers(withPapers)) printErr(line);
    return noKey || !bad.empty() ? 1 : 0;
}

int jobExtract(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    Shelf shelf;
    if (!loadShelf(operands[0], shelf)) return 1;
    if (operands.size() < 2) {
        std::fputs("missing a directory\n", stderr);
        return 2;
    }
    const std::string& dir = operands[1];
    // Each paper is read whole here anyway, so its CRC-32 is checked; a
    // damaged paper is still written out (it may be all there is of it),
    // and named.
    bool damage = false;
    for (const Doc& d : shelf.docs) {
        if (!d.data.recorded() || zip::matches(*d.data.recorded(), d.data)) continue;
        printErr(damaged("docs/" + d.name));
        damage = true;
    }
    const Extracted count = extractPapers(shelf, dir);
    for (const auto& [held, placed] : count.sidestepped)
        printErr(dir + "/" + held + ": left as it is (not a file this job replaces); written as " + placed);
    std::printf("%s written to %s\n", counted(count.written, "paper", "papers").c_str(), terminalSafe(dir).c_str());
    return damage ? 1 : 0;
}

int jobKeep(const JobArgs& args) {
    const std::vector<std::string>& operands = args.operands;
    const std::string& shelfPath = operands[0];
    const bool drop = args.has("--drop");
    if (drop && (args.has("--collection") || args.has("--tag"))) {
        printErr("--drop takes no --collection or --tag (see --help)");
        return 2;
    }
    if (operands.size() < 2 && (drop || args.has("--collection") || args.has("--tag"))) {
        std::fputs("missing an export file\n", stderr);
        return 2;
    }
    // Only keeping a new export or dropping one changes the shelf.
    ShelfLock lock;
    if (operands.size() >= 2 && !lockShelf(lock, shelfPath)) return 1;
    Shelf shelf;
    if (!loadShelf(shelfPath, shelf)) return 1;
    if (operands.size() < 2) {
        for (const KeptExport& k : shelf.kept) std::printf("%s\n", terminalSafe(describeKept(k)).c_str());
        return 0;
    }
    std::string err;
    if (drop) {
        // The file stays as it is; the shelf just stops writing it.
        if (!removeKept(shelf, operands[1])) {
            printErr("not a kept export: " + operands[1]);
            return 1;
        }
        if (!saveShelf(shelf, shelfPath, lock, false)) return 1;
        std::printf("no longer keeping %s\n", terminalSafe(operands[1]).c_str());
        return 0;
    }
    KeptExport kept{operands[1], args.get("--collection"), args.get("--tag"), {}};
    if (!addKept(shelf, kept, shelfPath, err)) {
        printErr(err);
        return 1;
    }
    // Naming the file again takes it over, also after a hand edit.
    takeOverKept(shelf, shelfPath, kept.path);
    if (!saveShelf(shelf, shelfPath, lock)) return 1;
    std::printf("keeping %s\n", terminalSafe(describeKept(kept)).c_str());
    return 0;
}

}  // namespace zemlo
