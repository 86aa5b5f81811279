// Which fields of an entry the window shows and the field editor walks, and
// the year and date kept in step when one of them is set. The detail pane
// lists every field an entry holds, the common ones first in a fixed order;
// Tab in the field editor walks the same rows top to bottom and then offers
// the common fields of the classic and the biblatex dialects the entry does
// not have yet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bib/entry.h"

namespace zemlo::fields {

// The field rows of the detail pane for this entry, in order: the fields
// present from the fixed list of common ones, then the entry's other fields
// in their stored order. Title and author (and the editor, when it stands
// for the authors) have places of their own and are not rows.
std::vector<std::string> rows(const Entry& e);

// The field Tab moves to from `field` in the editor: author, title, the
// rows, then the common fields the entry lacks, wrapping; from a field not
// in that cycle (the type, the note) it is author.
std::string next(const Entry& e, std::string_view field);

// After `field` was set on `e`: setting "year" on an entry with a "date" of
// another year moves the date to that year (month and day kept); setting
// "date" on an entry with a "year" of another year sets the year to the
// date's. Years are the first four digits; other values change nothing.
void keepYearAndDate(Entry& e, std::string_view field);

}  // namespace zemlo::fields
