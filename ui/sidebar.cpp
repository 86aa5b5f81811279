// The sidebar of filters with their counts (the one the query applies
// highlighted). Its text is in the interface face and centred in its strip
// by the frame's baseline rule.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "ui/frame.h"
#include "ui/sidebar.h"

namespace zemlo {

namespace {

// Picks the interface face's metrics from the engine's table, indexed by the slot's enum value.
const FaceMetrics& uiFace(const App& app) {
    return app.textEngine.metrics[std::size_t(FaceSlot::Ui)];
}

}  // namespace

// A row is active when it matches the current query. The everything row counts only when no filter
// of any kind is set. A collection row needs an exact label match, and a tag row is active if its
// label is among the query's tags. Headings and any other kind are never active.
bool sideRowActive(const App& app, const SideRow& row) {
    switch (row.kind) {
    case SideRow::EverythingRow:
        return app.query.collection.empty() && app.query.tags.empty() && !app.query.unreadOnly &&
               !app.query.withoutPaper;
    case SideRow::UnreadRow: return app.query.unreadOnly;
    case SideRow::NoPaperRow: return app.query.withoutPaper;
    case SideRow::CollectionRow: return row.label == app.query.collection;
    case SideRow::TagRow:
        return std::find(app.query.tags.begin(), app.query.tags.end(), row.label) != app.query.tags.end();
    default: return false;
    }
}

void drawSidebar(App& app) {
    const float s = app.displayScale;
    const float u = frame::sidebarWidth(float(app.pixelW), app.config, s);
    // A width of zero or less, as the frame reports it, draws nothing at all, not even the panel.
    if (u <= 0) return;
    const float top = app.menuH + app.searchH;
    const float bottom = float(app.pixelH) - app.statusH;
    fillRect(app, 0, top, u, bottom - top, frame::panel, 1.0f);
    fillRect(app, u - s, top, s, bottom - top, frame::rule, 1.0f);

    const FaceMetrics& ui = uiFace(app);
    // The row height is the line height plus 9 scaled pixels, rounded; for example s = 1 and
    // lineHeight 16 give r = 25.
    const float r = std::round(9.0f * s + ui.lineHeight);
    float y = top + 8.0f * s;
    for (const SideRow& row : app.sideRows) {
        // A row that would cross the status line is dropped along with every row after it, so no
        // row is ever drawn half.
        if (y + r > bottom) break;
        // The baseline sits where the text's ascent and descent are centred in the row. With
        // ascent 12, descent 4 and r 25, it is y + round(16.5) = y + 17.
        const float b = y + std::round((ui.ascent + r - ui.descent) / 2.0f);
        if (row.kind == SideRow::HeadingRow) {
            fillRect(app, 10.0f * s, y + 0.72f * r, u - 20.0f * s, s, frame::rule, 1.0f);
            drawString(app, 12.0f * s, b + 0.1f * r, row.label, theme::dim, 0.85f);
        } else {
            Color label = theme::vellumDim;
            if (sideRowActive(app, row)) {
                // The active row gets a faint oxblood wash at alpha 51/255 and a solid left bar,
                // never narrower than 2 pixels.
                fillRect(app, 0, y, u, r, theme::oxblood, 51.0f / 255.0f);
                fillRect(app, 0, y, std::max(2.0f, 3.0f * s), r, theme::oxblood, 1.0f);
                label = row.kind == SideRow::TagRow ? theme::gold : theme::vellum;
            }
            // The label is clipped to u - 56s, which leaves room for the count. The count is then
            // right-aligned 12s from the strip's edge.
            drawClipped(app, FaceSlot::Ui, 14.0f * s, b, u - 56.0f * s, row.label, label);
            const std::string count = std::to_string(row.count);
            const float cw = app.textEngine.shape(FaceSlot::Ui, count).width();
            drawString(app, u - 12.0f * s - cw, b, count, theme::dim, 1.0f);
        }
        y += r;
    }
    flushGlyphs(app);
}

}  // namespace zemlo
