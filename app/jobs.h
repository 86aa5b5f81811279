// The command-line jobs. Each takes the arguments that follow its option
// on the command line and returns the process exit code: 0 success,
// 1 failure, 2 a missing argument, 3 (--read) nothing usable found.
#pragma once

#include <string>
#include <vector>

#include "app/jobargs.h"
#include "library/shelf.h"

namespace zemlo {

// --read <paper.pdf>: prints what the PDF metadata reader finds.
int jobRead(const JobArgs& args);
// --import <in> <shelf>: merges a .bib, .json, .ris or .zeshelf into the shelf.
int jobImport(const JobArgs& args);
// --add <shelf> <paper.pdf>: files the PDF under a new entry.
int jobAdd(const JobArgs& args);
// --export <shelf> [out|-] [--cited <document>] [--collection <name>]
// [--tag <name>] [--biblatex]: writes every entry, those of a collection or
// tag, or those the document cites, in the format of out's extension
// (BibTeX to standard output without out or with "-"). An out that is one
// of the shelf's kept exports is taken over again.
int jobExport(const JobArgs& args);
// --list <shelf> [--collection <name>] [--tag <name>]: one line per entry,
// in author order.
int jobList(const JobArgs& args);
// --check <shelf>: counts and reports entries lacking a year or author.
int jobCheck(const JobArgs& args);
// --extract <shelf> <dir>: writes the stored papers into the folder.
int jobExtract(const JobArgs& args);
// --keep <shelf> [<out> [--collection <name> | --tag <name> | --drop]]:
// adds a kept export (a path beside the shelf, taken over as it is) and
// writes it, or stops keeping it, or lists them.
int jobKeep(const JobArgs& args);

// The query of a job's --collection and --tag. False, with "no collection
// named x" or "no tag named x", when the shelf has no such collection or no
// entry with that tag.
bool jobQuery(const Shelf& shelf, const JobArgs& args, Query& query, std::string& err);

}  // namespace zemlo
