// The reference list: its rows, its column header and the cursor.
#pragma once

#include "app/app.h"

namespace zemlo {

void drawList(App& app);
// The list's column header, drawn by render over the top of the list.
void drawListHeader(App& app);
// Moves the cursor by delta rows, held to the list, and scrolls it into
// view; nothing on an empty list.
void moveCursor(App& app, int delta);

}  // namespace zemlo
