// The search bar with the filter chips of the query.
#pragma once

#include <string>
#include <vector>

#include "base/color.h"
#include "app/app.h"

namespace zemlo {

// The search bar's filter chips, rightmost first.
struct FilterChip {
    std::string label;
    Color color;
};
std::vector<FilterChip> filterChips(const App& app);
void drawSearchBar(App& app);

}  // namespace zemlo
