// The reference list: two text lines per visible reference (title and year,
// then authors, venue and the paper mark), the cursor row, marked and banded
// rows, the unread square, the scroll bar, and the column header that names
// the order. Only the rows that intersect the pane are visited, so a frame
// costs the same on a shelf of ten entries or of a hundred thousand; shaped
// text comes from the text engine's line cache.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/app.h"
#include "bib/latex.h"
#include "ui/frame.h"
#include "ui/passage.h"

namespace zemlo {

namespace {

const FaceMetrics& face(const App& app, FaceSlot slot) {
    return app.textEngine.metrics[std::size_t(slot)];
}

bool isMarked(const App& app, const std::string& key) {
    return std::find(app.marks.begin(), app.marks.end(), key) != app.marks.end();
}

// The little page outline of an entry with papers, with the count beside it
// when there is more than one.
void drawPaperMark(App& app, float x, float baseline, std::size_t papers) {
    const float s = app.displayScale;
    const float w = std::max(5.0f, 7.0f * s);
    const float h = 1.32f * w;
    const float t = std::max(1.0f, s);
    const float top = baseline - 0.82f * face(app, FaceSlot::Body).ascent;
    const float stroke = 242.0f / 255.0f;
    app.fillRect(x, top, w, t, theme::gold, stroke);
    app.fillRect(x, top + h - t, w, t, theme::gold, stroke);
    app.fillRect(x, top, t, h, theme::gold, stroke);
    app.fillRect(x + w - t, top, t, h, theme::gold, stroke);
    app.fillRect(x + 0.22f * w, top + 0.62f * h, 0.56f * w, t, theme::gold, 204.0f / 255.0f);
    if (papers > 1) {
        const std::string count = std::to_string(papers);
        app.drawGlyphs(FaceSlot::Body, app.textEngine.shape(FaceSlot::Body, count), x + w + 5.0f * s,
                       baseline, theme::gold, 0.9f, -1e9f, 1e9f);
    }
}

}  // namespace

void App::drawList() {
    const float s = displayScale;
    const float x = frame::sidebarWidth(float(pixelW), config, s);
    const float w = listW();
    const float top = menuH + searchH + headerH;
    const float bottom = float(pixelH) - statusH;
    fillRect(x, top, w, bottom - top, frame::background, 1.0f);

    if (visible.empty()) {
        const std::string opening = "loading " + loading + "\u2026";
        const char* message = !loading.empty()        ? opening.c_str()
                              : shelf.entries.empty() ? "an empty shelf -- drop a PDF or a .bib on the window"
                                                      : "nothing matches";
        const float mw = textEngine.shape(FaceSlot::Ui, message).width();
        const float b = top + 0.42f * (bottom - top);
        drawString(x + (w - mw) / 2.0f, b, message, theme::dim, 1.0f);
        if (shelf.entries.empty() && loading.empty()) {
            const char* hint = "F1 for what everything does";
            const float hw = textEngine.shape(FaceSlot::Ui, hint).width();
            drawString(x + (w - hw) / 2.0f, b + 1.8f * face(*this, FaceSlot::Ui).lineHeight, hint,
                       frame::rule, 1.0f);
        }
        flushGlyphs();
        return;
    }

    const int fit = frame::rowsFit(float(pixelH), {menuH, statusH, searchH, headerH, rowH});
    const FaceMetrics& title = face(*this, FaceSlot::Title);
    const FaceMetrics& body = face(*this, FaceSlot::Body);
    const float textX = x + 12.0f * s;
    const float mainW = w - 82.0f * s;
    const float rightX = x + w - 58.0f * s;
    const float barW = std::max(2.0f, 3.0f * s);

    const std::size_t first = std::size_t(std::max(0.0f, scroll));
    const std::size_t end = std::min(visible.size(), first + std::size_t(fit) + 1);
    for (std::size_t i = first; i < end; ++i) {
        const float rowTop = top + (float(i) - scroll) * rowH;
        if (rowTop + rowH < top || rowTop > bottom) continue;
        const Entry& e = shelf.entries[visible[i]];

        const bool marked = !marks.empty() && isMarked(*this, e.key);
        if (marked) fillRect(x, rowTop, w, rowH, theme::oxblood, 45.0f / 255.0f);
        else if (config.bandedRows && i % 2 == 1) fillRect(x, rowTop, w, rowH, frame::bandFill, 1.0f);
        if (i == cursor) {
            fillRect(x, rowTop, w, rowH, theme::oxblood, marked ? 0.16f : 0.13f);
            fillRect(x, rowTop, barW, rowH, theme::oxblood, 1.0f);
        }

        const float line1 = rowTop + config.rowPad * uiScale + title.ascent;
        // The second line starts below the title's whole line, descenders
        // and all, with a pixel to spare: a title larger than the body (or a
        // face whose descent passes its line height) would otherwise reach
        // into the authors' capitals.
        const float titleDrop =
            std::max(title.lineHeight, title.ascent + title.descent + std::max(1.0f, s));
        const float line2 = rowTop + config.rowPad * uiScale + titleDrop + body.ascent;
        drawClipped(FaceSlot::Title, textX, line1, mainW, bib::display(e.get("title")),
                    e.read ? theme::vellumDim : theme::vellum);

        const std::string year = e.year();
        // A long year ("1999/2000--2003") ends before the unread square.
        if (!year.empty())
            drawClipped(FaceSlot::Body, rightX, line1, x + w - 14.0f * s - rightX, year,
                        theme::vellumDim);

        // A search inside the papers shows the passage in place of authors and venue.
        const bool passage = drawPassage(*this, visible[i], textX, line2, mainW);
        float venueX = textX;
        const std::string authors = passage ? std::string() : bib::display(e.authorsShort());
        if (!authors.empty()) {
            const float used =
                drawClipped(FaceSlot::Body, textX, line2, 0.55f * mainW, authors, theme::vellumDim);
            venueX = textX + used + 12.0f * s;
        }
        if (!passage && textX + mainW - 40.0f * s > venueX) {
            const std::string venue = bib::display(e.venue());
            if (!venue.empty())
                drawClipped(FaceSlot::Body, venueX, line2, textX + mainW - venueX, venue, theme::dim);
        }

        if (!e.docs.empty()) drawPaperMark(*this, rightX, line2, e.docs.size());
        if (!e.read)
            fillRect(x + w - 11.0f * s, rowTop + rowH / 2.0f - 2.0f * s, 4.0f * s, 4.0f * s,
                     theme::ember, 204.0f / 255.0f);
    }
    flushGlyphs();

    const std::size_t count = visible.size();
    if (count > std::size_t(fit)) {
        const float listH = bottom - top;
        const float thumbH = std::max(24.0f * s, float(fit) / float(count) * listH);
        const float thumbY = top + (listH - thumbH) * scroll / float(count - std::size_t(fit));
        fillRect(x + w - 4.0f * s, thumbY, 3.0f * s, thumbH, frame::rule, 1.0f);
    }
}

void App::drawListHeader() {
    const float s = displayScale;
    const float x = frame::sidebarWidth(float(pixelW), config, s);
    const float w = listW();
    const float top = menuH + searchH;
    fillRect(x, top, w, headerH, frame::background, 1.0f);
    fillRect(x, top + headerH - s, w, s, frame::rule, 1.0f);

    const FaceMetrics& ui = face(*this, FaceSlot::Ui);
    const float b = frame::centredBaseline(top, headerH, ui.ascent, ui.descent);
    const char* arrow = reverse ? "  v" : "  ^";
    const bool byAuthor = sort == Sort::Author;
    const bool byYear = sort == Sort::Year;
    const float textX = x + 12.0f * s;
    const float rightX = x + w - 58.0f * s;
    drawString(textX, b, std::string("author  /  title") + (byAuthor ? arrow : ""),
               byAuthor ? theme::gold : theme::dim, 1.0f);
    drawString(rightX, b, std::string("year") + (byYear ? arrow : ""),
               byYear ? theme::gold : theme::dim, 1.0f);

    const char* label = nullptr;
    if (sort == Sort::Title) label = "by title";
    else if (sort == Sort::Venue) label = "by venue";
    else if (!byAuthor && !byYear) label = reverse ? "newest first" : "oldest first";
    if (label) {
        const float lw = textEngine.shape(FaceSlot::Ui, label).width();
        drawString(rightX - 24.0f * s - lw, b, label, theme::gold, 1.0f);
    }
    flushGlyphs();
}

void App::moveCursor(int delta) {
    if (visible.empty()) return;
    const int64_t last = int64_t(visible.size()) - 1;
    const int64_t target = std::clamp(int64_t(std::min<std::size_t>(cursor, INT64_MAX)) + delta,
                                      int64_t(0), last);
    cursor = std::size_t(target);
    clampScroll();
}

}  // namespace zemlo
