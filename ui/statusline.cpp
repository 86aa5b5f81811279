// The status line: the counts on the left and a message or a hint on the
// right, or the command line with its caret, in the interface face, centred
// in its strip by the frame's baseline rule.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/papertext.h"
#include "base/files.h"
#include "base/text.h"
#include "ui/frame.h"
#include "ui/statusline.h"

namespace zemlo {

// While a shelf loads, only its name is shown. The "of" total appears only when the query hides
// something. For example, 3 of 10 shown reads "3 of 10 references". Singular or plural follows the
// shelf's total, not the shown count.
std::string statusCounts(const App& app) {
    if (!app.loading.empty()) return "loading " + app.loading + "\u2026";
    std::string out = std::to_string(app.visible.size());
    if (app.visible.size() != app.shelf.entries.size()) out += " of " + std::to_string(app.shelf.entries.size());
    out += app.shelf.entries.size() == 1 ? " reference" : " references";
    if (!app.shelf.docs.empty())
        out += "   " + counted(app.shelf.docs.size(), "paper", "papers") + ", " + humanBytes(app.shelf.docBytes());
    if (!app.marks.empty()) {
        out += "   " + std::to_string(app.marks.size()) + " marked";
        const std::size_t hidden = marksHidden(app);
        if (hidden > 0) out += ", " + std::to_string(hidden) + " of them hidden";
    }
    if (app.paperText && app.paperText->indexing()) out += "   " + app.paperText->progress();
    if (app.paperText && PaperText::isPaperSearch(app.search) && app.paperText->searching())
        out += "   searching the papers\u2026";
    return out;
}

// Builds a shown-flag per shelf position, then counts marks whose position is in range but not
// flagged. A visible position or a mark position at or beyond the entry count is ignored.
std::size_t marksHidden(const App& app) {
    // With nothing filtered out every mark on the shelf is in view.
    if (app.marks.empty() || app.visible.size() == app.shelf.entries.size()) return 0;
    std::vector<bool> shown(app.shelf.entries.size(), false);
    for (std::size_t position : app.visible)
        if (position < shown.size()) shown[position] = true;
    std::size_t hidden = 0;
    for (const std::string& key : app.marks) {
        const std::size_t position = app.shelf.indexOf(key);
        if (position < shown.size() && !shown[position]) ++hidden;
    }
    return hidden;
}

bool statusShown(const App& app, uint64_t now) {
    // A stamp later than now counts as shown, which keeps the unsigned subtraction from wrapping.
    // Otherwise the message lasts 4499 ms. With statusAt 1000, it still shows at 5499 and is gone
    // at 5500.
    return !app.status.empty() && (app.statusAt >= now || now - app.statusAt <= 4499);
}

void drawStatus(App& app) {
    const float s = app.displayScale;
    const float W = float(app.pixelW);
    const float top = float(app.pixelH) - app.statusH;
    fillRect(app, 0, top, W, app.statusH, frame::panel, 1.0f);
    fillRect(app, 0, top, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = app.textEngine.metrics[std::size_t(FaceSlot::Ui)];
    const float b = frame::centredBaseline(top, app.statusH, ui.ascent, ui.descent);
    const float leftX = std::round(10.0f * s);

    // In the command line the prompt character leads the text. The caret's offset is therefore one
    // byte more than cmdCaret, which is clamped to the text's length. For example, ':' with "open"
    // and caret 2 measures ":op". The first flush draws the line's glyphs before the caret bar is
    // filled over it.
    if (app.cmdOpen) {
        const std::string line = std::string(1, app.cmdPrompt) + app.cmdText;
        drawString(app, leftX, b, line, theme::vellum, 1.0f);
        const std::size_t upTo = 1 + std::min(app.cmdCaret, app.cmdText.size());
        const float caretX =
            leftX + app.textEngine.shape(FaceSlot::Ui, std::string_view(line).substr(0, upTo)).width();
        flushGlyphs(app);
        fillRect(app, caretX, b - ui.ascent, std::max(1.0f, 1.5f * s), ui.ascent + ui.descent,
                 theme::ember, 242.0f / 255.0f);
        flushGlyphs(app);
        return;
    }

    const std::string counts = statusCounts(app);
    drawString(app, leftX, b, counts, theme::vellumDim, 1.0f);

    const bool fresh = statusShown(app, SDL_GetTicks64());
    // Zen mode's hint wins over the editing hint, which wins over the general one.
    const char* hint = app.config.zen ? "zen -- ctrl shift Z to leave"
                       : app.editing  ? "enter to keep, esc to drop"
                                  : "F1 help   :  commands   ctrl C  copy the key";
    const std::string_view right = fresh ? std::string_view(app.status) : std::string_view(hint);
    const float rw = app.textEngine.shape(FaceSlot::Ui, right).width();
    // The message never runs into the counts: when the line is too short
    // it is cut with an ellipsis, and the hint is left out.
    const float from = leftX + app.textEngine.shape(FaceSlot::Ui, counts).width() + 24.0f * s;
    const float end = W - 10.0f * s;
    // For example, with W 800 and s 1, end is 790. If the counts reach 300, from is 324. A
    // 500-wide message would start at 290, so a fresh one is clipped to 466 and a hint is not
    // drawn.
    if (end - rw >= from)
        drawString(app, end - rw, b, right, fresh ? theme::gold : theme::dim, 1.0f);
    else if (fresh && end - from > 0)
        drawClipped(app, FaceSlot::Ui, from, b, end - from, right, theme::gold);
    flushGlyphs(app);
}

}  // namespace zemlo
