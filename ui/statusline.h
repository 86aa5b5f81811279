// The status line: the counts on the left, the message or the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app.h"

namespace zemlo {

// The counts on the left of the status line.
std::string statusCounts(const App& app);
// How many marked entries the current query leaves out of `visible`.
std::size_t marksHidden(const App& app);
// Whether the status message is still shown at tick `now` (4.5 s).
bool statusShown(const App& app, uint64_t now);
void drawStatus(App& app);

}  // namespace zemlo
