// The help overlay: a box centred in the window over a veil that dims
// everything drawn before it. It lists either the main keys or every ":"
// command with its argument, the latter taken from the command table so it
// never drifts from what the command line accepts. Commands that do not fit
// the window's height go on in further columns; the box is sized from the
// widest texts, and on a window too small for it the box starts just under
// the menu bar and runs past the edges.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "ui/frame.h"
#include "ui/help.h"

namespace zemlo {

namespace {

struct Row {
    std::string name;         // keys, or ":" and the command's names
    std::string_view arg;     // the command's argument; empty for keys
    std::string_view about;
};

std::vector<Row> helpRows(bool commands) {
    std::vector<Row> rows;
    if (commands) {
        for (const CommandHelp& c : commandHelp()) rows.push_back({":" + c.words, c.arg, c.about});
    } else {
        for (const HelpRow& r : kHelpRows) rows.push_back({std::string(r.keys), {}, r.description});
    }
    return rows;
}

}  // namespace

void drawHelp(App& app) {
    const float s = app.displayScale;
    const float W = float(app.pixelW);
    const float H = float(app.pixelH);
    const FaceMetrics& ui = app.textEngine.metrics[std::size_t(FaceSlot::Ui)];
    const std::vector<Row> rows = helpRows(app.helpCommands);
    const std::string_view title = app.helpCommands ? kHelpCommandsTitle : kHelpTitle;

    const float pad = 26.0f * s;
    const float p = ui.lineHeight + 5.0f * s;
    const float gap = 8.0f * s;
    float nw = 0, aw = 0, dw = 0;
    for (const Row& row : rows) {
        nw = std::max(nw, app.textEngine.shape(FaceSlot::Ui, row.name).width());
        if (!row.arg.empty()) aw = std::max(aw, app.textEngine.shape(FaceSlot::Ui, row.arg).width());
        dw = std::max(dw, app.textEngine.shape(FaceSlot::Ui, row.about).width());
    }
    const float argX = nw + gap;
    // The keys page keeps its one gap of `pad`; a command's argument is
    // closer to what follows.
    const float aboutX = aw > 0 ? argX + aw + 2.0f * gap : nw + pad;
    const float columnW = aboutX + dw;

    // The commands take as many rows in a column as the window's height
    // holds (at least one); the keys stay in one column.
    const float top = app.menuH + 6.0f;
    const std::size_t fit = app.helpCommands ? std::size_t(std::max(1.0f, (H - top - 2.4f * pad) / p))
                                         : std::max<std::size_t>(rows.size(), 1);
    const std::size_t columns = (rows.size() + fit - 1) / std::max<std::size_t>(fit, 1);
    const std::size_t perColumn = (rows.size() + columns - 1) / std::max<std::size_t>(columns, 1);

    const float bw = std::max(float(columns) * columnW + float(columns + 1) * pad,
                              app.textEngine.shape(FaceSlot::Ui, title).width() + 2.0f * pad);
    const float bh = float(perColumn) * p + 2.4f * pad;
    const float bx = (W - bw) / 2.0f;
    const float by = std::max((H - bh) / 2.0f, top);

    fillRect(app, 0, 0, W, H, frame::background, 188.0f / 255.0f);
    fillRect(app, bx, by, bw, bh, frame::panel, 1.0f);
    const float border = 204.0f / 255.0f;
    fillRect(app, bx, by, bw, s, theme::oxblood, border);
    fillRect(app, bx, by + bh - s, bw, s, theme::oxblood, border);
    fillRect(app, bx, by, s, bh, theme::oxblood, border);
    fillRect(app, bx + bw - s, by, s, bh, theme::oxblood, border);

    const float titleBase = by + 0.9f * pad + ui.ascent;
    drawString(app, bx + pad, titleBase, title, theme::gold, 1.0f);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const float x = bx + pad + float(i / perColumn) * (columnW + pad);
        const float baseline = titleBase + 1.5f * p + float(i % perColumn) * p;
        drawString(app, x, baseline, row.name, theme::ember, 1.0f);
        if (!row.arg.empty()) drawString(app, x + argX, baseline, row.arg, theme::vellum, 1.0f);
        drawString(app, x + aboutX, baseline, row.about, theme::vellumDim, 1.0f);
    }
    flushGlyphs(app);
}

}  // namespace zemlo
