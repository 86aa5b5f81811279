// The menu bar's five menus. The table data and the geometry live here as
// plain functions of numbers, so that the drawing (ui/menus.cpp) and input
// handling hit and draw the same rectangles.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"

namespace zemlo {

struct MenuItem {
    std::string label;    // empty: a separator line
    std::string hint;     // key hint, only shown; empty shows nothing
    std::string command;  // a command line as typed after ":"
    bool separator() const { return label.empty(); }
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

// The five menus in bar order, built on first use and never changed.
const std::vector<Menu>& menus();

namespace menu {

// Row heights of a drop-down panel for display scale s and the interface
// face's line height L: an item round(9 s + L), a separator round(7 s).
float itemHeight(float s, float lineHeight);
float separatorHeight(float s);

// The panel's height: its rows and 5 s above and below them.
float panelHeight(const Menu& m, float s, float lineHeight);

// The row (separators counted) whose band [top, top + height) holds y, the
// rows starting 5 s below the panel's top; -1 when y is on none of them.
int rowAt(const Menu& m, float panelTop, float y, float s, float lineHeight);

}  // namespace menu

// A menu title's left edge and width in the menu bar.
struct MenuSpan {
    float x = 0;
    float w = 0;
};
MenuSpan menuTitleRect(App& app, int menu);
// The drop-down panel of a menu (all zero for no such menu).
SDL_FRect menuPanelRect(App& app, int menu);
// The menu whose title, widened by 7 s on each side, holds x; -1 for none.
int menuAtX(App& app, float x);
// The row of the open menu (separators counted) under the pointer at
// (x, y), for `menuHot`; -1 outside the panel or with no menu open.
int menuRowAt(App& app, float x, float y);
void drawMenuBar(App& app);
void drawMenuPanel(App& app);

}  // namespace zemlo
