// The search bar: the program's mark, the search text and its caret, and a
// chip per active filter, in the interface face, centred in its strip by the
// frame's baseline rule.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "ui/frame.h"
#include "ui/splash.h"
#include "ui/searchbar.h"

namespace zemlo {

// Chips are listed in this order and laid from the right edge leftward, so the first one is
// rightmost. Tags and the collection use their own names as labels.
std::vector<FilterChip> filterChips(const App& app) {
    std::vector<FilterChip> chips;
    if (app.query.withoutPaper) chips.push_back({"no paper", theme::ember});
    if (app.query.withPaper) chips.push_back({"has a paper", theme::gold});
    if (app.query.unreadOnly) chips.push_back({"unread", theme::ember});
    for (const std::string& tag : app.query.tags) chips.push_back({tag, theme::gold});
    if (!app.query.collection.empty()) chips.push_back({app.query.collection, theme::oxblood});
    return chips;
}

void drawSearchBar(App& app) {
    const float s = app.displayScale;
    const float W = float(app.pixelW);
    fillRect(app, 0, app.menuH, W, app.searchH, frame::panel, 1.0f);
    fillRect(app, 0, app.menuH + app.searchH - s, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = app.textEngine.metrics[std::size_t(FaceSlot::Ui)];
    const float b = frame::centredBaseline(app.menuH, app.searchH, ui.ascent, ui.descent);
    const float markX = std::round(12.0f * s);
    drawString(app, markX, b, splash::kMark, app.searchFocus ? theme::oxblood : theme::dim, 1.0f);
    const float textX = markX + app.textEngine.shape(FaceSlot::Ui, splash::kMark).width() + 10.0f * s;

    // The chips take their room from the right first; the text and the hint
    // end before them.
    const std::vector<FilterChip> chips = filterChips(app);
    // Each chip takes a 6 s gap plus 14 s of padding plus its label width, and the text room ends
    // 8 s before the chips, never below zero. For example, W 800, s 1 and one 50-wide label give
    // chipsLeft 718.
    float chipsLeft = W - 12.0f * s;
    for (const FilterChip& chip : chips)
        chipsLeft -= 6.0f * s + 14.0f * s + app.textEngine.shape(FaceSlot::Ui, chip.label).width();
    const float room = std::max(0.0f, chipsLeft - 8.0f * s - textX);

    // The text is drawn whenever it is non-empty or focused, clipped on the right at textX + room.
    if (!app.search.empty() || app.searchFocus) {
        drawGlyphs(app, FaceSlot::Ui, app.textEngine.shape(FaceSlot::Ui, app.search), textX, b, theme::vellum, 1.0f,
                   -1e9f, textX + room);
        if (app.searchFocus) {
            // The caret index is held to the text length, and its x is the shaped width of the
            // prefix. The caret spans ascent plus descent and is at least 1 px wide; the text's
            // glyphs are flushed before it is filled.
            const std::size_t upTo = std::min(app.searchCaret, app.search.size());
            const float caretX =
                textX +
                app.textEngine.shape(FaceSlot::Ui, std::string_view(app.search).substr(0, upTo)).width();
            flushGlyphs(app);
            fillRect(app, caretX, b - ui.ascent, std::max(1.0f, 1.5f * s), ui.ascent + ui.descent,
                     theme::ember, 0.95f);
        }
    } else {
        constexpr std::string_view kHint = "type to find -- author, title, year, tag";
        // The hint shows only when it fits whole in the room; otherwise nothing is drawn.
        if (app.textEngine.shape(FaceSlot::Ui, kHint).width() <= room)
            drawString(app, textX, b, kHint, theme::dim, 1.0f);
    }

    // The widths are recomputed exactly as in the first pass, so the chips fill the span right of
    // chipsLeft. The side rules are shortened by s at each end to meet the top and bottom rules.
    // Fills are at 20 % and borders at 60 %, and the label sits 7 s in.
    float edge = W - 12.0f * s;
    for (const FilterChip& chip : chips) {
        const float chipW = 14.0f * s + app.textEngine.shape(FaceSlot::Ui, chip.label).width();
        edge -= 6.0f * s + chipW;
        const float y = app.menuH + 5.0f * s;
        const float h = app.searchH - 10.0f * s;
        const float line = 153.0f / 255.0f;
        fillRect(app, edge, y, chipW, h, chip.color, 51.0f / 255.0f);
        fillRect(app, edge, y, chipW, s, chip.color, line);
        fillRect(app, edge, y + h - s, chipW, s, chip.color, line);
        fillRect(app, edge, y + s, s, h - 2.0f * s, chip.color, line);
        fillRect(app, edge + chipW - s, y + s, s, h - 2.0f * s, chip.color, line);
        drawString(app, edge + 7.0f * s, b, chip.label, chip.color, 1.0f);
    }
    flushGlyphs(app);
}

}  // namespace zemlo
