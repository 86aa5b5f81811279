// Formatted references. The author list, title, year and venue are gathered
// once (names from the author field, else the editor field; text through
// display), then laid out in the order of the chosen style.
#include "bib/format.h"

#include "bib/latex.h"
#include "bib/names.h"

namespace zemlo::bib {

std::string format(const Entry& entry, Style style, long number) {
    std::vector<Name> names = parseNames(entry.get("author"));
    if (names.empty()) names = parseNames(entry.get("editor"));
    const std::string year = entry.year();

    std::string out;
    if (style == Style::Short) {
        if (names.empty()) {
            out = "Anon.";
        } else if (names.size() > 2) {
            out = names.front().last + " et al.";
        } else {
            out = joinAuthors(names, 2);
        }
        if (!year.empty()) out += " (" + year + ")";
        return out;
    }

    const std::string title = display(entry.get("title"));
    const std::string venue = display(entry.venue());

    if (style == Style::Numeric && number > 0) out += "[" + std::to_string(number) + "] ";
    out += names.empty() ? std::string("Anon.") : joinAuthors(names, 6);
    if (style == Style::AuthorYear && !year.empty()) out += " (" + year + ")";
    out += ". ";
    if (!title.empty()) out += title + ". ";
    if (!venue.empty()) {
        out += venue;
        if (const std::string& volume = entry.get("volume"); !volume.empty()) out += " " + volume;
        if (const std::string& issue = entry.get("number"); !issue.empty())
            out += "(" + issue + ")";
        if (std::string pages = display(entry.get("pages")); !pages.empty()) out += ", " + pages;
        out += ". ";
    }
    if (style == Style::Numeric && !year.empty()) out += year + ". ";
    if (const std::string& doi = entry.get("doi"); !doi.empty()) {
        out += kDoiResolver;
        out += doi;
    } else if (const std::string& url = entry.get("url"); !url.empty()) {
        out += url;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace zemlo::bib
