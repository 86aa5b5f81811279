// Field access for Entry: lists are short, so every look-up is a linear scan.
#include "bib/entry.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zemlo {

namespace {

const char* const kVenueFields[] = {"journal", "journaltitle", "booktitle", "publisher",
                                    "school",  "institution",  "series",    "howpublished"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::string& Entry::get(std::string_view name) const {
    static const std::string kEmpty;
    for (const Field& f : fields)
        if (f.name.size() == name.size() && f.name == name) return f.value;
    return kEmpty;
}

bool Entry::has(std::string_view name) const {
    return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
}

void Entry::set(std::string_view name, std::string_view value) {
    for (Field& f : fields) {
        if (f.name == name) {
            f.value = value;
            return;
        }
    }
    fields.push_back(Field{std::string(name), std::string(value)});
}

void Entry::unset(std::string_view name) {
    std::erase_if(fields, [&](const Field& f) { return f.name == name; });
}

std::string Entry::title() const { return get("title"); }

std::string Entry::year() const {
    const std::string& y = get("year");
    if (y.empty()) {
        const std::string& date = get("date");
        return date.size() >= 4 ? date.substr(0, 4) : std::string();
    }
    if (y.size() >= 4) {
        for (size_t i = 0; i + 4 <= y.size(); ++i)
            if (isDigit(y[i])) return y.substr(i, 4);
    }
    return y;
}

std::string Entry::venue() const {
    for (const char* name : kVenueFields) {
        const std::string& v = get(name);
        if (!v.empty()) return v;
    }
    return std::string();
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

}  // namespace zemlo
