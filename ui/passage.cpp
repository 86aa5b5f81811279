// The passage comes from the index with its matched words between the
// bytes 2 and 3; it is drawn piece by piece, each piece clipped to what is
// left of the line, so a long passage ends in an ellipsis like any text.
#include "ui/passage.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/papertext.h"
#include "ui/theme.h"
#include "ui/frame.h"

namespace zemlo {

namespace {

// Returns null when there is no paper index or the search is not a paper search; otherwise it
// returns the index's match for that shelf position, which may itself be null.
const fulltext::PaperMatch* matchOf(App& app, std::size_t pos) {
    if (!app.paperText || !PaperText::isPaperSearch(app.search)) return nullptr;
    return app.paperText->match(pos);
}

}  // namespace

// The passage starts 10 s after a dim "p. N" label. The loop looks for 2 outside a match and 3
// inside one, draws the text before the marker dim or gold, skips the marker byte, and flips
// state. It stops when fewer than 4 s remain. For example, "a \x02b\x03 c" draws "a " dim, "b"
// gold and " c" dim.
bool drawPassage(App& app, std::size_t pos, float x, float baseline, float width) {
    const fulltext::PaperMatch* m = matchOf(app, pos);
    if (!m) return false;
    const float s = app.displayScale;
    const std::string page = "p. " + std::to_string(m->bestPage);
    const float pageW = app.textEngine.shape(FaceSlot::Body, page).width();
    drawString(app, x, baseline, page, theme::dim, 1.0f);
    float at = x + pageW + 10.0f * s;
    const float end = x + width;
    std::string_view rest = m->passage;
    bool matched = false;
    while (!rest.empty() && at < end - 4.0f * s) {
        const std::size_t cut = rest.find(matched ? '\x03' : '\x02');
        const std::string_view piece = rest.substr(0, cut);
        if (!piece.empty())
            at += drawClipped(app, FaceSlot::Body, at, baseline, end - at, piece, matched ? theme::gold : theme::vellumDim);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
        matched = !matched;
    }
    return true;
}

// Lines are collected first, so an entry with nothing to report returns y untouched. Otherwise
// each line is wrapped to the width, with 4 s padding above and below. A line that would cross
// bottom ends the drawing early, and that y is returned without the bottom padding.
float drawPaperTextLines(App& app, std::size_t pos, float x, float y, float width, float bottom) {
    if (!app.paperText || pos >= app.shelf.entries.size()) return y;
    std::vector<std::pair<std::string, Color>> lines;
    if (const fulltext::PaperMatch* m = matchOf(app, pos); m && !m->pages.empty()) {
        std::string list = m->pages.size() == 1 ? "matching page " : "matching pages ";
        for (std::size_t i = 0; i < m->pages.size(); ++i) list += (i ? ", " : "") + std::to_string(m->pages[i]);
        lines.emplace_back(std::move(list), theme::gold);
    }
    // Each of the entry's papers that the index reports as not indexed adds one dim line giving
    // its reason.
    for (const std::string& name : app.shelf.entries[pos].docs)
        if (const std::string* reason = app.paperText->notIndexed(name))
            lines.emplace_back(name + ": not indexed: " + *reason, theme::dim);
    if (lines.empty()) return y;
    const float s = app.displayScale;
    const FaceMetrics& body = app.textEngine.metrics[std::size_t(FaceSlot::Body)];
    y += 4.0f * s;
    for (const auto& [text, color] : lines)
        for (const std::string& line : wrapText(app, FaceSlot::Body, text, width)) {
            if (y + body.lineHeight > bottom) return y;
            drawClipped(app, FaceSlot::Body, x, y + body.ascent, width, line, color);
            y += body.lineHeight;
        }
    return y + 4.0f * s;
}

}  // namespace zemlo
