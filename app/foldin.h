// Conflicted copies of the open shelf: the files a file-sync tool
// (Syncthing, Nextcloud, Dropbox and the like) leaves beside a shelf that
// two machines changed at once, and folding them into the open shelf.
#pragma once

#include <string>
#include <vector>

namespace zemlo {

class App;

// The conflicted copies beside the shelf at `shelfPath`, sorted by name:
// "name.sync-conflict-*.zeshelf", "name (conflicted copy ...).zeshelf",
// "name (Case Conflict).zeshelf" and the like, any file named as the shelf
// with a conflict mark between its stem and the extension.
std::vector<std::string> conflictedCopies(const std::string& shelfPath);
// "2 conflicted copies beside it (:foldin merges them)", or nothing.
std::string conflictedCopiesNote(const std::string& shelfPath);

// :foldin -- merges every conflicted copy into the open shelf (their union,
// conflicting values kept in the notes and tagged "conflict") as one edit
// step, then moves each copy into the folder "merged" beside the shelf.
void foldIn(App& app);

}  // namespace zemlo
