// The detail pane's field rows, the field editor's Tab cycle, and the year
// and date kept in step. A field the fixed lists do not know (location,
// maintitle, annotation, anything an imported file brought) is still a row
// of its own, so every stored value can be seen and edited.
#include "app/fields.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zemlo::fields {

namespace {

// The rows shown first when present, in this order.
constexpr std::array<std::string_view, 15> kShow = {
    "journal", "journaltitle", "booktitle", "publisher", "school", "institution", "year", "date",
    "volume",  "number",       "pages",     "edition",   "doi",    "url",         "isbn"};

// The fields offered for adding: the common ones of both dialects (classic
// BibTeX's journal, address, year; biblatex's journaltitle, location, date).
constexpr std::array<std::string_view, 29> kCommon = {
    "author",    "title",     "year",        "date",     "journal", "journaltitle", "booktitle", "maintitle",
    "publisher", "location",  "address",     "editor",   "volume",  "number",       "pages",     "edition",
    "series",    "month",     "doi",         "url",      "isbn",    "issn",         "school",    "institution",
    "abstract",  "keywords",  "annotation",  "note",     "howpublished"};

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The year a value starts with: its first four digits in a row, or empty.
std::string leadingYear(std::string_view v) {
    for (std::size_t i = 0; i + 4 <= v.size(); ++i) {
        bool digits = true;
        for (std::size_t k = 0; k < 4 && digits; ++k) digits = std::isdigit(static_cast<unsigned char>(v[i + k])) != 0;
        if (digits) return std::string(v.substr(i, 4));
        if (std::isdigit(static_cast<unsigned char>(v[i]))) return {};
    }
    return {};
}

}  // namespace

std::vector<std::string> rows(const Entry& e) {
    std::vector<std::string> out;
    const bool editorIsAuthors = e.get("author").empty();
    auto own = [&](std::string_view name) {
        return name != "title" && name != "author" && !(name == "editor" && editorIsAuthors);
    };
    for (std::string_view name : kShow)
        if (e.has(name)) out.emplace_back(name);
    for (const Field f : e.fields())
        if (own(f.name) && !contains(out, f.name)) out.emplace_back(f.name);
    return out;
}

std::string next(const Entry& e, std::string_view field) {
    std::vector<std::string> cycle = {"author", "title"};
    for (std::string& name : rows(e))
        if (!contains(cycle, name)) cycle.push_back(std::move(name));
    for (std::string_view name : kCommon)
        if (!contains(cycle, name)) cycle.emplace_back(name);
    const auto at = std::find(cycle.begin(), cycle.end(), field);
    if (at == cycle.end() || at + 1 == cycle.end()) return cycle.front();
    return *(at + 1);
}

void keepYearAndDate(Entry& e, std::string_view field) {
    if (field == "year") {
        const std::string year = leadingYear(e.get("year"));
        const std::string date(e.get("date"));
        if (year.empty() || date.empty()) return;
        // The date's own year is its first four characters (YYYY-MM-DD,
        // YYYY/YYYY); anything else is replaced whole.
        const std::string was = leadingYear(date);
        if (was == year) return;
        if (!was.empty() && date.compare(0, 4, was) == 0) e.set("date", year + date.substr(4));
        else e.set("date", year);
    } else if (field == "date") {
        const std::string year = leadingYear(e.get("date"));
        if (year.empty() || !e.has("year") || leadingYear(e.get("year")) == year) return;
        e.set("year", year);
    }
}

}  // namespace zemlo::fields
