// The menu bar and the open menu's drop-down panel. The menus are one fixed
// table; each item names the command line that the window commands run when
// it is clicked, and a key hint that is only shown. The bar's titles follow
// the program's mark from the left, and a panel hangs below its title. The
// title and panel rectangles are computed in one place each and used both
// for drawing and for hit-testing the pointer, so what is drawn is what is
// hit.
#include "ui/menus.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "base/files.h"
#include "ui/frame.h"
#include "ui/splash.h"

namespace zemlo {

namespace {

// A default MenuItem has an empty label, which separator() treats as a separator line. The toggle
// and sort commands here must match itemOn's strings character for character, or their dots stop
// showing.
std::vector<Menu> buildMenus() {
    const MenuItem sep;
    return {
        {"shelf",
         {{"new", "ctrl N", "new"},
          {"open...", "ctrl O", "open"},
          {"save", "ctrl S", "save"},
          {"save as...", "ctrl shift S", "saveas"},
          sep,
          {"import .bib...", "ctrl I", "import"},
          {"export .bib...", "ctrl E", "export"},
          {"export selection...", "", "export selection"},
          {"print bibliography...", "ctrl P", "pdf"},
          sep,
          {"quit", "ctrl Q", "quit"}}},
        {"entry",
         {{"new entry", "ctrl shift N", "entry"},
          {"edit field...", "F2", "edit"},
          {"edit notes", "shift F2", "notes"},
          {"change type...", "", "type"},
          {"rename key...", "", "rekey"},
          sep,
          {"mark read / unread", "ctrl R", "read"},
          {"tag...", "ctrl T", "tag"},
          {"untag...", "", "untag"},
          sep,
          {"delete", "del", "delete"}}},
        {"paper",
         {{"attach a file...", "ctrl D", "attach"},
          {"open the paper", "enter", "opendoc"},
          {"detach", "", "detach"},
          {"extract all...", "", "extract"},
          sep,
          {"open the doi", "ctrl shift O", "doi"}}},
        {"cite",
         {{"copy the key", "ctrl C", "copykey"},
          {"copy \\cite{...}", "ctrl shift C", "copycite"},
          {"copy the reference", "", "copyref"},
          {"copy as bibtex", "", "copybib"}}},
        {"view",
         {{"sort by author", "", "sort author"},
          {"sort by year", "", "sort year"},
          {"sort by title", "", "sort title"},
          {"sort when added", "", "sort added"},
          {"reverse", "", "reverse"},
          sep,
          {"sidebar", "", "set sidebar!"},
          {"detail pane", "", "set detail!"},
          {"banded rows", "", "set bands!"},
          {"zen mode", "ctrl shift Z", "set zen!"},
          sep,
          {"find", "/", "find"},
          {"only unread", "", "filter unread"},
          {"only with a paper", "", "filter haspaper"},
          {"clear filters", "esc", "filter none"},
          sep,
          {"help", "F1", "help"}}},
    };
}

const FaceMetrics& uiMetrics(const App& app) {
    return app.textEngine.metrics[std::size_t(FaceSlot::Ui)];
}

}  // namespace

// The function-local static is built once on the first call, and the returned reference stays
// valid for the rest of the program.
const std::vector<Menu>& menus() {
    static const std::vector<Menu> table = buildMenus();
    return table;
}

namespace menu {

// The height is rounded to whole pixels, so row tops stay whole when the panel top is. For
// example, s = 1 and L = 17 give 26, and a separator is 7.
float itemHeight(float s, float lineHeight) { return std::round(9.0f * s + lineHeight); }

float separatorHeight(float s) { return std::round(7.0f * s); }

// The 10 s is the 5 s padding above and below. The rows must sum exactly as rowAt and
// drawMenuPanel walk them. For example, the shelf menu (nine items, two separators) at s = 1 and L
// = 17 is 10 + 234 + 14 = 258.
float panelHeight(const Menu& m, float s, float lineHeight) {
    float h = 10.0f * s;
    for (const MenuItem& item : m.items)
        h += item.separator() ? separatorHeight(s) : itemHeight(s, lineHeight);
    return h;
}

// Separators are counted, so a y on a separator returns that separator's index, and a y in the top
// padding returns -1.
int rowAt(const Menu& m, float panelTop, float y, float s, float lineHeight) {
    float top = panelTop + 5.0f * s;
    for (std::size_t k = 0; k < m.items.size(); ++k) {
        const float h = m.items[k].separator() ? separatorHeight(s) : itemHeight(s, lineHeight);
        if (y >= top && y < top + h) return int(k);
        top += h;
    }
    return -1;
}

}  // namespace menu

// The titles start after a 12 s margin, the mark's width and a 14 s gap, and each earlier title
// adds its width plus 18 s. An index outside the table gets zero width.
MenuSpan menuTitleRect(App& app, int index) {
    const float s = app.displayScale;
    const std::vector<Menu>& all = menus();
    float x = std::round(12.0f * s) + app.textEngine.shape(FaceSlot::Ui, splash::kMark).width() +
              std::round(14.0f * s);
    for (int j = 0; j < index && j < int(all.size()); ++j)
        x += app.textEngine.shape(FaceSlot::Ui, all[std::size_t(j)].title).width() + std::round(18.0f * s);
    float w = 0;
    if (index >= 0 && index < int(all.size()))
        w = app.textEngine.shape(FaceSlot::Ui, all[std::size_t(index)].title).width();
    return {x, w};
}

// The panel is at least 200 s wide, widened so the widest label plus hint plus 46 s fits. Its left
// edge is 7 s left of the title, the same band menuAtX hits and drawMenuBar shades, and its top is
// the bottom of the menu bar.
SDL_FRect menuPanelRect(App& app, int index) {
    const std::vector<Menu>& all = menus();
    if (index < 0 || index >= int(all.size())) return {0, 0, 0, 0};
    const Menu& m = all[std::size_t(index)];
    const float s = app.displayScale;
    const float L = uiMetrics(app).lineHeight;

    float w = 200.0f * s;
    for (const MenuItem& item : m.items) {
        if (item.separator()) continue;
        const float lw = app.textEngine.shape(FaceSlot::Ui, item.label).width();
        const float hw = app.textEngine.shape(FaceSlot::Ui, item.hint).width();
        w = std::max(w, lw + hw + 46.0f * s);
    }
    return {menuTitleRect(app, index).x - 7.0f * s, app.menuH, w, menu::panelHeight(m, s, L)};
}

// Each band extends 7 s past its title on both sides, and titles are 18 s apart, so the 4 s
// between neighbouring bands returns -1.
int menuAtX(App& app, float x) {
    const float s = app.displayScale;
    for (int i = 0; i < int(menus().size()); ++i) {
        const MenuSpan t = menuTitleRect(app, i);
        if (x >= t.x - 7.0f * s && x < t.x + t.w + 7.0f * s) return i;
    }
    return -1;
}

// The rectangle test comes first, then rowAt is given r.y as the panel top, the same start
// drawMenuPanel uses. This keeps the hot row and the drawn row in step.
int menuRowAt(App& app, float x, float y) {
    if (app.menuOpen < 0 || app.menuOpen >= int(menus().size())) return -1;
    const SDL_FRect r = menuPanelRect(app, app.menuOpen);
    if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) return -1;
    return menu::rowAt(menus()[std::size_t(app.menuOpen)], r.y, y, app.displayScale,
                       uiMetrics(app).lineHeight);
}

void drawMenuBar(App& app) {
    const float s = app.displayScale;
    const float W = float(app.pixelW);
    fillRect(app, 0, 0, W, app.menuH, frame::panel, 1.0f);
    fillRect(app, 0, app.menuH - s, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = uiMetrics(app);
    // Centres the ascent-plus-descent box vertically. For example, menuH 30, ascent 14 and descent
    // 4 give baseline 20, a box from 6 to 24, and centre 15.
    const float b = std::round((app.menuH + ui.ascent - ui.descent) / 2.0f);
    drawString(app, std::round(12.0f * s), b, splash::kMark, theme::oxblood, 1.0f);

    const std::vector<Menu>& all = menus();
    float titlesEnd = 0;
    for (int i = 0; i < int(all.size()); ++i) {
        const MenuSpan t = menuTitleRect(app, i);
        const bool open = i == app.menuOpen;
        // The open title's band is the same 7 s-wider span that menuAtX hit-tests.
        if (open) fillRect(app, t.x - 7.0f * s, 0, t.w + 14.0f * s, app.menuH, frame::background, 1.0f);
        drawString(app, t.x, b, all[std::size_t(i)].title, open ? theme::vellum : theme::vellumDim, 1.0f);
        // After the loop, titlesEnd is the right edge of the last title.
        titlesEnd = t.x + t.w;
    }

    // The file name keeps clear of the menu titles, cut when the bar is short.
    std::string name = app.shelfPath.empty() ? std::string("[no name]") : baseName(app.shelfPath);
    if (app.shelf.dirty) name += " *";
    const float nw = app.textEngine.shape(FaceSlot::Ui, name).width();
    // The name is right-aligned 12 s from the edge but pushed to at least 24 s past the last
    // title, then clipped to the remaining room; nothing is drawn when no room remains. A trailing
    // " *" marks a dirty shelf.
    const float nameX = std::max(titlesEnd + 24.0f * s, W - nw - 12.0f * s);
    if (W - 12.0f * s > nameX)
        drawClipped(app, FaceSlot::Ui, nameX, b, W - 12.0f * s - nameX, name,
                    app.shelf.dirty ? theme::gold : theme::dim);
    flushGlyphs(app);
}

namespace {

// Whether a menu item's setting, filter or order is in force now; items that
// are actions are never on.
bool itemOn(const App& app, const std::string& command) {
    // Matches whole command strings exactly. "reverse" and every command not listed return false,
    // so they never show a dot.
    if (command == "set sidebar!") return app.config.showSidebar;
    if (command == "set detail!") return app.config.showDetail;
    if (command == "set bands!") return app.config.bandedRows;
    if (command == "set zen!") return app.config.zen;
    if (command == "filter unread") return app.query.unreadOnly;
    if (command == "filter haspaper") return app.query.withPaper;
    if (command == "sort author") return app.sort == Sort::Author;
    if (command == "sort year") return app.sort == Sort::Year;
    if (command == "sort title") return app.sort == Sort::Title;
    if (command == "sort added") return app.sort == Sort::Added;
    return false;
}

}  // namespace

void drawMenuPanel(App& app) {
    if (app.menuOpen < 0 || app.menuOpen >= int(menus().size())) return;
    const Menu& m = menus()[std::size_t(app.menuOpen)];
    const SDL_FRect r = menuPanelRect(app, app.menuOpen);
    const float x = r.x;
    const float y = r.y;
    const float w = r.w;
    const float h = r.h;
    const float s = app.displayScale;

    // The shadow is offset by 2 unscaled pixels at 40 % black, under the panel fill and its four
    // border rules.
    fillRect(app, x + 2.0f, y + 2.0f, w, h, Color{0, 0, 0, 255}, 102.0f / 255.0f);
    fillRect(app, x, y, w, h, frame::panel, 1.0f);
    fillRect(app, x, y, w, s, frame::rule, 1.0f);
    fillRect(app, x, y + h - s, w, s, frame::rule, 1.0f);
    fillRect(app, x, y, s, h, frame::rule, 1.0f);
    fillRect(app, x + w - s, y, s, h, frame::rule, 1.0f);

    const FaceMetrics& ui = uiMetrics(app);
    // Rows are walked with the same heights and 5 s start as rowAt, so menuHot's index lands on
    // the row drawn here. A separator's rule sits 3 s into its band and is inset 8 s on each side.
    float t = y + 5.0f * s;
    for (std::size_t k = 0; k < m.items.size(); ++k) {
        const MenuItem& item = m.items[k];
        if (item.separator()) {
            fillRect(app, x + 8.0f * s, t + 3.0f * s, w - 16.0f * s, s, frame::rule, 1.0f);
            t += menu::separatorHeight(s);
            continue;
        }
        const float ih = menu::itemHeight(s, ui.lineHeight);
        const float baseline = t + std::round((ih + ui.ascent - ui.descent) / 2.0f);
        // menuHot counts separators too; because separators skip ahead before this line, a hot
        // separator shows nothing.
        const bool hot = int(k) == app.menuHot;
        if (hot) fillRect(app, x + s, t, w - 2.0f * s, ih, theme::oxblood, 56.0f / 255.0f);
        // Settings, filters and orders in force get a gold dot, rounded and vertically centred, 5
        // s from the left.
        if (itemOn(app, item.command)) {
            const float dot = std::round(4.0f * s);
            fillRect(app, x + 5.0f * s, std::round(t + (ih - dot) / 2.0f), dot, dot, theme::gold, 1.0f);
        }
        drawString(app, x + 14.0f * s, baseline, item.label, hot ? theme::vellum : theme::vellumDim, 1.0f);
        if (!item.hint.empty()) {
            const float hw = app.textEngine.shape(FaceSlot::Ui, item.hint).width();
            // The hint is right-aligned 14 s from the edge. Since the panel is at least label +
            // hint + 46 s wide, the label, drawn at 14 s, ends at least 18 s before the hint.
            drawString(app, x + w - 14.0f * s - hw, baseline, item.hint, theme::dim, 1.0f);
        }
        t += ih;
    }
    flushGlyphs(app);
}

}  // namespace zemlo
