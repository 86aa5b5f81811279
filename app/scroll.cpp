// The list's scroll rule: how many rows fit and where the list stands so
// that the cursor is in view.
#include "app/scroll.h"

#include <algorithm>

namespace zemlo::frame {

int rowsFit(float pixelH, const Lengths& l) {
    if (l.rowH <= 1.0f) return 1;
    const int fit = int((pixelH - l.statusH - (l.menuH + l.searchH + l.headerH)) / l.rowH);
    return std::max(1, fit);
}

float clampedScroll(float scroll, std::size_t cursor, std::size_t count, int fit) {
    const double rows = double(fit);
    const double largest = std::max(0.0, double(count) - rows);
    double top = scroll < 0 ? 0.0 : std::min(largest, double(scroll));
    const double cur = double(cursor);
    if (top > cur) {
        top = cur;
    } else if (cur >= top + rows) {
        top = cur - rows + 1.0;
        if (top < 0) return 0.0f;
    }
    return float(std::min(largest, top));
}

}  // namespace zemlo::frame
