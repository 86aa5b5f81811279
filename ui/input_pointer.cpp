// The pointer: hovering over an open menu, clicks and the wheel. Every
// position is in render pixels (handle multiplies by the pixel density),
// and the rectangles hit here are the ones the panes and menus draw: the
// menu geometry comes from the menu code and the pane widths from the frame.
// A click walks the layers from the top: an open menu, the menu bar, the
// help overlay, the search bar, the status line, then the panes.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/input.h"

namespace zemlo {

namespace {

frame::Lengths lengths(const App& app) {
    return {app.menuH, app.statusH, app.searchH, app.headerH, app.rowH};
}

// The item of the open menu under the pointer, or -1; separators are never
// highlighted.
int itemAt(App& app, float x, float y) {
    const int row = menuRowAt(app, x, y);
    if (row < 0) return -1;
    const std::vector<Menu>& all = menus();
    if (app.menuOpen < 0 || std::size_t(app.menuOpen) >= all.size()) return -1;
    const Menu& m = all[std::size_t(app.menuOpen)];
    if (std::size_t(row) >= m.items.size() || m.items[std::size_t(row)].separator()) return -1;
    return row;
}

bool insidePanel(App& app, float x, float y) {
    const SDL_FRect r = menuPanelRect(app, app.menuOpen);
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// A click on the sidebar's row at y changes the query; heading rows and the
// space below the rows do nothing.
void sidebarClick(App& app, float y) {
    const float s = app.displayScale;
    const float lineHeight = app.textEngine.metrics[std::size_t(FaceSlot::Ui)].lineHeight;
    const float r = std::round(9.0f * s + lineHeight);
    const float first = app.menuH + app.searchH + 8.0f * s;
    const float bottom = float(app.pixelH) - app.statusH;
    if (r <= 0 || y < first) return;
    const std::size_t index = std::size_t((y - first) / r);
    // Only the rows that are drawn can be hit.
    if (index >= app.sideRows.size() || first + float(index + 1) * r > bottom) return;
    const SideRow& row = app.sideRows[index];
    Query& q = app.query;
    switch (row.kind) {
    case SideRow::EverythingRow:
        q = Query{};
        break;
    case SideRow::UnreadRow:
        q.unreadOnly = !q.unreadOnly;
        q.withoutPaper = false;
        break;
    case SideRow::NoPaperRow:
        q.withoutPaper = !q.withoutPaper;
        q.withPaper = false;
        break;
    case SideRow::CollectionRow:
        if (q.collection == row.label) q.collection.clear();
        else q.collection = row.label;
        break;
    case SideRow::TagRow: {
        const auto it = std::find(q.tags.begin(), q.tags.end(), row.label);
        if (it != q.tags.end()) q.tags.erase(it);
        else q.tags.push_back(row.label);
        break;
    }
    default:
        return;
    }
    app.scroll = 0;
    app.refilter();
}

}  // namespace

void pointerMoved(App& app, float x, float y) {
    if (app.menuOpen < 0) return;
    app.menuHot = -1;
    if (insidePanel(app, x, y)) {
        app.menuHot = itemAt(app, x, y);
    } else if (y < app.menuH) {
        const int hovered = menuAtX(app, x);
        if (hovered >= 0) app.menuOpen = hovered;
    }
}

void buttonPressed(App& app, float x, float y, bool toggleMark, int clicks) {
    // A press reported outside the output (the pointer captured by a drag)
    // hits nothing, but still closes an open menu.
    const bool outside = x < 0 || y < 0 || x >= float(app.pixelW) || y >= float(app.pixelH);
    if (outside) {
        app.menuOpen = -1;
        app.menuHot = -1;
        return;
    }
    if (app.menuOpen >= 0) {
        if (insidePanel(app, x, y)) {
            const int hot = itemAt(app, x, y);
            if (hot < 0) return;
            const std::string command = menus()[std::size_t(app.menuOpen)].items[std::size_t(hot)].command;
            app.menuOpen = -1;
            app.menuHot = -1;
            if (!command.empty()) app.exCommand(command);
            return;
        }
        app.menuOpen = -1;
        app.menuHot = -1;
    }
    if (!app.config.zen && y < app.menuH) {
        app.menuOpen = menuAtX(app, x);
        app.menuHot = -1;
        return;
    }
    if (app.showHelp) {
        app.showHelp = false;
        return;
    }
    if (y < app.menuH + app.searchH) {
        app.searchFocus = true;
        return;
    }
    if (y > float(app.pixelH) - app.statusH) return;

    const float W = float(app.pixelW);
    const float sideW = frame::sidebarWidth(W, app.config, app.displayScale);
    if (x < sideW) {
        sidebarClick(app, y);
        return;
    }
    const float detailW = frame::detailWidth(W, app.config, app.displayScale);
    if (detailW > 0 && x >= W - detailW) return;

    if (y < app.menuH + app.searchH + app.headerH) {
        const float rightColumn = sideW + listW(app) - 58.0f * app.displayScale;
        const Sort column = x >= rightColumn ? Sort::Year : Sort::Author;
        if (app.sort == column) {
            app.reverse = !app.reverse;
        } else {
            app.sort = column;
            app.reverse = column == Sort::Year;  // years newest first, authors A to Z
        }
        app.refilter();
        return;
    }

    if (app.rowH <= 0) return;
    const float top = app.menuH + app.searchH + app.headerH;
    const float at = (y - top) / app.rowH + app.scroll;
    if (at < 0) return;
    const std::size_t row = std::size_t(at);
    if (row >= app.visible.size()) return;
    if (toggleMark) {
        const std::string& key = app.shelf.entries[app.visible[row]].key;
        const auto it = std::find(app.marks.begin(), app.marks.end(), key);
        if (it != app.marks.end()) app.marks.erase(it);
        else app.marks.push_back(key);
    }
    app.cursor = row;
    app.searchFocus = false;
    if (clicks >= 2) app.openDoc(app.currentKey());
}

void wheelTurned(App& app, float y) {
    const int fit = frame::rowsFit(float(app.pixelH), lengths(app));
    const float largest = std::max(0.0f, float(app.visible.size()) - float(fit));
    app.scroll = std::clamp(app.scroll - y * 3.0f, 0.0f, largest);
}

}  // namespace zemlo
