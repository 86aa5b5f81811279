// The sidebar: the shelf's filters, collections and tags.
#pragma once

#include "app/app.h"

namespace zemlo {

// Whether a sidebar row shows the filter the query now applies.
bool sideRowActive(const App& app, const SideRow& row);
void drawSidebar(App& app);

}  // namespace zemlo
