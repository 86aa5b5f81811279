// A small command-line window onto the BibTeX text functions, for the
// comparison script next to it (tests/tools/compare_bibtext) and for looking
// at one value by hand.
//
//   bibtext_probe fields FILE.bib...  key, field and raw value of every
//                                     author, editor and title, tab-separated
//   bibtext_probe names               each input line split as a name list:
//                                     first, von, last, jr of each name
//   bibtext_probe display             each input line shown as text
//   bibtext_probe escape              each input line as typed text, escaped
//
// Line-oriented modes write one output line per input line. In "names" the
// four parts are separated by U+001F and the names by U+001E. Line feeds in
// values become spaces, so every record stays on one line.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bib/latex.h"
#include "bib/names.h"
#include "bib/reader.h"

namespace {

std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return s;
}

int fields(int argc, char** argv) {
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << argv[a] << "\n";
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<zemlo::Entry> entries;
        std::vector<std::string> warnings;
        std::string error;
        if (!zemlo::bib::parse(text.str(), entries, warnings, error)) {
            std::cerr << argv[a] << ": " << error << "\n";
            return 1;
        }
        for (const zemlo::Entry& e : entries)
            for (const zemlo::Field& f : e.fields())
                if (f.name == "author" || f.name == "editor" || f.name == "title")
                    std::cout << e.key << '\t' << f.name << '\t' << oneLine(std::string(f.value)) << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fields") return fields(argc, argv);
    if (mode != "names" && mode != "display" && mode != "escape") {
        std::cerr << "usage: bibtext_probe fields FILE... | names | display | escape\n";
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (mode == "display") {
            std::cout << oneLine(zemlo::bib::display(line)) << '\n';
        } else if (mode == "escape") {
            std::cout << zemlo::bib::escape(line) << '\n';
        } else {
            std::string out;
            for (const zemlo::bib::Name& n : zemlo::bib::parseNames(line)) {
                if (!out.empty()) out += '\x1e';
                out += n.first + '\x1f' + n.von + '\x1f' + n.last + '\x1f' + n.jr;
            }
            std::cout << oneLine(out) << '\n';
        }
    }
    return 0;
}
