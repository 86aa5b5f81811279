// The detail pane: the current entry's fields, tags, papers and notes.
#pragma once

#include "app/app.h"

namespace zemlo {

void drawDetail(App& app);

}  // namespace zemlo
