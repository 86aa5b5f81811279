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

namespace zemlo {

namespace {

frame::Lengths lengths(const App& app) {
    return {app.menuH, app.statusH, app.searchH, app.headerH, app.rowH};
}

// The item of the open menu under the pointer, or -1; separators are never
// highlighted.
int itemAt(App& app, float x, float y) {
    const int row = app.menuRowAt(x, y);
    if (row < 0) return -1;
    const std::vector<Menu>& all = menus();
    if (app.menuOpen < 0 || std::size_t(app.menuOpen) >= all.size()) return -1;
    const Menu& m = all[std::size_t(app.menuOpen)];
    if (std::size_t(row) >= m.items.size() || m.items[std::size_t(row)].separator()) return -1;
    return row;
}

bool insidePanel(App& app, float x, float y) {
    const SDL_FRect r = app.menuPanelRect(app.menuOpen);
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

void App::pointerMoved(float x, float y) {
    if (menuOpen < 0) return;
    menuHot = -1;
    if (insidePanel(*this, x, y)) {
        menuHot = itemAt(*this, x, y);
    } else if (y < menuH) {
        const int hovered = menuAtX(x);
        if (hovered >= 0) menuOpen = hovered;
    }
}

void App::buttonPressed(float x, float y, bool toggleMark, int clicks) {
    // A press reported outside the output (the pointer captured by a drag)
    // hits nothing, but still closes an open menu.
    const bool outside = x < 0 || y < 0 || x >= float(pixelW) || y >= float(pixelH);
    if (outside) {
        menuOpen = -1;
        menuHot = -1;
        return;
    }
    if (menuOpen >= 0) {
        if (insidePanel(*this, x, y)) {
            const int hot = itemAt(*this, x, y);
            if (hot < 0) return;
            const std::string command = menus()[std::size_t(menuOpen)].items[std::size_t(hot)].command;
            menuOpen = -1;
            menuHot = -1;
            if (!command.empty()) exCommand(command);
            return;
        }
        menuOpen = -1;
        menuHot = -1;
    }
    if (!config.zen && y < menuH) {
        menuOpen = menuAtX(x);
        menuHot = -1;
        return;
    }
    if (showHelp) {
        showHelp = false;
        return;
    }
    if (y < menuH + searchH) {
        searchFocus = true;
        return;
    }
    if (y > float(pixelH) - statusH) return;

    const float W = float(pixelW);
    const float sideW = frame::sidebarWidth(W, config, displayScale);
    if (x < sideW) {
        sidebarClick(*this, y);
        return;
    }
    const float detailW = frame::detailWidth(W, config, displayScale);
    if (detailW > 0 && x >= W - detailW) return;

    if (y < menuH + searchH + headerH) {
        const float rightColumn = sideW + listW() - 58.0f * displayScale;
        const Sort column = x >= rightColumn ? Sort::Year : Sort::Author;
        if (sort == column) {
            reverse = !reverse;
        } else {
            sort = column;
            reverse = column == Sort::Year;  // years newest first, authors A to Z
        }
        refilter();
        return;
    }

    if (rowH <= 0) return;
    const float top = menuH + searchH + headerH;
    const float at = (y - top) / rowH + scroll;
    if (at < 0) return;
    const std::size_t row = std::size_t(at);
    if (row >= visible.size()) return;
    if (toggleMark) {
        const std::string& key = shelf.entries[visible[row]].key;
        const auto it = std::find(marks.begin(), marks.end(), key);
        if (it != marks.end()) marks.erase(it);
        else marks.push_back(key);
    }
    cursor = row;
    searchFocus = false;
    if (clicks >= 2) openDoc(currentKey());
}

void App::wheelTurned(float y) {
    const int fit = frame::rowsFit(float(pixelH), lengths(*this));
    const float largest = std::max(0.0f, float(visible.size()) - float(fit));
    scroll = std::clamp(scroll - y * 3.0f, 0.0f, largest);
}

}  // namespace zemlo
