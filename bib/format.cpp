// Formatted references. The author list, title, year and venue are gathered
// once (names from the author field, else the editor field; text through
// display), then laid out in the order of the chosen style. Each part closes
// with a full stop unless it already ends in one ("Anon.", an initial, a
// title that asks a question), so no reference shows "..".
#include "bib/format.h"

#include "bib/latex.h"
#include "bib/names.h"

namespace zemlo::bib {
namespace {

constexpr std::string_view kBlank = " \t\r\n";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != prefix[i]) return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    const size_t b = text.find_first_not_of(kBlank);
    if (b == std::string_view::npos) return {};
    return text.substr(b, text.find_last_not_of(kBlank) - b + 1);
}

// Ends a part of the reference and leaves a space for the next one.
void closePart(std::string& out) {
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    const bool closed = !out.empty() && (out.back() == '.' || out.back() == '?' || out.back() == '!');
    const bool ellipsis = out.size() >= kEllipsis.size() && out.compare(out.size() - 3, 3, kEllipsis) == 0;
    out += closed || ellipsis ? " " : ". ";
}

// The first venue that is not the title over again (a book whose booktitle
// repeats its title is named by its publisher, if anything).
std::string venueOf(const Entry& entry, std::string_view title) {
    for (const char* name : kVenueFields) {
        const std::string_view raw = entry.get(name);
        if (raw.empty()) continue;
        std::string venue = display(raw);
        if (!sameText(venue, title)) return venue;
    }
    return {};
}

}  // namespace

std::string_view bareDoi(std::string_view doi) {
    doi = trimmed(doi);
    for (std::string_view scheme : {"https://", "http://"}) {
        if (!startsWithFolded(doi, scheme)) continue;
        std::string_view rest = doi.substr(scheme.size());
        for (std::string_view host : {"doi.org/", "dx.doi.org/", "www.doi.org/"})
            if (startsWithFolded(rest, host)) return trimmed(rest.substr(host.size()));
        return doi;
    }
    if (startsWithFolded(doi, "doi:")) return trimmed(doi.substr(4));
    return doi;
}

bool sameText(std::string_view a, std::string_view b) {
    const auto core = [](std::string_view s) {
        s = trimmed(s);
        while (!s.empty() && s.back() == '.') s = trimmed(s.substr(0, s.size() - 1));
        return s;
    };
    a = core(a);
    b = core(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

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
    const std::string venue = venueOf(entry, title);

    if (style == Style::Numeric && number > 0) out += "[" + std::to_string(number) + "] ";
    out += names.empty() ? std::string("Anon.") : joinAuthors(names, 6);
    if (style == Style::AuthorYear && !year.empty()) out += " (" + year + ")";
    closePart(out);
    if (!title.empty()) {
        out += title;
        closePart(out);
    }
    if (!venue.empty()) {
        out += venue;
        if (const std::string& volume = entry.get("volume"); !volume.empty()) out += " " + volume;
        if (const std::string& issue = entry.get("number"); !issue.empty())
            out += "(" + issue + ")";
        if (std::string pages = display(entry.get("pages")); !pages.empty()) out += ", " + pages;
        closePart(out);
    }
    if (style == Style::Numeric && !year.empty()) out += year + ". ";
    if (const std::string_view doi = bareDoi(entry.get("doi")); !doi.empty()) {
        // A link elsewhere than a DOI resolver is printed as it is.
        if (!startsWithFolded(doi, "https://") && !startsWithFolded(doi, "http://")) out += kDoiResolver;
        out += doi;
    } else if (const std::string& url = entry.get("url"); !url.empty()) {
        out += url;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace zemlo::bib
