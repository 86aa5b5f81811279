// RIS out and in.
//
// Out: one record per entry, its tags in a fixed order, values turned into
// display text (RIS carries no markup). ID holds the citation key, so a
// record read back keeps it. In: the lines are cut into records first, and
// only a text whose every line fits the record structure is turned into
// entries, so a broken file adds nothing. Values go through escape().
#include "bib/ris.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "bib/csltext.h"
#include "bib/format.h"
#include "bib/latex.h"

namespace zemlo::bib {

namespace {

// A row pairing a BibTeX entry type with a RIS type name; kToRis and kFromRis are both built of
// these rows.
struct TypePair {
    const char* bib;
    const char* ris;
};

// Each BibTeX type appears in only one row, so the scan in record() finds at most one match, and
// types not listed stay GEN. Several types share one RIS name, so a round trip can change the
// type: mvbook goes out as BOOK and comes back as book, and proceedings goes out as CONF and comes
// back as inproceedings.
const TypePair kToRis[] = {
    {"article", "JOUR"},       {"book", "BOOK"},      {"mvbook", "BOOK"},    {"incollection", "CHAP"},
    {"inbook", "CHAP"},        {"inproceedings", "CPAPER"}, {"conference", "CPAPER"}, {"proceedings", "CONF"},
    {"phdthesis", "THES"},     {"mastersthesis", "THES"}, {"thesis", "THES"}, {"techreport", "RPRT"},
    {"report", "RPRT"},        {"unpublished", "UNPB"}, {"online", "ELEC"},   {"electronic", "ELEC"},
};

// RIS types back; the first row for a RIS type wins, others become "misc".
const TypePair kFromRis[] = {
    {"article", "JOUR"},        {"article", "JFULL"},      {"article", "MGZN"},   {"article", "NEWS"},
    {"article", "EJOUR"},       {"article", "INPR"},       {"book", "BOOK"},      {"book", "EBOOK"},
    {"book", "EDBOOK"},         {"incollection", "CHAP"},  {"incollection", "ECHAP"}, {"inproceedings", "CPAPER"},
    {"inproceedings", "CONF"},  {"phdthesis", "THES"},     {"techreport", "RPRT"}, {"unpublished", "UNPB"},
    {"online", "ELEC"},         {"online", "WEB"},
};

// Decides whether the RIS container read by entryOf lands in journal or booktitle; only article
// counts as a periodical.
bool periodical(std::string_view type) { return type == "article"; }

// What trimming removes from values and lines.
constexpr std::string_view kBlank = " \t\r\n";

// Empty values write nothing, so an absent field leaves no tag. The same tag may be written more
// than once, as SN is for isbn and issn.
void tagLine(std::string& out, const char* tag, std::string_view value) {
    if (value.empty()) return;
    out += tag;
    out += "  - ";
    out += value;
    out += "\r\n";
}

// The order of `names` is a priority: journal beats journaltitle, which beats booktitle. Gives an
// empty value when every named field is empty.
FieldValue firstOf(const Entry& e, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!e.get(n).empty()) return e.get(n);
    return {};
}

// Example: particle "van", family "Beethoven", given "Ludwig" gives "van Beethoven, Ludwig". A
// suffix without a given name gives "Family, , Jr.", keeping the empty middle slot so that entryOf
// reads the suffix back as the third part.
std::string risName(const CslName& n) {
    if (!n.literal.empty()) return n.literal;
    std::string out = n.particle.empty() ? n.family : n.particle + " " + n.family;
    if (!n.given.empty() || !n.suffix.empty()) out += ", " + n.given;
    if (!n.suffix.empty()) out += ", " + n.suffix;
    return out;
}

// "YYYY/MM/DD" from "date" or year and month; empty when there is no month.
std::string risDate(const Entry& e) {
    // Cutting at the first '/' drops the end of a date range: "2020-03-14/2020-04" becomes
    // "2020-03-14", then "2020/03/14". A bare "2020" has no '-' at index 4 and falls through to
    // year and month.
    std::string date(trim(e.get("date"), kBlank));
    date = date.substr(0, date.find('/'));
    if (date.size() > 4 && date[4] == '-') {
        std::replace(date.begin(), date.end(), '-', '/');
        return date;
    }
    // Example: year 2021 with month number 3 gives "2021/03"; with month 11 it gives "2021/11".
    const int month = monthNumber(e.get("month"));
    const std::string year = e.year();
    if (!month || year.empty()) return {};
    return year + (month < 10 ? "/0" : "/") + std::to_string(month);
}

void record(std::string& out, const Entry& e) {
    const char* type = "GEN";
    for (const TypePair& p : kToRis)
        if (e.type == p.bib) type = p.ris;
    tagLine(out, "TY", type);
    tagLine(out, "ID", e.key);
    for (const CslName& n : cslNames(e.get("author"))) tagLine(out, "AU", risName(n));
    for (const CslName& n : cslNames(e.get("editor"))) tagLine(out, "ED", risName(n));
    const std::string title = display(e.get("title"));
    tagLine(out, "TI", title);
    // A book's booktitle is often its title copied; it is not a container.
    const std::string container = display(firstOf(e, {"journal", "journaltitle", "booktitle"}));
    // T2 is left out only when sameText matches it to the title; otherwise the container is
    // written even for a book.
    if (!sameText(container, title)) tagLine(out, "T2", container);
    tagLine(out, "T3", display(e.get("series")));
    tagLine(out, "PY", e.year());
    tagLine(out, "DA", risDate(e));
    tagLine(out, "VL", display(e.get("volume")));
    tagLine(out, "IS", display(firstOf(e, {"number", "issue"})));
    const std::string& pages = e.get("pages");
    // Example: "12--19" has its first dash at 2 and its first non-dash after that at 4, giving SP
    // "12" and EP "19". With no dash, SP is the whole value and there is no EP; "12-" also gives
    // no EP.
    const std::size_t dash = pages.find('-');
    tagLine(out, "SP", display(pages.substr(0, dash)));
    const std::size_t end = dash == std::string::npos ? dash : pages.find_first_not_of('-', dash);
    if (end != std::string::npos) tagLine(out, "EP", display(pages.substr(end)));
    // ISBN and ISSN share the SN tag; on reading, isbnLike tells them apart by counting digits.
    tagLine(out, "SN", trim(e.get("isbn"), kBlank));
    tagLine(out, "SN", trim(e.get("issn"), kBlank));
    tagLine(out, "PB", display(firstOf(e, {"publisher", "school", "institution", "organization"})));
    tagLine(out, "CY", display(firstOf(e, {"address", "location"})));
    tagLine(out, "ET", display(e.get("edition")));
    tagLine(out, "DO", trim(e.get("doi"), kBlank));
    tagLine(out, "UR", trim(e.get("url"), kBlank));
    tagLine(out, "AB", display(e.get("abstract")));
    for (const std::string& tag : e.tags) tagLine(out, "KW", tag);
    tagLine(out, "N1", display(e.get("note")));
    std::string kind = display(e.get("type"));
    // Both thesis types go out as THES, so this M3 text lets entryOf tell a master's thesis apart
    // when reading it back.
    if (kind.empty() && e.type == "mastersthesis") kind = "Master's thesis";
    tagLine(out, "M3", kind);
    out += "ER  - \r\n\r\n";
}

// One record as read: its tags and values in file order.
struct Record {
    std::vector<std::pair<std::string, std::string>> tags;
    // The outer loop runs over the lines in file order, so the earliest line carrying any of the
    // names wins, whatever order the names are given in. With T1 before TI in the file, {"TI",
    // "T1"} gives T1's value. Empty values are skipped.
    const std::string* first(std::initializer_list<const char*> names) const {
        for (const auto& [tag, value] : tags)
            for (const char* n : names)
                if (tag == n && !value.empty()) return &value;
        return nullptr;
    }
};

// A tag line: two characters (a capital letter, then a capital or digit),
// blanks, a hyphen, and the value after one optional space.
bool splitTagLine(std::string_view line, std::string& tag, std::string& value) {
    if (line.size() < 3 || !std::isupper(static_cast<unsigned char>(line[0])) ||
        !(std::isupper(static_cast<unsigned char>(line[1])) || std::isdigit(static_cast<unsigned char>(line[1]))))
        return false;
    std::size_t i = 2;
    while (i < line.size() && line[i] == ' ') ++i;
    // i == 2 means no blank separates the tag from the hyphen, so "AU- x" is refused. A bare "ER
    // -" passes with an empty value, because the hyphen is the last character.
    if (i == 2 || i >= line.size() || line[i] != '-') return false;
    tag = std::string(line.substr(0, 2));
    value = trim(line.substr(i + 1), kBlank);
    return true;
}

// "2020", "2020/03/14/", "2020-03" as year, month and day.
void readDate(std::string_view text, std::string& year, int& month, int& day) {
    // Every '/' or '-' closes a part, so "2020/03/14/" gives the parts 2020, 03, 14 and an empty
    // fourth part, which is ignored.
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/' || c == '-') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    year = trim(parts[0], kBlank);
    month = parts.size() > 1 ? monthNumber(parts[1]) : 0;
    day = 0;
    // A day is read only when the month is known and the third part is one or two digits no larger
    // than 31. Because of the digit check, stoi cannot throw here.
    if (month && parts.size() > 2) {
        const std::string d(trim(parts[2], kBlank));
        if (!d.empty() && d.size() <= 2 && d.find_first_not_of("0123456789") == std::string::npos) day = std::stoi(d);
        if (day > 31) day = 0;
    }
}

// Counts digits and X characters while ignoring hyphens: "0-306-40615-2" has 10 and is an ISBN,
// while "0317-8471" has 8 and is an ISSN.
bool isbnLike(std::string_view value) {
    std::size_t digits = 0;
    for (char c : value)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == 'X' || c == 'x') ++digits;
    return digits == 10 || digits == 13;
}

Entry entryOf(const Record& r) {
    Entry e;
    const std::string* ty = r.first({"TY"});
    // first() skips empty values, so an empty TY reads as GEN and the entry becomes misc.
    const std::string risType = ty ? *ty : "GEN";
    e.type = "misc";
    // The break makes the first row for a RIS type win. RIS types missing from the table stay
    // misc.
    for (const TypePair& p : kFromRis)
        if (risType == p.ris) {
            e.type = p.bib;
            break;
        }
    std::string kind = r.first({"M3"}) ? *r.first({"M3"}) : "";
    // An M3 containing "master" in any letter case turns THES into mastersthesis. The exact text
    // written by record() is dropped so that it does not become a type field.
    if (e.type == "phdthesis") {
        std::string lower = kind;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("master") != std::string::npos) e.type = "mastersthesis";
        if (kind == "Master's thesis") kind.clear();
    }
    if (const std::string* id = r.first({"ID"})) e.key = *id;

    // Gathers every value of the given tags in file order and joins them with " and ". At most two
    // commas split a name: "Smith, John, Jr." gives family, given and suffix, and any further
    // commas stay in the suffix. A single part containing a space, such as "World Health
    // Organization", becomes a literal; a single word becomes a family name.
    auto names = [&](std::initializer_list<const char*> tags) {
        std::string list;
        for (const auto& [tag, value] : r.tags) {
            const std::string& name = tag;
            if (value.empty() || std::find_if(tags.begin(), tags.end(), [&](const char* t) { return name == t; }) == tags.end())
                continue;
            CslName n;
            std::vector<std::string> parts;
            std::size_t at = 0;
            while (parts.size() < 2) {
                const std::size_t comma = value.find(',', at);
                if (comma == std::string::npos) break;
                parts.emplace_back(trim(value.substr(at, comma - at), kBlank));
                at = comma + 1;
            }
            parts.emplace_back(trim(value.substr(at), kBlank));
            if (parts.size() == 1) {
                (parts[0].find(' ') == std::string::npos ? n.family : n.literal) = parts[0];
            } else {
                n.family = parts[0];
                n.given = parts[1];
                if (parts.size() > 2) n.suffix = parts[2];
            }
            if (!list.empty()) list += " and ";
            list += bibtexName(n);
        }
        return list;
    };
    // text() escapes its value, while verbatim() keeps it raw, as doi and url need. Both skip null
    // and empty values.
    auto text = [&](const char* field, const std::string* value) {
        if (value && !value->empty()) e.set(field, escape(*value));
    };
    auto verbatim = [&](const char* field, const std::string* value) {
        if (value && !value->empty()) e.set(field, *value);
    };

    if (std::string authors = names({"AU", "A1"}); !authors.empty()) e.set("author", authors);
    if (std::string editors = names({"ED", "A2"}); !editors.empty()) e.set("editor", editors);
    text("title", r.first({"TI", "T1"}));
    // BT serves as the title only when there is no TI or T1. BT is also a container tag, so the
    // booktitle it then gives equals the title and is removed on the next line.
    if (!e.has("title")) text("title", r.first({"BT"}));
    text(periodical(e.type) ? "journal" : "booktitle", r.first({"T2", "JF", "JO", "JA", "BT"}));
    if (e.get("booktitle") == e.get("title")) e.unset("booktitle");
    text("series", r.first({"T3"}));

    std::string year;
    int month = 0, day = 0;
    // DA's month and day replace those from PY whenever DA has a month; DA's year is used only
    // when PY gives none.
    if (const std::string* py = r.first({"PY", "Y1"})) readDate(*py, year, month, day);
    if (const std::string* da = r.first({"DA"})) {
        std::string daYear;
        int daMonth = 0, daDay = 0;
        readDate(*da, daYear, daMonth, daDay);
        if (year.empty()) year = daYear;
        if (daMonth) month = daMonth, day = daDay;
    }
    if (!year.empty()) e.set("year", escape(year));
    if (month) e.set("month", std::to_string(month));
    // A day is only ever set together with a month. Example: year 2020, month 3, day 14 gives the
    // date "2020-03-14".
    if (day && year.size() == 4)
        e.set("date", year + (month < 10 ? "-0" : "-") + std::to_string(month) + (day < 10 ? "-0" : "-") +
                          std::to_string(day));

    text("volume", r.first({"VL"}));
    text("number", r.first({"IS"}));
    // An EP is used only together with an SP; an EP on its own is ignored.
    if (const std::string* sp = r.first({"SP"})) {
        std::string pages = bibtexPages(escape(*sp));
        if (const std::string* ep = r.first({"EP"})) pages += "--" + escape(*ep);
        e.set("pages", pages);
    }
    // Each SN is sorted by isbnLike, and only the first ISBN and the first ISSN are kept,
    // unescaped.
    for (const auto& [tag, value] : r.tags) {
        if (tag != "SN" || value.empty()) continue;
        const char* field = isbnLike(value) ? "isbn" : "issn";
        if (!e.has(field)) e.set(field, value);
    }
    // PB goes back to the field whose kind matches the type, mirroring the publisher, school and
    // institution choices that record() reads from.
    text(e.type == "phdthesis" || e.type == "mastersthesis" ? "school"
         : e.type == "techreport"                           ? "institution"
                                                            : "publisher",
         r.first({"PB"}));
    text("address", r.first({"CY"}));
    text("edition", r.first({"ET"}));
    verbatim("doi", r.first({"DO"}));
    verbatim("url", r.first({"UR"}));
    text("abstract", r.first({"AB", "N2"}));
    std::string notes;
    // Several N1 lines are joined by single spaces before being escaped once.
    for (const auto& [tag, value] : r.tags)
        if (tag == "N1" && !value.empty()) notes += (notes.empty() ? "" : " ") + value;
    if (!notes.empty()) e.set("note", escape(notes));
    if (!kind.empty()) e.set("type", escape(kind));
    // Keywords keep the order of their first appearance, without repeats and unescaped.
    for (const auto& [tag, value] : r.tags)
        if (tag == "KW" && !value.empty() && std::find(e.tags.begin(), e.tags.end(), value) == e.tags.end())
            e.tags.push_back(value);
    return e;
}

}  // namespace

std::string emitRis(const std::vector<const Entry*>& entries, const Step& step) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Progress is reported every kStepEvery entries. When step answers false the loop stops
        // and the text written so far is returned.
        if (step && i % kStepEvery == 0 && !step(i, entries.size())) break;
        if (entries[i]) record(out, *entries[i]);
    }
    return out;
}

// The text is first cut into records, and entries are built only once the whole text has passed,
// so a failure leaves `entries` untouched.
bool parseRis(std::string_view text, std::vector<Entry>& entries, std::string& error, const Step& step) {
    // The total is taken before the byte-order mark is removed, so progress counts consumed bytes
    // against the full length.
    const std::size_t total = text.size();
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<Record> records;
    bool open = false;
    std::size_t lineNo = 0;
    std::string tag, value;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without a line feed is taken whole, which empties the text and ends the
        // loop.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (splitTagLine(line, tag, value)) {
            if (tag == "TY") {
                // The check runs when a TY line is reached and the count of records is a multiple
                // of kStepEvery. The bytes reported include the line just cut.
                if (step && records.size() % kStepEvery == 0 && !step(total - text.size(), total)) {
                    error = "stopped";
                    return false;
                }
                if (open) {
                    error = where + "a record starts before the previous one ends with ER";
                    return false;
                }
                records.emplace_back();
                open = true;
            } else if (!open) {
                error = where + tag + " outside a record (records begin with TY)";
                return false;
            }
            // The value of an ER line is dropped. An ER outside a record was already refused above
            // as a tag outside a record.
            if (tag == "ER") {
                open = false;
                continue;
            }
            records.back().tags.emplace_back(tag, value);
            continue;
        }
        if (trim(line, kBlank).empty()) continue;
        // A value that runs on over further lines.
        if (open && !records.back().tags.empty()) {
            std::string& last = records.back().tags.back().second;
            last += (last.empty() ? "" : " ") + std::string(trim(line, kBlank));
            continue;
        }
        error = where + "not a RIS tag line";
        return false;
    }
    // A text that ends inside a record fails, naming the last line read.
    if (open) {
        error = "line " + std::to_string(lineNo) + ": the last record has no ER";
        return false;
    }
    entries.reserve(entries.size() + records.size());
    for (const Record& r : records) entries.push_back(entryOf(r));
    return true;
}

}  // namespace zemlo::bib
