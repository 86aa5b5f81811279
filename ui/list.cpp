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
#include <string_view>
#include <vector>

#include "app/app.h"
#include "bib/latex.h"
#include "ui/frame.h"
#include "ui/passage.h"
#include "ui/list.h"

namespace zemlo {

namespace {

// The slot's numeric value is the index into the engine's metrics array.
const FaceMetrics& face(const App& app, FaceSlot slot) {
    return app.textEngine.metrics[std::size_t(slot)];
}

// Linear search over every mark, run once per visited row.
bool isMarked(const App& app, const std::string& key) {
    return std::find(app.marks.begin(), app.marks.end(), key) != app.marks.end();
}

// The little page outline of an entry with papers, with the count beside it
// when there is more than one.
void drawPaperMark(App& app, float x, float baseline, std::size_t papers) {
    // The outline is four bars t thick, with w at least 5 px and h at 1.32 w. For example, s = 1
    // gives w 7, h 9.24 and t 1, and the top rises 0.82 of the body ascent above the baseline.
    const float s = app.displayScale;
    const float w = std::max(5.0f, 7.0f * s);
    const float h = 1.32f * w;
    const float t = std::max(1.0f, s);
    const float top = baseline - 0.82f * face(app, FaceSlot::Body).ascent;
    const float stroke = 242.0f / 255.0f;
    fillRect(app, x, top, w, t, theme::gold, stroke);
    fillRect(app, x, top + h - t, w, t, theme::gold, stroke);
    fillRect(app, x, top, t, h, theme::gold, stroke);
    fillRect(app, x + w - t, top, t, h, theme::gold, stroke);
    // The inner stroke sits 62 % down and spans the middle 56 % (0.22 + 0.56 + 0.22 = 1).
    fillRect(app, x + 0.22f * w, top + 0.62f * h, 0.56f * w, t, theme::gold, 204.0f / 255.0f);
    // The count appears only for two or more papers, 5 s right of the outline. The ±1e9 bounds
    // leave it effectively unclipped.
    if (papers > 1) {
        const std::string count = std::to_string(papers);
        drawGlyphs(app, FaceSlot::Body, app.textEngine.shape(FaceSlot::Body, count), x + w + 5.0f * s,
                   baseline, theme::gold, 0.9f, -1e9f, 1e9f);
    }
}

// The keys of a comma-separated list, blanks around them dropped.
std::vector<std::string> keyList(std::string_view text) {
    // The loop runs while i <= size, so the piece after the last comma is visited too; empty
    // pieces are dropped. For example, "a, b ,,c," gives a, b and c, and empty text gives an empty
    // list. When no comma remains, end becomes size and i becomes size + 1, which ends the loop.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t end = text.find(',', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view k = text.substr(i, end - i);
        while (!k.empty() && (k.front() == ' ' || k.front() == '\n' || k.front() == '\t')) k.remove_prefix(1);
        while (!k.empty() && (k.back() == ' ' || k.back() == '\n' || k.back() == '\t')) k.remove_suffix(1);
        if (!k.empty()) out.emplace_back(k);
        i = end + 1;
    }
    return out;
}

}  // namespace

// The set form is built only when the displayed title is empty and the entry has an entryset
// field. Members missing from the shelf are skipped, and authors join with "; ". The entry's own
// year is kept if present; otherwise the first found member with a non-empty year supplies it. For
// example, "a,b" with a missing gives "set: a, b" and only b's authors.
RowText rowText(const Shelf& shelf, const Entry& e) {
    RowText t{bib::display(e.title()), bib::display(e.authorsShort()), e.year()};
    if (!t.title.empty() || !e.has("entryset")) return t;
    const std::vector<std::string> members = keyList(bib::display(e.get("entryset")));
    t.title = "set:";
    // The first key follows "set:" after a space, and later keys follow ", ".
    for (std::size_t i = 0; i < members.size(); ++i) t.title += (i ? ", " : " ") + members[i];
    for (const std::string& key : members) {
        const Entry* m = shelf.find(key);
        if (!m) continue;
        const std::string authors = bib::display(m->authorsShort());
        if (!authors.empty()) t.authors += (t.authors.empty() ? "" : "; ") + authors;
        if (t.year.empty()) t.year = m->year();
    }
    return t;
}

// Only the display indices from the floor of the fractional scroll through one past the fitting
// row count are visited, so the work per frame depends on the pane height and not on the shelf
// size. The pane runs from below the menu, search and header strips to above the status strip, and
// its background is filled first so that every row draws over it.
void drawList(App& app) {
    const float s = app.displayScale;
    const float x = frame::sidebarWidth(float(app.pixelW), app.config, s);
    const float w = listW(app);
    const float top = app.menuH + app.searchH + app.headerH;
    const float bottom = float(app.pixelH) - app.statusH;
    fillRect(app, x, top, w, bottom - top, frame::background, 1.0f);

    if (app.visible.empty()) {
        // The loading message is built before the choice because `message` keeps a pointer into
        // it, and the string must outlive every use of that pointer in this block.
        const std::string opening = "loading " + app.loading + "\u2026";
        // One message is chosen, in this order: loading beats an empty shelf, and an empty shelf
        // beats a filter that matches nothing. The message is centred across the pane at 42 % of
        // its height.
        const char* message = !app.loading.empty()        ? opening.c_str()
                              : app.shelf.entries.empty() ? "an empty shelf -- drop a PDF or a .bib on the window"
                                                      : "nothing matches";
        const float mw = app.textEngine.shape(FaceSlot::Ui, message).width();
        const float b = top + 0.42f * (bottom - top);
        drawString(app, x + (w - mw) / 2.0f, b, message, theme::dim, 1.0f);
        // The hint appears only for a shelf that is empty and not loading, 1.8 interface line
        // heights below the message.
        if (app.shelf.entries.empty() && app.loading.empty()) {
            const char* hint = "F1 for what everything does";
            const float hw = app.textEngine.shape(FaceSlot::Ui, hint).width();
            drawString(app, x + (w - hw) / 2.0f, b + 1.8f * face(app, FaceSlot::Ui).lineHeight, hint,
                       frame::rule, 1.0f);
        }
        // This early return still calls flushGlyphs, as the full drawing path does after its rows.
        flushGlyphs(app);
        return;
    }

    const int fit = frame::rowsFit(float(app.pixelH), {app.menuH, app.statusH, app.searchH, app.headerH, app.rowH});
    const FaceMetrics& title = face(app, FaceSlot::Title);
    const FaceMetrics& body = face(app, FaceSlot::Body);
    // Column layout, for example at s = 1 and w = 600: text starts at x + 12, the main column is
    // 518 wide and ends at x + 530, and the right column (year and paper mark) starts at x + 542.
    const float textX = x + 12.0f * s;
    const float mainW = w - 82.0f * s;
    const float rightX = x + w - 58.0f * s;
    const float barW = std::max(2.0f, 3.0f * s);

    // scroll is a fractional row offset, and its floor, never below 0, is the first row. One extra
    // row past `fit` is visited so a partly shown last row is drawn. For example, scroll 3.5 and
    // fit 10 visit rows 3 to 13, and row 3 starts half a row above the pane's top.
    const std::size_t first = std::size_t(std::max(0.0f, app.scroll));
    const std::size_t end = std::min(app.visible.size(), first + std::size_t(fit) + 1);
    for (std::size_t i = first; i < end; ++i) {
        const float rowTop = top + (float(i) - app.scroll) * app.rowH;
        if (rowTop + app.rowH < top || rowTop > bottom) continue;
        // visible maps display order to shelf positions: i is a display index, and visible[i]
        // indexes shelf.entries.
        const Entry& e = app.shelf.entries[app.visible[i]];

        // A marked row's tint replaces banding, and banding falls on odd display indices. Because
        // of the empty check, the linear search in isMarked is skipped entirely when nothing is
        // marked.
        const bool marked = !app.marks.empty() && isMarked(app, e.key);
        if (marked) fillRect(app, x, rowTop, w, app.rowH, theme::oxblood, 45.0f / 255.0f);
        else if (app.config.bandedRows && i % 2 == 1) fillRect(app, x, rowTop, w, app.rowH, frame::bandFill, 1.0f);
        // The cursor tint goes over the mark or band, a little stronger on a marked row, and a
        // solid bar at least 2 px wide runs down the left edge.
        if (i == app.cursor) {
            fillRect(app, x, rowTop, w, app.rowH, theme::oxblood, marked ? 0.16f : 0.13f);
            fillRect(app, x, rowTop, barW, app.rowH, theme::oxblood, 1.0f);
        }

        // The padding scales with uiScale while the column offsets scale with displayScale. The
        // first baseline sits one title ascent below the padding.
        const float line1 = rowTop + app.config.rowPad * app.uiScale + title.ascent;
        // The second line starts below the title's whole line, descenders
        // and all, with a pixel to spare: a title larger than the body (or a
        // face whose descent passes its line height) would otherwise reach
        // into the authors' capitals.
        const float titleDrop =
            std::max(title.lineHeight, title.ascent + title.descent + std::max(1.0f, s));
        const float line2 = rowTop + app.config.rowPad * app.uiScale + titleDrop + body.ascent;
        // rowText is rebuilt for each visited row on every frame, which bounds its cost by the
        // rows in view.
        const RowText row = rowText(app.shelf, e);
        drawClipped(app, FaceSlot::Title, textX, line1, mainW, row.title, e.read ? theme::vellumDim : theme::vellum);

        const std::string& year = row.year;
        // A long year ("1999/2000--2003") ends before the unread square.
        if (!year.empty())
            drawClipped(app, FaceSlot::Body, rightX, line1, x + w - 14.0f * s - rightX, year,
                        theme::vellumDim);

        // A search inside the papers shows the passage in place of authors and venue.
        const bool passage = drawPassage(app, app.visible[i], textX, line2, mainW);
        float venueX = textX;
        const std::string authors = passage ? std::string() : row.authors;
        // The authors get at most 55 % of the main column. drawClipped returns the width it
        // actually used, so the venue starts 12 s after the real end of the authors rather than at
        // a fixed column.
        if (!authors.empty()) {
            const float used =
                drawClipped(app, FaceSlot::Body, textX, line2, 0.55f * mainW, authors, theme::vellumDim);
            venueX = textX + used + 12.0f * s;
        }
        // The venue is drawn only when more than 40 s of the main column is left after venueX.
        if (!passage && textX + mainW - 40.0f * s > venueX) {
            const std::string venue = bib::display(e.venue());
            if (!venue.empty())
                drawClipped(app, FaceSlot::Body, venueX, line2, textX + mainW - venueX, venue, theme::dim);
        }

        if (!e.docs.empty()) drawPaperMark(app, rightX, line2, e.docs.size());
        // The unread square is 4 s across, 11 s in from the right edge, and vertically centred in
        // the row.
        if (!e.read)
            fillRect(app, x + w - 11.0f * s, rowTop + app.rowH / 2.0f - 2.0f * s, 4.0f * s, 4.0f * s,
                     theme::ember, 204.0f / 255.0f);
    }
    flushGlyphs(app);

    const std::size_t count = app.visible.size();
    // The scroll bar appears only when rows overflow the pane, which also keeps count - fit above
    // zero for the division. For example, count 100, fit 20 and a 400 px list give thumbH 80
    // (never under 24 s), and scroll 40 puts the thumb at top + 320·40/80 = top + 160.
    if (count > std::size_t(fit)) {
        const float listH = bottom - top;
        const float thumbH = std::max(24.0f * s, float(fit) / float(count) * listH);
        const float thumbY = top + (listH - thumbH) * app.scroll / float(count - std::size_t(fit));
        fillRect(app, x + w - 4.0f * s, thumbY, 3.0f * s, thumbH, frame::rule, 1.0f);
    }
}

// The header occupies the strip between the search bar and the list, with a rule s thick along its
// bottom. The column that matches the current sort turns gold and gains "^", or "v" when reversed.
void drawListHeader(App& app) {
    const float s = app.displayScale;
    const float x = frame::sidebarWidth(float(app.pixelW), app.config, s);
    const float w = listW(app);
    const float top = app.menuH + app.searchH;
    fillRect(app, x, top, w, app.headerH, frame::background, 1.0f);
    fillRect(app, x, top + app.headerH - s, w, s, frame::rule, 1.0f);

    const FaceMetrics& ui = face(app, FaceSlot::Ui);
    const float b = frame::centredBaseline(top, app.headerH, ui.ascent, ui.descent);
    const char* arrow = app.reverse ? "  v" : "  ^";
    const bool byAuthor = app.sort == Sort::Author;
    const bool byYear = app.sort == Sort::Year;
    const float textX = x + 12.0f * s;
    const float rightX = x + w - 58.0f * s;
    drawString(app, textX, b, std::string("author  /  title") + (byAuthor ? arrow : ""),
               byAuthor ? theme::gold : theme::dim, 1.0f);
    drawString(app, rightX, b, std::string("year") + (byYear ? arrow : ""),
               byYear ? theme::gold : theme::dim, 1.0f);

    // Title and venue sorts, and any sort other than author, year, title or venue, are named by a
    // gold label that ends 24 s before the year column.
    const char* label = nullptr;
    if (app.sort == Sort::Title) label = "by title";
    else if (app.sort == Sort::Venue) label = "by venue";
    else if (!byAuthor && !byYear) label = app.reverse ? "newest first" : "oldest first";
    if (label) {
        const float lw = app.textEngine.shape(FaceSlot::Ui, label).width();
        drawString(app, rightX - 24.0f * s - lw, b, label, theme::gold, 1.0f);
    }
    flushGlyphs(app);
}

// The arithmetic runs in int64_t so a negative delta can pass below zero before clamping. The
// cursor is capped at INT64_MAX before conversion. For example, cursor 2 with delta -5 gives 0,
// and cursor 8 with delta +5 on ten rows gives 9; a cursor beyond a shrunken list is pulled to the
// last row. clampScroll runs after the cursor holds its new value.
void moveCursor(App& app, int delta) {
    if (app.visible.empty()) return;
    const int64_t last = int64_t(app.visible.size()) - 1;
    const int64_t target = std::clamp(int64_t(std::min<std::size_t>(app.cursor, INT64_MAX)) + delta,
                                      int64_t(0), last);
    app.cursor = std::size_t(target);
    app.clampScroll();
}

}  // namespace zemlo
