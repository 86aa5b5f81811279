// One reference on the shelf: a BibTeX-like record plus what the shelf adds
// (tags, stored paper names, a note, the added date and a read mark).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zemlo {

struct Field {
    std::string name;
    std::string value;
};

struct Entry {
    std::string key;
    std::string type = "article";
    std::vector<Field> fields;
    std::vector<std::string> tags;
    std::vector<std::string> docs;
    std::string note;
    std::string added;
    bool read = false;

    // Value of the first field with this name; an empty string when none.
    const std::string& get(std::string_view name) const;
    bool has(std::string_view name) const;
    // Replaces the first field with this name or appends a new one.
    void set(std::string_view name, std::string_view value);
    // Removes every field with this name.
    void unset(std::string_view name);

    std::string title() const;
    // The first four-digit run of "year" (or the start of "date").
    std::string year() const;
    // The first non-empty of journal, journaltitle, booktitle, publisher, ...
    std::string venue() const;

    // Defined with the name splitter (bib/names.cpp).
    std::string firstSurname() const;
    std::string authorsShort() const;
};

// The local date as YYYY-MM-DD.
std::string today();

}  // namespace zemlo
