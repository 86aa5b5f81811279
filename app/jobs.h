// The command-line jobs. Each takes the arguments that follow its option
// on the command line and returns the process exit code: 0 success,
// 1 failure, 2 a missing argument, 3 (--read) nothing usable found.
#pragma once

#include <string>
#include <vector>

namespace zemlo {

// --read <paper.pdf>: prints what the PDF metadata reader finds.
int jobRead(const std::vector<std::string>& operands);
// --import <in> <shelf>: merges a .bib, .json, .ris or .zeshelf into the shelf.
int jobImport(const std::vector<std::string>& operands);
// --add <shelf> <paper.pdf>: files the PDF under a new entry.
int jobAdd(const std::vector<std::string>& operands);
// --export <shelf> [out] [--cited <document>]: writes every entry, or those
// the document cites, in the format of out's extension (BibTeX without out).
// An out that is one of the shelf's kept exports is taken over again.
int jobExport(const std::vector<std::string>& operands);
// --list <shelf>: one line per entry, in author order.
int jobList(const std::vector<std::string>& operands);
// --check <shelf>: counts and reports entries lacking a year or author.
int jobCheck(const std::vector<std::string>& operands);
// --extract <shelf> <dir>: writes the stored papers into the folder.
int jobExtract(const std::vector<std::string>& operands);
// --keep <shelf> [<out> [--collection <name> | --tag <name>]]: adds a kept
// export (a path beside the shelf, taken over as it is) and writes it, or
// lists them.
int jobKeep(const std::vector<std::string>& operands);

}  // namespace zemlo
