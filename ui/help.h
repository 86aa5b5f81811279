// The rows of the help overlay, drawn by ui/help.cpp.
#pragma once

#include <array>
#include <string_view>
#include "app/app.h"

namespace zemlo {

// One row of the help overlay: the keys, then what they do.
struct HelpRow {
    std::string_view keys;
    std::string_view description;
};

inline constexpr std::array<HelpRow, 21> kHelpRows = {{
    {"just type", "find -- author, title, year, tag, key"},
    {"/ then words", "find inside the papers -- \"a phrase\", prefix*"},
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
    {"F10 / alt", "the menus -- arrows, enter, esc"},
    {":", "the command line -- :help lists it"},
}};

inline constexpr std::string_view kHelpTitle = "zemlo cite -- what everything does";
inline constexpr std::string_view kHelpCommandsTitle = "the : commands -- F1 shows the keys";

// The help box over the window: the keys, or the ":" commands.
void drawHelp(App& app);

}  // namespace zemlo
