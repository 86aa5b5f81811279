// The passage comes from the index with its matched words between the
// bytes 2 and 3; it is drawn piece by piece, each piece clipped to what is
// left of the line, so a long passage ends in an ellipsis like any text.
#include "ui/passage.h"

#include <string>
#include <string_view>

#include "app/app.h"
#include "app/papertext.h"

namespace zemlo {

namespace {

const fulltext::PaperMatch* matchOf(App& app, std::size_t pos) {
    if (!app.paperText || !PaperText::isPaperSearch(app.search)) return nullptr;
    return app.paperText->match(pos);
}

}  // namespace

bool drawPassage(App& app, std::size_t pos, float x, float baseline, float width) {
    const fulltext::PaperMatch* m = matchOf(app, pos);
    if (!m) return false;
    const float s = app.displayScale;
    const std::string page = "p. " + std::to_string(m->bestPage);
    const float pageW = app.textEngine.shape(FaceSlot::Body, page).width();
    app.drawString(x, baseline, page, theme::dim, 1.0f);
    float at = x + pageW + 10.0f * s;
    const float end = x + width;
    std::string_view rest = m->passage;
    bool matched = false;
    while (!rest.empty() && at < end - 4.0f * s) {
        const std::size_t cut = rest.find(matched ? '\x03' : '\x02');
        const std::string_view piece = rest.substr(0, cut);
        if (!piece.empty())
            at += app.drawClipped(FaceSlot::Body, at, baseline, end - at, piece, matched ? theme::gold : theme::vellumDim);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
        matched = !matched;
    }
    return true;
}

float drawMatchingPages(App& app, std::size_t pos, float x, float y, float width, float bottom) {
    const fulltext::PaperMatch* m = matchOf(app, pos);
    if (!m || m->pages.empty()) return y;
    const float s = app.displayScale;
    const FaceMetrics& body = app.textEngine.metrics[std::size_t(FaceSlot::Body)];
    if (y + body.lineHeight + 8.0f * s > bottom) return y;
    y += 4.0f * s;
    std::string list = m->pages.size() == 1 ? "matching page " : "matching pages ";
    for (std::size_t i = 0; i < m->pages.size(); ++i) list += (i ? ", " : "") + std::to_string(m->pages[i]);
    for (const std::string& line : app.wrapText(FaceSlot::Body, list, width)) {
        if (y + body.lineHeight > bottom) break;
        app.drawClipped(FaceSlot::Body, x, y + body.ascent, width, line, theme::gold);
        y += body.lineHeight;
    }
    return y + 4.0f * s;
}

}  // namespace zemlo
