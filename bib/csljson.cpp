// CSL-JSON out and in, through nlohmann-json.
//
// Out: each entry becomes one item; fields map to CSL variables by the
// entry's type (a journal is the container of an article, a booktitle that
// of a chapter or paper), names go through the program's own name splitter,
// dates come from "date" or from "year" and "month". In: the inverse, with
// the item's type choosing where its container title goes. Variables with
// no BibTeX counterpart are left out both ways.
#include "bib/csljson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "bib/csltext.h"
#include "bib/latex.h"

namespace zemlo::bib {

namespace {

using Json = nlohmann::ordered_json;

struct TypePair {
    const char* bib;
    const char* csl;
};

// BibTeX and biblatex types to CSL types; any other type is a "document".
const TypePair kToCsl[] = {
    {"article", "article-journal"},   {"inproceedings", "paper-conference"}, {"conference", "paper-conference"},
    {"incollection", "chapter"},      {"inbook", "chapter"},                 {"suppbook", "chapter"},
    {"phdthesis", "thesis"},          {"mastersthesis", "thesis"},           {"thesis", "thesis"},
    {"techreport", "report"},         {"report", "report"},                  {"book", "book"},
    {"mvbook", "book"},               {"collection", "book"},                {"mvcollection", "book"},
    {"proceedings", "book"},          {"mvproceedings", "book"},             {"reference", "book"},
    {"manual", "book"},               {"booklet", "pamphlet"},               {"unpublished", "manuscript"},
    {"online", "webpage"},            {"electronic", "webpage"},             {"www", "webpage"},
    {"patent", "patent"},             {"dataset", "dataset"},                {"software", "software"},
    {"periodical", "periodical"},     {"inreference", "entry-encyclopedia"}, {"misc", "document"},
};

// CSL types back; the first row for a CSL type wins, others become "misc".
const TypePair kFromCsl[] = {
    {"article", "article-journal"}, {"article", "article-magazine"}, {"article", "article-newspaper"},
    {"article", "article"},         {"inproceedings", "paper-conference"}, {"incollection", "chapter"},
    {"phdthesis", "thesis"},        {"techreport", "report"},        {"book", "book"},
    {"booklet", "pamphlet"},        {"unpublished", "manuscript"},   {"online", "webpage"},
    {"online", "post-weblog"},      {"patent", "patent"},            {"dataset", "dataset"},
    {"software", "software"},       {"inreference", "entry-encyclopedia"}, {"periodical", "periodical"},
};

const char* cslType(const std::string& type) {
    for (const TypePair& p : kToCsl)
        if (type == p.bib) return p.csl;
    return "document";
}

std::string bibType(const std::string& type) {
    for (const TypePair& p : kFromCsl)
        if (type == p.csl) return p.bib;
    return "misc";
}

// biblatex's language names as language tags, for the case rules of styles.
const TypePair kLanguages[] = {
    {"english", "en-US"}, {"american", "en-US"}, {"british", "en-GB"}, {"german", "de-DE"},
    {"ngerman", "de-DE"}, {"austrian", "de-AT"}, {"french", "fr-FR"}, {"italian", "it-IT"},
    {"spanish", "es-ES"}, {"dutch", "nl-NL"}, {"latin", "la"},       {"greek", "el-GR"},
    {"russian", "ru-RU"}, {"swedish", "sv-SE"}, {"danish", "da-DK"}, {"norsk", "nb-NO"},
    {"polish", "pl-PL"},  {"portuguese", "pt-PT"}, {"brazilian", "pt-BR"}, {"finnish", "fi-FI"},
};

// biblatex's localisation keys, which stand for words in "type" and "series".
const TypePair kKeywords[] = {
    {"phdthesis", "PhD thesis"},      {"mathesis", "Master's thesis"}, {"mastersthesis", "Master's thesis"},
    {"techreport", "Technical report"}, {"resreport", "Research report"}, {"software", "Computer software"},
    {"datacd", "CD-ROM"},             {"audiocd", "Audio CD"},         {"newseries", "New series"},
    {"oldseries", "Old series"},
    {"patent", "patent"},             {"patentus", "U.S. patent"},     {"patenteu", "European patent"},
    {"patentde", "German patent"},    {"patentfr", "French patent"},   {"patentuk", "British patent"},
    {"patreq", "patent request"},     {"patrequs", "U.S. patent request"}, {"patreqeu", "European patent request"},
    {"patreqde", "German patent request"}, {"patreqfr", "French patent request"}, {"patrequk", "British patent request"},
};

// biblatex's eprint types whose identifiers make a link.
const TypePair kEprintLinks[] = {
    {"arxiv", "https://arxiv.org/abs/"},          {"googlebooks", "https://books.google.com?id="},
    {"jstor", "https://www.jstor.org/stable/"},   {"hdl", "https://hdl.handle.net/"},
    {"pubmed", "https://www.ncbi.nlm.nih.gov/pubmed/"},
};

std::string localised(const std::string& value) {
    for (const TypePair& p : kKeywords)
        if (value == p.bib) return p.csl;
    return value;
}

// A biblatex list ("Durham and London") as CSL writes it ("Durham; London").
std::string listed(const std::string& value) {
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '{') ++depth;
        if (value[i] == '}') --depth;
        if (depth == 0 && value.compare(i, 5, " and ") == 0) {
            out += "; ";
            i += 4;
            continue;
        }
        out += value[i];
    }
    return out;
}

bool isPeriodical(const std::string& cslType) { return cslType.starts_with("article"); }

// Text fields mapped one to one (BibTeX name, CSL variable).
const TypePair kTextFields[] = {
    {"volume", "volume"},     {"edition", "edition"},      {"abstract", "abstract"},
    {"note", "note"},         {"chapter", "chapter-number"}, {"volumes", "number-of-volumes"},
    {"version", "version"},   {"series", "collection-title"},
};

// Fields whose values are identifiers, copied without LaTeX conversion.
const TypePair kVerbatimFields[] = {{"doi", "DOI"}, {"url", "URL"}, {"isbn", "ISBN"}, {"issn", "ISSN"}};

const TypePair kNameFields[] = {
    {"author", "author"}, {"editor", "editor"}, {"translator", "translator"}, {"bookauthor", "container-author"}};

std::string firstOf(const Entry& e, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!e.get(n).empty()) return e.get(n);
    return {};
}

std::string trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Digits only, as a number; -1 otherwise.
long number(std::string_view s) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    return std::stol(std::string(s));
}

// "2020", "2020-03" or "2020-03-14" as date parts; empty when it is none.
Json dateParts(std::string_view iso) {
    Json parts = Json::array();
    std::size_t at = 0;
    while (parts.size() < 3) {
        const std::size_t dash = iso.find('-', at);
        const long n = number(iso.substr(at, dash == std::string_view::npos ? dash : dash - at));
        if (n < 0 || (parts.empty() && n == 0)) return Json();
        parts.push_back(n);
        if (dash == std::string_view::npos) return parts;
        at = dash + 1;
    }
    return Json();
}

// The "issued" date: "date" (an ISO date or a range of two), else the year
// and month; a year that is no number is a literal.
Json issued(const Entry& e) {
    const std::string date = trimmed(e.get("date"));
    if (!date.empty()) {
        Json all = Json::array();
        std::size_t slash = date.find('/');
        for (std::string_view part : {std::string_view(date).substr(0, slash),
                                      slash == std::string::npos ? std::string_view() : std::string_view(date).substr(slash + 1)}) {
            if (part.empty()) continue;
            Json p = dateParts(part);
            if (p.is_null()) return Json{{"literal", cslText(date)}};
            all.push_back(std::move(p));
        }
        if (!all.empty()) return Json{{"date-parts", std::move(all)}};
    }
    // {\noopsort{1973a}}1981, the usual trick to sort by another year,
    // shows only the year after it.
    std::string year = trimmed(e.get("year"));
    for (std::size_t at; (at = year.find("\\noopsort{")) != std::string::npos;) {
        const std::size_t close = year.find('}', at);
        year.erase(at, close == std::string::npos ? std::string::npos : close + 1 - at);
    }
    year = display(year);
    if (year.empty()) return Json();
    const long y = number(year);
    if (y <= 0) return Json{{"literal", year}};
    Json parts = Json::array({y});
    if (int m = monthNumber(e.get("month"))) parts.push_back(m);
    return Json{{"date-parts", Json::array({std::move(parts)})}};
}

Json names(const std::string& field) {
    Json list = Json::array();
    for (const CslName& n : cslNames(field)) {
        Json one = Json::object();
        if (!n.literal.empty()) {
            one["literal"] = n.literal;
        } else {
            if (!n.family.empty()) one["family"] = n.family;
            if (!n.given.empty()) one["given"] = n.given;
            if (!n.particle.empty()) one["non-dropping-particle"] = n.particle;
            if (!n.suffix.empty()) one["suffix"] = n.suffix;
        }
        if (!one.empty()) list.push_back(std::move(one));
    }
    return list;
}

// A title and its subtitle as one.
std::string withSubtitle(const Entry& e, const char* title, const char* subtitle) {
    std::string out = e.get(title);
    if (!e.get(subtitle).empty()) out += (out.empty() ? "" : ": ") + e.get(subtitle);
    return out;
}

// biblatex prints an article's series given as a number as an ordinal:
// series = 3 is the "3rd series".
std::string seriesText(const Entry& e, const std::string& cslType) {
    const std::string series = e.get("series");
    if (!isPeriodical(cslType) || number(series) <= 0) return localised(series);
    const long n = number(series);
    const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th"
                         : n % 10 == 1                     ? "st"
                         : n % 10 == 2                     ? "nd"
                         : n % 10 == 3                     ? "rd"
                                                           : "th";
    return std::to_string(n) + suffix + " series";
}

Json item(const Entry& e) {
    Json it = Json::object();
    it["id"] = e.key;
    // One issue of a periodical with a title of its own reads as an
    // article of the journal: the issue's title in the journal.
    const bool titledIssue = e.type == "periodical" && !e.get("issuetitle").empty();
    const std::string type = titledIssue ? "article-journal" : cslType(e.type);
    it["type"] = type;
    auto text = [&](const char* var, const std::string& value) {
        if (!value.empty()) it[var] = cslText(value);
    };

    for (const TypePair& f : kNameFields)
        if (!e.get(f.bib).empty()) {
            Json list = names(e.get(f.bib));
            if (!list.empty()) it[f.csl] = std::move(list);
        }
    std::string title = withSubtitle(e, "title", "subtitle");
    // A whole book is in no container, even when it names its own title
    // as booktitle too.
    std::string booktitle = withSubtitle(e, "booktitle", "booksubtitle");
    if (!booktitle.empty() && !e.get("booktitleaddon").empty()) booktitle += ". " + e.get("booktitleaddon");
    std::string container = isPeriodical(type)  ? firstOf(e, {"journal", "journaltitle", "booktitle"})
                            : booktitle.empty() ? firstOf(e, {"journal", "journaltitle"})
                                                : booktitle;
    if (titledIssue) {
        container = title;
        title = withSubtitle(e, "issuetitle", "issuesubtitle");
    }
    // One volume of a work in several: the work's title (its maintitle) is
    // the title, or the container of a part of the volume, and the volume's
    // own title is the volume-title.
    if (const std::string whole = withSubtitle(e, "maintitle", "mainsubtitle"); !whole.empty()) {
        if (type == "book") {
            text("volume-title", title);
            title = whole;
        } else if (!isPeriodical(type)) {
            text("volume-title", container);
            container = whole;
        }
    }
    text("title", title);
    if (type != "book") text("container-title", container);
    // BibTeX's "number" is an article's issue, a report's number, and the
    // number in its series for the rest. biblatex's "issue" (a season, a
    // "Special issue") stands in only where there is no number.
    const std::string& num = e.get("number");
    text("issue", isPeriodical(type) ? firstOf(e, {"number", "issue"}) : e.get("issue"));
    if (!isPeriodical(type))
        text(type == "report" || type == "patent" ? "number" : "collection-number", num);
    text("page", e.get("pages"));
    for (const TypePair& f : kTextFields) {
        const std::string_view name = f.bib;
        if (name != "volume" && name != "series") text(f.csl, localised(e.get(f.bib)));  // those two below
    }
    // A physical part of a volume: volume 7, part 2 is "7.2".
    text("volume", e.get("volume") + (e.get("volume").empty() || e.get("part").empty() ? "" : "." + e.get("part")));
    text("collection-title", seriesText(e, type));
    // The body behind a proceedings or manual comes before its publisher.
    std::string publisher = firstOf(e, {"publisher", "howpublished"});
    if (!e.get("organization").empty())
        publisher = e.get("organization") + (publisher.empty() ? "" : "; " + publisher);
    text("publisher", listed(type == "thesis"   ? firstOf(e, {"school", "institution", "publisher"})
                             : type == "report" ? firstOf(e, {"institution", "publisher"})
                                                : publisher));
    text("publisher-place", listed(firstOf(e, {"address", "location"})));
    std::string language = e.get("langid");
    for (const TypePair& l : kLanguages)
        if (language == l.bib) language = l.csl;
    text("language", language.empty() ? e.get("language") : language);
    std::string genre = localised(e.get("type"));
    if (genre.empty() && e.type == "phdthesis") genre = "PhD thesis";
    if (genre.empty() && e.type == "mastersthesis") genre = "Master's thesis";
    text("genre", genre);
    if (Json date = issued(e); !date.is_null()) it["issued"] = std::move(date);
    // The first edition of a reprint.
    if (Json parts = dateParts(trimmed(firstOf(e, {"origdate", "origyear"}))); !parts.is_null())
        it["original-date"] = Json{{"date-parts", Json::array({std::move(parts)})}};
    if (Json parts = dateParts(trimmed(e.get("urldate"))); !parts.is_null())
        it["accessed"] = Json{{"date-parts", Json::array({std::move(parts)})}};
    for (const TypePair& f : kVerbatimFields)
        if (std::string v = trimmed(e.get(f.bib)); !v.empty()) it[f.csl] = v;
    if (!it.contains("URL") && !e.get("eprint").empty()) {
        std::string archive = firstOf(e, {"eprinttype", "archiveprefix"});
        for (char& c : archive)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        for (const TypePair& p : kEprintLinks)
            if (archive == p.bib) it["URL"] = p.csl + trimmed(e.get("eprint"));
    }
    if (!e.tags.empty()) {
        std::string keywords;
        for (const std::string& tag : e.tags) keywords += (keywords.empty() ? "" : ", ") + tag;
        it["keyword"] = keywords;
    }
    return it;
}

// A scalar as text: strings as they are, numbers as JSON writes them.
std::string scalar(const Json& v) {
    if (v.is_string()) return v.get_ref<const std::string&>();
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number()) return v.dump();
    return {};
}

std::string isoDate(const Json& parts) {
    std::string out;
    if (!parts.is_array()) return out;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
        const std::string p = scalar(parts[i]);
        if (p.empty()) break;
        if (i) out += '-';
        out += (i && p.size() == 1) ? "0" + p : p;
    }
    return out;
}

void readDate(const Json& date, Entry& e) {
    if (!date.is_object()) return;
    const auto parts = date.find("date-parts");
    if (parts != date.end() && parts->is_array() && !parts->empty() && (*parts)[0].is_array() &&
        !(*parts)[0].empty()) {
        const Json& first = (*parts)[0];
        e.set("year", scalar(first[0]));
        if (first.size() > 1 && !scalar(first[1]).empty()) e.set("month", scalar(first[1]));
        if (first.size() > 2 || parts->size() > 1) {
            std::string date = isoDate(first);
            if (parts->size() > 1) date += "/" + isoDate((*parts)[1]);
            e.set("date", date);
        }
        return;
    }
    for (const char* key : {"literal", "raw"}) {
        const auto v = date.find(key);
        if (v != date.end() && !scalar(*v).empty()) {
            e.set("year", latexFromCsl(scalar(*v)));
            return;
        }
    }
}

std::string nameList(const Json& list) {
    std::string out;
    if (!list.is_array()) return out;
    for (const Json& n : list) {
        if (!n.is_object()) continue;
        auto part = [&](const char* key) {
            const auto v = n.find(key);
            return v == n.end() ? std::string() : scalar(*v);
        };
        CslName name;
        name.literal = part("literal");
        name.family = part("family");
        name.given = part("given");
        name.particle = part("non-dropping-particle");
        if (std::string dropping = part("dropping-particle"); !dropping.empty())
            name.particle = name.particle.empty() ? dropping : dropping + " " + name.particle;
        name.suffix = part("suffix");
        if (name.literal.empty() && name.family.empty() && name.given.empty()) continue;
        if (name.literal.empty() && name.family.empty()) std::swap(name.family, name.given);
        if (!out.empty()) out += " and ";
        out += bibtexName(name);
    }
    return out;
}

Entry entryOf(const Json& it) {
    Entry e;
    auto get = [&](const char* key) {
        const auto v = it.find(key);
        return v == it.end() ? std::string() : scalar(*v);
    };
    auto text = [&](const char* field, const std::string& value) {
        if (!value.empty()) e.set(field, latexFromCsl(value));
    };
    e.key = get("id");
    const std::string type = get("type");
    e.type = bibType(type);
    std::string genre = get("genre");
    if (type == "thesis") {
        std::string lower = genre;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower.find("master") != std::string::npos) e.type = "mastersthesis";
        if (genre == "PhD thesis" || genre == "Master's thesis") genre.clear();
    }

    for (const TypePair& f : kNameFields) {
        const auto v = it.find(f.csl);
        if (v == it.end()) continue;
        if (std::string list = nameList(*v); !list.empty()) e.set(f.bib, list);
    }
    text("title", get("title"));
    text(isPeriodical(type) ? "journal" : "booktitle", get("container-title"));
    // One volume of a work in several: the title (or the container) is the
    // whole work's.
    if (const std::string volume = get("volume-title"); !volume.empty() && !isPeriodical(type)) {
        const char* own = type == "book" ? "title" : "booktitle";
        if (e.has(own)) e.set("maintitle", e.get(own));
        text(own, volume);
    }
    text("volume", get("volume"));
    text("number", get("issue"));
    if (!e.has("number"))
        text("number", get(type == "report" || type == "patent" ? "number" : "collection-number"));
    text("pages", bibtexPages(get("page")));
    for (const TypePair& f : kTextFields)
        if (!e.has(f.bib)) text(f.bib, get(f.csl));
    text(type == "thesis" ? "school" : type == "report" ? "institution" : "publisher", get("publisher"));
    text("address", get("publisher-place"));
    text("language", get("language"));
    text("type", genre);
    if (const auto d = it.find("issued"); d != it.end()) readDate(*d, e);
    if (const auto d = it.find("accessed"); d != it.end() && d->is_object()) {
        if (const auto p = d->find("date-parts"); p != d->end() && p->is_array() && !p->empty())
            if (std::string iso = isoDate((*p)[0]); !iso.empty()) e.set("urldate", iso);
    }
    if (const auto d = it.find("original-date"); d != it.end() && d->is_object()) {
        if (const auto p = d->find("date-parts"); p != d->end() && p->is_array() && !p->empty())
            if (std::string iso = isoDate((*p)[0]); !iso.empty()) e.set("origdate", iso);
    }
    for (const TypePair& f : kVerbatimFields)
        if (std::string v = trimmed(get(f.csl)); !v.empty()) e.set(f.bib, v);
    std::string keywords = get("keyword");
    std::size_t at = 0;
    while (at <= keywords.size()) {
        std::size_t comma = keywords.find(',', at);
        if (comma == std::string::npos) comma = keywords.size();
        std::string tag = trimmed(keywords.substr(at, comma - at));
        if (!tag.empty() && std::find(e.tags.begin(), e.tags.end(), tag) == e.tags.end()) e.tags.push_back(tag);
        at = comma + 1;
    }
    return e;
}

// A pointer into the text that notes how far it has come, so the event
// parser, which hides its position, can tell a Step.
class Reading {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Reading(const char* at, std::size_t& read) : at_(at), start_(at), read_(&read) {}
    const char& operator*() const { return *at_; }
    Reading& operator++() {
        ++at_;
        *read_ = static_cast<std::size_t>(at_ - start_);
        return *this;
    }
    Reading operator++(int) {
        Reading was = *this;
        ++*this;
        return was;
    }
    bool operator==(const Reading& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char* start_;
    std::size_t* read_;
};

// The variables entryOf reads from an item, a name and a date. The reader
// keeps only these: an item of a million other keys is read in one pass,
// and nothing looks a key up in an object of a million.
bool itemVariable(std::string_view key) {
    static constexpr std::string_view kRead[] = {
        "id", "type", "genre", "title", "container-title", "volume", "issue", "number", "collection-number",
        "page", "publisher", "publisher-place", "language", "issued", "accessed", "original-date", "keyword",
        "volume-title"};
    for (std::string_view k : kRead)
        if (key == k) return true;
    auto in = [&](const auto& table) {
        return std::any_of(std::begin(table), std::end(table), [&](const TypePair& f) { return key == f.csl; });
    };
    return in(kNameFields) || in(kTextFields) || in(kVerbatimFields);
}

bool nameVariable(std::string_view key) {
    return key == "literal" || key == "family" || key == "given" || key == "non-dropping-particle" ||
           key == "dropping-particle" || key == "suffix";
}

bool dateVariable(std::string_view key) { return key == "date-parts" || key == "literal" || key == "raw"; }

bool isNameList(std::string_view key) {
    return std::any_of(std::begin(kNameFields), std::end(kNameFields), [&](const TypePair& f) { return key == f.csl; });
}

bool isDate(std::string_view key) { return key == "issued" || key == "accessed" || key == "original-date"; }

// Reads the document through the library's event parser, building one item
// at a time as a JSON value and turning it into an entry as soon as it is
// complete, so a large file never stands in memory as one tree of values.
// Each container being built knows what it is in the item; an object keeps
// only the keys entryOf reads of such an object (others, and their values,
// are passed over), and an object that is none of an item, a name or a
// date keeps no keys at all, since entryOf only asks whether it is one.
class ItemReader final : public nlohmann::json_sax<Json> {
public:
    // `read` points at how far the parser has read, for `step`.
    ItemReader(std::vector<Entry>& entries, std::vector<std::string>& warnings, const Step& step,
               const std::size_t& read, std::size_t total)
        : entries_(entries), warnings_(warnings), step_(step), read_(read), total_(total) {}

    std::string error;                 // from "line" on, when the text is not JSON
    const char* notItems = nullptr;    // the type of a document that is a plain value
    bool stopped = false;              // the step asked to stop

    bool null() override { return scalar(Json()); }
    bool boolean(bool v) override { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
    bool string(string_t& v) override { return skipping() || scalar(Json(std::move(v))); }
    bool binary(binary_t& v) override { return skipping() || scalar(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        if (skip_ == 0) key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // The library's text reads "[json.exception...] parse error at line
        // L, column C: what"; the part from "line" on is what a person needs.
        error = ex.what();
        const std::size_t at = error.find("line ");
        if (at != std::string::npos) error.erase(0, at);
        return false;
    }

private:
    enum class Top { unseen, items, one, value };
    // What a container is in the item.
    enum class Role { item, names, name, date, other };
    struct Open {
        Json* json;
        Role role;
    };

    std::vector<Entry>& entries_;
    std::vector<std::string>& warnings_;
    const Step& step_;
    const std::size_t& read_;
    std::size_t total_;
    Top top_ = Top::unseen;
    std::size_t count_ = 0;       // items of the top array so far
    Json item_;                   // the item being built
    std::vector<Open> open_;      // its open containers, innermost last
    std::string key_;
    std::size_t skip_ = 0;        // depth inside a value passed over

    bool skipping() const { return skip_ > 0; }
    // The role of a value about to go into the innermost open container
    // (or to be the item); false when the value is passed over.
    bool roleHere(bool object, bool array, Role& role) const {
        if (open_.empty()) {
            role = object ? Role::item : Role::other;
            return true;
        }
        const Open& parent = open_.back();
        if (parent.json->is_array()) {
            role = parent.role == Role::names && object ? Role::name : Role::other;
            return true;
        }
        role = Role::other;
        switch (parent.role) {
        case Role::item:
            if (!itemVariable(key_)) return false;
            if (array && isNameList(key_)) role = Role::names;
            if (object && isDate(key_)) role = Role::date;
            return true;
        case Role::name:
            return nameVariable(key_);
        case Role::date:
            return dateVariable(key_);
        default:
            return false;
        }
    }
    Json* place(Json&& v) {
        if (open_.empty()) {
            item_ = std::move(v);
            return &item_;
        }
        Json& parent = *open_.back().json;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }
    bool scalar(Json&& v) {
        if (skipping()) return true;
        if (top_ == Top::unseen) {
            top_ = Top::value;
            notItems = v.type_name();
            return true;
        }
        Role role;
        if (!roleHere(false, false, role)) return true;
        place(std::move(v));
        return open_.empty() ? finish() : true;
    }
    bool open(Json&& v) {
        if (skipping()) {
            ++skip_;
            return true;
        }
        if (top_ == Top::unseen) {
            top_ = v.is_array() ? Top::items : Top::one;
            if (top_ == Top::items) return true;
        }
        Role role;
        if (!roleHere(v.is_object(), v.is_array(), role)) {
            skip_ = 1;
            return true;
        }
        open_.push_back(Open{place(std::move(v)), role});
        return true;
    }
    bool close() {
        if (skipping()) {
            --skip_;
            return true;
        }
        if (open_.empty()) return true;  // the end of the top array
        open_.pop_back();
        return open_.empty() ? finish() : true;
    }
    // Takes the finished item; false when the step asks to stop.
    bool finish() {
        ++count_;
        if (item_.is_object())
            entries_.push_back(entryOf(item_));
        else
            warnings_.push_back("item " + std::to_string(count_) + " is not an object");
        item_ = Json();
        if (step_ && count_ % kStepEvery == 0 && !step_(read_, total_)) stopped = true;
        return !stopped;
    }
};

}  // namespace

std::string emitCslJson(const std::vector<const Entry*>& entries, const Step& step) {
    // Item by item, each at the indent it has inside the array (the same
    // text as dumping the whole array), so the document never stands in
    // memory as JSON values at once.
    // Room for the whole text at once: growing a string of tens of
    // megabytes step by step copies it again and again into fresh memory.
    // Capacity beyond what is written is never touched.
    std::size_t room = 16;
    for (const Entry* e : entries)
        if (e) {
            room += 320 + 2 * e->key.size();
            for (const Field f : e->fields()) room += 2 * f.value.size() + 24;
            for (const std::string& tag : e->tags) room += tag.size() + 2;
        }
    std::string out;
    out.reserve(room);
    out += "[";
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                              Json::error_handler_t::replace);
    bool first = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (step && i % kStepEvery == 0 && !step(i, entries.size())) break;
        const Entry* e = entries[i];
        if (!e) continue;
        out += first ? "\n  " : ",\n  ";
        first = false;
        writer.dump(item(*e), true, false, 2, 2);
    }
    out += first ? "]\n" : "\n]\n";
    return out;
}

bool parseCslJson(std::string_view text, std::vector<Entry>& entries, std::vector<std::string>& warnings,
                  std::string& error, const Step& step) {
    const std::size_t entriesWere = entries.size();
    const std::size_t warningsWere = warnings.size();
    std::size_t read = 0;
    ItemReader reader(entries, warnings, step, read, text.size());
    const bool json = Json::sax_parse(Reading(text.data(), read), Reading(text.data() + text.size(), read), &reader);
    if (json && !reader.notItems) return true;
    entries.resize(entriesWere);
    warnings.resize(warningsWere);
    if (reader.stopped)
        error = "stopped";
    else if (!json)
        error = "not csl json: " + (reader.error.empty() ? std::string("unreadable text") : reader.error);
    else
        error = std::string("not csl json: an array of items was expected, not ") + reader.notItems;
    return false;
}

}  // namespace zemlo::bib
