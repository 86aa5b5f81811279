// Reference files going in and out of a shelf, their format chosen by the
// file's extension: ".json" CSL-JSON, ".ris" RIS, ".zeshelf" another shelf,
// anything else BibTeX. The command-line jobs and the window share these.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/step.h"
#include "library/shelf.h"

namespace zemlo {

enum class Format { bibtex, cslJson, ris, shelf };

// The format of a file by its extension, compared without case.
Format formatOf(std::string_view path);

// What an import file brings: entries and warnings, or a whole shelf.
struct Incoming {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    // Keys the file gives more than one entry, with their lines: "p.bib:
    // key x appears twice (lines 3 and 17)". Merging folds such entries
    // into the first.
    std::vector<std::string> repeatedKeys;
    // The texts of a BibTeX file's @preamble commands.
    std::vector<std::string> preambles;
    std::unique_ptr<Shelf> shelf;
    // The file name of that shelf, named where its differing values are kept.
    std::string source;
    // Set, with the read failing, when a file taken for BibTeX is a PDF.
    bool paper = false;

    std::size_t count() const { return shelf ? shelf->entries.size() : entries.size(); }
};

// How an import file's bytes are reached: read into memory, or mapped
// under a read lease, which spares the copy for a job that reads the file
// once and ends (base/mappedfile.h); a file that cannot be leased is read.
enum class FileBytes { copied, mapped };

// Reads an import file in the format of its extension. False, with a
// message, when the file cannot be read or holds no such format; nothing
// is changed anywhere then. Reading tells `step` how far it is; when
// `step` answers false it stops with "import stopped, nothing added".
// The entries read hold copies of what they need of the bytes.
bool readIncoming(const std::string& path, Incoming& in, std::string& err, const Step& step = {},
                  FileBytes bytes = FileBytes::copied);

// Merges what was read into the shelf: entries as Shelf::merge does, with
// the preambles the shelf lacks, or a shelf with its papers, notes, read
// marks and collections (mergeShelf).
// The entries are moved out of `in`; its warnings stay.
MergeCounts mergeIncoming(Shelf& shelf, Incoming& in);

// The text of these entries in a text format (a shelf format gives BibTeX,
// which begins with the shelf's preambles).
// CSL-JSON and RIS have no cross-references: there an entry takes the
// fields it lacks from the entry of `shelf` its "crossref" names (a
// parent's title becoming the booktitle of a chapter or paper).
// `step` hears the writer's progress; answering false stops the text short.
std::string exportText(Format format, const std::vector<const Entry*>& entries, bool biblatex,
                       const Shelf& shelf, const Step& step = {});

// Writes these entries of `shelf` to `path` in the format of its extension:
// a new shelf file holding them with their papers, or the text. A regular
// file is replaced whole or not at all. False, with "cannot write " and the
// path, on failure. When `step` answers false the export stops, nothing is
// written and the message is "export stopped, nothing written".
bool writeExport(const Shelf& shelf, const std::vector<const Entry*>& entries, const std::string& path,
                 bool biblatex, std::string& err, const Step& step = {});

}  // namespace zemlo
