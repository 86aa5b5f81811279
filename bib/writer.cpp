// The BibTeX writer. Each entry's fields are put into a fixed reading order
// (kOrder, a biblatex name counting as its BibTeX partner), then written one
// per line with the names right-aligned to the longest written name. In the
// biblatex dialect year and month fold into one date field.
//
// What is written must read back as what was stored: no two lines of one
// name (a field keeps its own name when the entry also holds its partner,
// and tags join a stored keywords field), and a month stored as a standard
// abbreviation stays the bare macro BibTeX expands to the month's name. For
// the classic styles a month number is written as its macro too, and an
// entry dated only by a biblatex date gets the year and month they need.
#include "bib/writer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "bib/csltext.h"

namespace zemlo::bib {
namespace {

constexpr std::string_view kHeader = "% Written by zemlo cite.\n";

// BibTeX name, biblatex name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRenames{{
    {"journal", "journaltitle"},
    {"address", "location"},
    {"school", "institution"},
    {"annote", "annotation"},
}};

constexpr std::array<std::string_view, 12> kMonths{
    "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec",
};

constexpr std::array<std::string_view, 18> kOrder{
    "author", "editor", "title",  "journal", "journaltitle", "booktitle",
    "publisher", "school", "institution", "year", "date", "volume",
    "number", "pages", "doi", "url", "isbn", "issn",
};

// The name a field is written under. Classic BibTeX knows "school" only
// for theses; a report's or manual's "institution" keeps its name there, or
// the standard styles would lose it. A field whose partner is stored too
// keeps its own name, so the two never come out under one.
std::string_view writtenName(const Field& f, const Entry& e, bool biblatex) {
    if (!biblatex && f.name == "institution" && e.type.find("thesis") == std::string::npos) return f.name;
    const std::string_view written = renameFor(f.name, biblatex);
    if (written != f.name && e.has(written)) return f.name;
    return written;
}

// Adds the comma-separated words of `list` that `out` lacks, in order.
void addKeywords(std::vector<std::string_view>& out, std::string_view list) {
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        std::string_view word = list.substr(0, comma);
        list.remove_prefix(std::min(comma + 1, list.size()));
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        if (!word.empty() && std::find(out.begin(), out.end(), word) == out.end()) out.push_back(word);
    }
}

// The keywords line's value: a stored keywords field with the tags it
// lacks added after it.
std::string keywordsValue(const Entry& e) {
    const std::string_view stored = e.get("keywords");
    std::vector<std::string_view> words;
    addKeywords(words, stored);
    std::string out(stored);
    for (const std::string& tag : e.tags) {
        if (std::find(words.begin(), words.end(), tag) != words.end()) continue;
        words.push_back(tag);
        if (!out.empty()) out += ", ";
        out += tag;
    }
    return out;
}

// The preambles, each one command, before every entry: BibTeX (and biber)
// hand them to the document first. A braced value gives the text back as
// it is, double quotes and all.
void writePreambles(std::string& out, const std::vector<std::string>& preambles) {
    for (const std::string& text : preambles) {
        out += "\n@preamble{{";
        out += text;
        out += "}}\n";
    }
}

void pad(std::string& out, std::size_t width, std::size_t used) {
    out.append(2 + (width > used ? width - used : 0), ' ');
}

// A field's place in kOrder (its BibTeX partner's, when that comes first);
// kOrder.size() for the fields that follow in their own order.
std::size_t rankOf(std::string_view own) {
    const std::string_view classic = renameFor(own, false);
    for (std::size_t i = 0; i < kOrder.size(); ++i)
        if (kOrder[i] == own || kOrder[i] == classic) return i;
    return kOrder.size();
}

// The year and month a classic entry lacks, from its biblatex date
// ("1998-02-15", "1998-02/1999", "1998"): the year's four digits, and the
// month's macro name when the entry has no month. Empty when the entry has
// a year of its own or the date starts with no year.
struct DateParts {
    std::string_view year;
    std::string_view month;
};

DateParts classicDate(const Entry& e) {
    if (!e.get("year").empty()) return {};
    const std::string_view date = e.get("date");
    auto digits = [&](std::size_t at, std::size_t n) {
        if (date.size() < at + n) return false;
        for (std::size_t i = at; i < at + n; ++i)
            if (date[i] < '0' || date[i] > '9') return false;
        return true;
    };
    if (!digits(0, 4) || digits(4, 1)) return {};
    DateParts parts{date.substr(0, 4), {}};
    if (date.size() > 4 && date[4] == '-' && digits(5, 2) && !digits(7, 1) && e.get("month").empty()) {
        const int m = (date[5] - '0') * 10 + (date[6] - '0');
        if (m >= 1 && m <= 12) parts.month = kMonths[std::size_t(m - 1)];
    }
    return parts;
}

// A month as classic BibTeX wants it: the bare macro for a standard
// abbreviation or a month number; empty for any other text.
std::string_view monthMacro(std::string_view value) {
    if (isMonthMacro(value)) return value;
    if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string_view::npos) return {};
    const int m = monthNumber(value);
    return m ? kMonths[std::size_t(m - 1)] : std::string_view();
}

// `ranked` is scratch space the caller keeps from one entry to the next.
void writeEntry(std::string& out, const Entry& e, bool biblatex, std::vector<std::pair<std::size_t, Field>>& ranked) {
    out += "\n@";
    out += e.type;
    out += '{';
    out += e.key;
    out += ",\n";

    // The fields by rank, those of one rank in their stored order.
    ranked.clear();
    for (const Field f : e.fields()) {
        const std::size_t rank = rankOf(f.name);
        auto at = ranked.end();
        while (at != ranked.begin() && std::prev(at)->first > rank) --at;
        ranked.insert(at, {rank, f});
    }

    std::size_t width = 0;
    for (const auto& r : ranked) width = std::max(width, writtenName(r.second, e, biblatex).size());
    // Classic styles know no date: its year and month are written too.
    const DateParts fromDate = biblatex ? DateParts{} : classicDate(e);
    if (!fromDate.year.empty()) width = std::max<std::size_t>(width, fromDate.month.empty() ? 4 : 5);

    bool dateDone = false;
    bool keywordsDone = false;
    bool monthDone = fromDate.month.empty();
    auto writeMonth = [&] {
        monthDone = true;
        pad(out, width, 5);
        out += "month = ";
        out += fromDate.month;
        out += ",\n";
    };
    for (const auto& r : ranked) {
        const Field& f = r.second;
        if (biblatex && (f.name == "year" || f.name == "month")) {
            if (dateDone || e.has("date")) continue;
            dateDone = true;
            // A month without a year would make a date like "-3", which reads
            // as the year -3; without a year no date is written.
            const std::string_view year = e.get("year");
            if (year.empty()) continue;
            const std::string date = composeDate(year, e.get("month"));
            pad(out, width, 4);
            out += "date = {";
            out += date;
            out += "},\n";
            continue;
        }
        if (f.name == "date" && !fromDate.year.empty()) {
            pad(out, width, 4);
            out += "year = {";
            out += fromDate.year;
            out += "},\n";
        }
        // The month from the date comes where a stored month would: first
        // of the fields outside the reading order, so that what is read
        // back writes the same text.
        if (r.first == kOrder.size() && !monthDone) writeMonth();
        std::string_view written = writtenName(f, e, biblatex);
        if (written == "keywords") {
            if (keywordsDone) continue;
            keywordsDone = true;
        }
        pad(out, width, written.size());
        out += written;
        if (!biblatex && written == "month" && !monthMacro(f.value).empty()) {
            out += " = ";
            out += monthMacro(f.value);
            out += ",\n";
            continue;
        }
        out += " = {";
        if (written == "keywords")
            out += keywordsValue(e);
        else
            out += f.value;
        out += "},\n";
    }

    if (!monthDone) writeMonth();
    if (!e.tags.empty() && !keywordsDone) {
        pad(out, width, 8);
        out += "keywords = {";
        out += keywordsValue(e);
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

std::string_view partnerName(std::string_view name) {
    for (const auto& [classic, modern] : kRenames) {
        if (name == classic) return modern;
        if (name == modern) return classic;
    }
    return {};
}

bool isMonthMacro(std::string_view value) {
    return std::find(kMonths.begin(), kMonths.end(), value) != kMonths.end();
}

std::string composeDate(std::string_view year, std::string_view month) {
    std::string date(year);
    const int m = monthNumber(month);
    if (m > 0 && !year.empty()) {
        date += '-';
        date += char('0' + m / 10);
        date += char('0' + m % 10);
    }
    return date;
}

std::string emit(const std::vector<const Entry*>& entries, bool biblatex, const Step& step,
                 const std::vector<std::string>& preambles) {
    // Sized first (padding guessed), so that a large file is written into
    // one buffer instead of being copied as it grows.
    std::size_t size = 32;
    for (const std::string& text : preambles) size += 16 + text.size();
    for (const Entry* e : entries) {
        if (!e) continue;
        size += 16 + e->type.size() + e->key.size();
        for (const Field f : e->fields()) size += 24 + f.name.size() + f.value.size();
        for (const std::string& tag : e->tags) size += 2 + tag.size();
    }
    std::string out;
    out.reserve(size);
    out += kHeader;
    writePreambles(out, preambles);
    std::vector<std::pair<std::size_t, Field>> ranked;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (step && i % kStepEvery == 0 && !step(i, entries.size())) break;
        if (entries[i]) writeEntry(out, *entries[i], biblatex, ranked);
    }
    return out;
}

void emitInPieces(const std::vector<const Entry*>& entries, bool biblatex, std::size_t piece,
                  const std::function<void(std::string_view)>& put, const std::vector<std::string>& preambles) {
    std::string out;
    out.reserve(piece + 4096);
    out += kHeader;
    writePreambles(out, preambles);
    std::vector<std::pair<std::size_t, Field>> ranked;
    for (const Entry* e : entries) {
        if (e) writeEntry(out, *e, biblatex, ranked);
        if (out.size() >= piece) {
            put(out);
            out.clear();
        }
    }
    put(out);
}

}  // namespace zemlo::bib
