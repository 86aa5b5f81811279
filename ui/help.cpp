// The help overlay: a box centred in the window listing the main keys, over
// a veil that dims everything drawn before it. The box is sized from the
// widest key text and the widest description; on a window too short for it
// the box starts just under the menu bar and runs past the bottom edge.
#include <algorithm>

#include "app/app.h"
#include "ui/frame.h"
#include "ui/menus.h"

namespace zemlo {

void App::drawHelp() {
    const float s = displayScale;
    const float W = float(pixelW);
    const float H = float(pixelH);
    const FaceMetrics& ui = textEngine.metrics[std::size_t(FaceSlot::Ui)];

    const float pad = 26.0f * s;
    const float p = ui.lineHeight + 5.0f * s;
    float kw = 0;
    float dw = 0;
    for (const HelpRow& row : kHelpRows) {
        kw = std::max(kw, textEngine.shape(FaceSlot::Ui, row.keys).width());
        dw = std::max(dw, textEngine.shape(FaceSlot::Ui, row.description).width());
    }
    const float bw = kw + dw + 3.0f * pad;
    const float bh = float(kHelpRows.size()) * p + 2.4f * pad;
    const float bx = (W - bw) / 2.0f;
    const float by = std::max((H - bh) / 2.0f, menuH + 6.0f);

    fillRect(0, 0, W, H, frame::background, 188.0f / 255.0f);
    fillRect(bx, by, bw, bh, frame::panel, 1.0f);
    const float border = 204.0f / 255.0f;
    fillRect(bx, by, bw, s, theme::oxblood, border);
    fillRect(bx, by + bh - s, bw, s, theme::oxblood, border);
    fillRect(bx, by, s, bh, theme::oxblood, border);
    fillRect(bx + bw - s, by, s, bh, theme::oxblood, border);

    const float titleBase = by + 0.9f * pad + ui.ascent;
    drawString(bx + pad, titleBase, kHelpTitle, theme::gold, 1.0f);
    float baseline = titleBase + 1.5f * p;
    for (const HelpRow& row : kHelpRows) {
        drawString(bx + pad, baseline, row.keys, theme::ember, 1.0f);
        drawString(bx + 2.0f * pad + kw, baseline, row.description, theme::vellumDim, 1.0f);
        baseline += p;
    }
    flushGlyphs();
}

}  // namespace zemlo
