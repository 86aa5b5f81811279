// The reference list: its rows, its column header and the cursor.
#pragma once

#include <string>

#include "app/app.h"

namespace zemlo {

// What a row shows for an entry: its title, authors and year, or for a set
// (biblatex's @set, which holds neither) "set: " and its members' keys,
// their authors and the first member's year.
struct RowText {
    std::string title;
    std::string authors;
    std::string year;
};
RowText rowText(const Shelf& shelf, const Entry& e);

void drawList(App& app);
// The list's column header, drawn by render over the top of the list.
void drawListHeader(App& app);
// Moves the cursor by delta rows, held to the list, and scrolls it into
// view; nothing on an empty list.
void moveCursor(App& app, int delta);

}  // namespace zemlo
