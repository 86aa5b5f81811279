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
#include "ui/frame.h"

namespace zemlo {

std::string App::statusCounts() const {
    if (!loading.empty()) return "loading " + loading + "\u2026";
    std::string out = std::to_string(visible.size());
    if (visible.size() != shelf.entries.size()) out += " of " + std::to_string(shelf.entries.size());
    out += shelf.entries.size() == 1 ? " reference" : " references";
    if (!shelf.docs.empty())
        out += "   " + std::to_string(shelf.docs.size()) + " papers, " + humanBytes(shelf.docBytes());
    if (!marks.empty()) {
        out += "   " + std::to_string(marks.size()) + " marked";
        const std::size_t hidden = marksHidden();
        if (hidden > 0) out += ", " + std::to_string(hidden) + " of them hidden";
    }
    if (paperText && paperText->indexing()) out += "   " + paperText->progress();
    return out;
}

std::size_t App::marksHidden() const {
    // With nothing filtered out every mark on the shelf is in view.
    if (marks.empty() || visible.size() == shelf.entries.size()) return 0;
    std::vector<bool> shown(shelf.entries.size(), false);
    for (std::size_t position : visible)
        if (position < shown.size()) shown[position] = true;
    std::size_t hidden = 0;
    for (const std::string& key : marks) {
        const std::size_t position = shelf.indexOf(key);
        if (position < shown.size() && !shown[position]) ++hidden;
    }
    return hidden;
}

bool App::statusShown(uint64_t now) const {
    return !status.empty() && (statusAt >= now || now - statusAt <= 4499);
}

void App::drawStatus() {
    const float s = displayScale;
    const float W = float(pixelW);
    const float top = float(pixelH) - statusH;
    fillRect(0, top, W, statusH, frame::panel, 1.0f);
    fillRect(0, top, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = textEngine.metrics[std::size_t(FaceSlot::Ui)];
    const float b = frame::centredBaseline(top, statusH, ui.ascent, ui.descent);
    const float leftX = std::round(10.0f * s);

    if (cmdOpen) {
        const std::string line = std::string(1, cmdPrompt) + cmdText;
        drawString(leftX, b, line, theme::vellum, 1.0f);
        const std::size_t upTo = 1 + std::min(cmdCaret, cmdText.size());
        const float caretX =
            leftX + textEngine.shape(FaceSlot::Ui, std::string_view(line).substr(0, upTo)).width();
        flushGlyphs();
        fillRect(caretX, b - ui.ascent, std::max(1.0f, 1.5f * s), ui.ascent + ui.descent,
                 theme::ember, 242.0f / 255.0f);
        flushGlyphs();
        return;
    }

    const std::string counts = statusCounts();
    drawString(leftX, b, counts, theme::vellumDim, 1.0f);

    const bool fresh = statusShown(SDL_GetTicks64());
    const char* hint = config.zen ? "zen -- ctrl shift Z to leave"
                       : editing  ? "enter to keep, esc to drop"
                                  : "F1 help   :  commands   ctrl C  copy the key";
    const std::string_view right = fresh ? std::string_view(status) : std::string_view(hint);
    const float rw = textEngine.shape(FaceSlot::Ui, right).width();
    // The message never runs into the counts: when the line is too short
    // it is cut with an ellipsis, and the hint is left out.
    const float from = leftX + textEngine.shape(FaceSlot::Ui, counts).width() + 24.0f * s;
    const float end = W - 10.0f * s;
    if (end - rw >= from)
        drawString(end - rw, b, right, fresh ? theme::gold : theme::dim, 1.0f);
    else if (fresh && end - from > 0)
        drawClipped(FaceSlot::Ui, from, b, end - from, right, theme::gold);
    flushGlyphs();
}

}  // namespace zemlo
