// What a search inside the papers adds to the screen: a row's passage line
// in the reference list and the matching pages in the detail pane.
#pragma once

#include <cstddef>

namespace zemlo {

class App;

// Draws the best passage of the entry at shelf position `pos`, matched
// words in the accent colour, and its page, on the row's second line;
// false (nothing drawn) when the entry has no match in a paper search.
bool drawPassage(App& app, std::size_t pos, float x, float baseline, float width);

// Below y in the detail pane: the pages that match in a paper search, and
// the entry's papers that have no text in the index, with the reason.
// Returns the new y (y itself when there is nothing to say).
float drawPaperTextLines(App& app, std::size_t pos, float x, float y, float width, float bottom);

}  // namespace zemlo
