// The BibTeX writer. Each entry's fields are put into a fixed reading order
// (kOrder, a biblatex name counting as its BibTeX partner), then written one
// per line with the names right-aligned to the longest written name. In the
// biblatex dialect year and month fold into one date field.
#include "bib/writer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zemlo::bib {
namespace {

// BibTeX name, biblatex name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRenames{{
    {"journal", "journaltitle"},
    {"address", "location"},
    {"school", "institution"},
    {"annote", "annotation"},
}};

constexpr std::array<std::string_view, 18> kOrder{
    "author", "editor", "title",  "journal", "journaltitle", "booktitle",
    "publisher", "school", "institution", "year", "date", "volume",
    "number", "pages", "doi", "url", "isbn", "issn",
};

// The name a field is written under. Classic BibTeX knows "school" only
// for theses; a report's or manual's "institution" keeps its name there, or
// the standard styles would lose it.
std::string_view writtenName(const Field& f, const Entry& e, bool biblatex) {
    if (!biblatex && f.name == "institution" && e.type.find("thesis") == std::string::npos) return f.name;
    return renameFor(f.name, biblatex);
}

void pad(std::string& out, std::size_t width, std::size_t used) {
    out.append(2 + (width > used ? width - used : 0), ' ');
}

void writeEntry(std::string& out, const Entry& e, bool biblatex) {
    out += "\n@";
    out += e.type;
    out += '{';
    out += e.key;
    out += ",\n";

    std::vector<const Field*> ordered;
    ordered.reserve(e.fields.size());
    std::vector<bool> taken(e.fields.size(), false);
    for (std::string_view name : kOrder) {
        for (std::size_t i = 0; i < e.fields.size(); ++i) {
            const std::string& own = e.fields[i].name;
            if (!taken[i] && (own == name || renameFor(own, false) == name)) {
                taken[i] = true;
                ordered.push_back(&e.fields[i]);
            }
        }
    }
    for (std::size_t i = 0; i < e.fields.size(); ++i)
        if (!taken[i]) ordered.push_back(&e.fields[i]);

    std::size_t width = 0;
    for (const Field* f : ordered) width = std::max(width, writtenName(*f, e, biblatex).size());

    bool dateDone = false;
    for (const Field* f : ordered) {
        if (biblatex && (f->name == "year" || f->name == "month")) {
            if (dateDone || e.has("date")) continue;
            dateDone = true;
            // A month without a year would make a date like "-3", which reads
            // as the year -3; without a year no date is written.
            const std::string& year = e.get("year");
            if (year.empty()) continue;
            std::string date = year;
            const std::string& month = e.get("month");
            if (month.size() == 1 || month.size() == 2) {
                date += '-';
                date += month;
            }
            pad(out, width, 4);
            out += "date = {";
            out += date;
            out += "},\n";
            continue;
        }
        std::string_view written = writtenName(*f, e, biblatex);
        pad(out, width, written.size());
        out += written;
        out += " = {";
        out += f->value;
        out += "},\n";
    }

    if (!e.tags.empty()) {
        pad(out, width, 8);
        out += "keywords = {";
        for (std::size_t i = 0; i < e.tags.size(); ++i) {
            if (i > 0) out += ", ";
            out += e.tags[i];
        }
        out += "},\n";
    }
    out += "}\n";
}

}  // namespace

std::string_view renameFor(std::string_view name, bool biblatex) {
    for (const auto& [classic, modern] : kRenames) {
        if (biblatex && name == classic) return modern;
        if (!biblatex && name == modern) return classic;
    }
    return name;
}

std::string emit(const std::vector<const Entry*>& entries, bool biblatex) {
    std::string out = "% Written by zemlo cite.\n";
    for (const Entry* e : entries)
        if (e) writeEntry(out, *e, biblatex);
    return out;
}

}  // namespace zemlo::bib
