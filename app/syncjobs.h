// The jobs that let git carry shelves: the merge driver, the text git diffs
// and the setup of a repository for both.
#pragma once

#include <string>
#include <vector>

namespace zemlo {

// --merge <base> <ours> <theirs>: merges what theirs changed since base into
// ours and writes the result over ours (git's %O %A %B). Exit 0 when it
// merged clean, 1 when conflicts remain or a shelf cannot be read.
int jobMerge(const std::vector<std::string>& operands);
// --show <shelf>: the shelf text, then every paper with its size and
// SHA-256 (what git diffs in place of the zip archive).
int jobShow(const std::vector<std::string>& operands);
// --git-setup: writes the lines of .gitattributes and the repository's git
// settings that make git merge and diff shelves with this program.
int jobGitSetup(const std::vector<std::string>& operands);

}  // namespace zemlo
