// The layers drawn over the panes: the menu bar's five menus, the rows of the
// help overlay, and the start-up mark's timing and drifting runes. The table
// data and the geometry live here as plain functions of numbers, so that the
// drawing (ui/menus.cpp, ui/help.cpp, ui/splash.cpp) and input handling hit
// and draw the same rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.h"
#include "ui/theme.h"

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

// One row of the help overlay: the keys, then what they do.
struct HelpRow {
    std::string_view keys;
    std::string_view description;
};

inline constexpr std::array<HelpRow, 19> kHelpRows = {{
    {"just type", "find -- author, title, year, tag, key"},
    {"up / down", "move through the results"},
    {"enter", "open the paper attached to this one"},
    {"ctrl C / ctrl shift C", "copy the key / copy \\cite{key}"},
    {"space", "mark, for acting on several at once"},
    {"ctrl D", "attach a file to this entry"},
    {"drop a PDF on the window", "read it and make an entry"},
    {"drop a .bib on the window", "import it, merging on DOI"},
    {"F2 / shift F2", "edit a field / edit your notes"},
    {"ctrl R", "mark read or unread"},
    {"ctrl T", "add a tag"},
    {"ctrl shift O", "open the doi in a browser"},
    {"del", "delete the marked entries"},
    {"ctrl I / ctrl E", "import / export a .bib"},
    {"ctrl P", "print the current list as a bibliography"},
    {"ctrl Z / ctrl Y", "undo / redo"},
    {"esc", "clear the filters, then the search"},
    {"ctrl shift Z", "zen mode, and the way back out"},
    {":", "the command line -- :help lists it"},
}};

inline constexpr std::string_view kHelpTitle = "zemlo cite -- what everything does";
inline constexpr std::string_view kHelpCommandsTitle = "the : commands -- F1 shows the keys";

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

namespace splash {

inline constexpr std::string_view kMark = "\xC6\xB6";  // the letter z with stroke
inline constexpr std::string_view kName = "zemlo cite";
inline constexpr std::string_view kMotto = "a shelf of papers, and the papers are on it";

// The splash's strength at `now` (all in milliseconds): 1 for the first two
// thirds of its time, then falling linearly to 0 at `end`; 0 from `end` on.
float strength(uint64_t start, uint64_t end, uint64_t now);

// Where one rune is drawn, t seconds into the splash.
struct RunePose {
    float x = 0;
    float y = 0;
    float angle = 0;  // radians
    float alpha = 0;  // fade f and the thinning near the text applied
};

// The field the runes drift over: output size W x H, display scale s, the
// motto's width (which sizes the quiet ellipse round the name and motto),
// and the runes' fade f.
struct RuneField {
    float W = 0;
    float H = 0;
    float s = 1;
    float mottoWidth = 0;
    float fade = 1;
};

RunePose runePose(const RuneParticle& p, float t, const RuneField& field);

// About one glyph in seven is dark: a fixed choice per glyph.
Color runeColor(uint32_t glyphId);

}  // namespace splash

}  // namespace zemlo
