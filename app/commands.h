// The ":" command language as the help shows it: one row per command, its
// other names joined to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zemlo {

struct CommandHelp {
    std::string words;       // "q, quit"
    std::string_view arg;    // "[path]"; empty for none
    std::string_view about;  // one line
};

// Every command of the table, in the order they are recognised.
std::vector<CommandHelp> commandHelp();

}  // namespace zemlo
