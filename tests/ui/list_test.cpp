// The reference list and its column header, drawn by a software renderer
// into memory and checked by pixels where the layout rules put them: row
// tints, bands, the cursor bar, fractional scrolling, the scroll bar, paper
// outlines, clipped titles and venues, the order's labels; and moveCursor.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/panes_fixture.h"
#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/list.h"

using namespace zemlo;
using namespace panes_test;

namespace {

// ---- The reference list ---------------------------------------------------

TEST_F(Panes, MoveCursorStaysInTheListAndScrollsItIntoView) {
    addEntries(40);
    app.refilter();
    const int rows = fit();
    ASSERT_LT(rows, 40);
    struct Case {
        std::size_t from;
        int delta;
        std::size_t to;
    };
    const Case cases[] = {{2, -5, 0}, {39, 5, 39}, {0, 1, 1}, {10, -3, 7}, {40, -1, 39}, {5, 100, 39}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << " by " << k.delta);
        app.cursor = k.from;
        app.scroll = 0;
        moveCursor(app, k.delta);
        EXPECT_EQ(app.cursor, k.to);
        EXPECT_LE(app.scroll, float(k.to));
        EXPECT_GT(app.scroll + float(rows), float(k.to));  // the cursor row is in view
    }
    // Moving up past the top of the window brings the cursor row to the top.
    app.cursor = 30;
    app.scroll = 25;
    moveCursor(app, -10);
    EXPECT_EQ(app.scroll, 20);

    app.shelf.entries.clear();
    app.shelf.reindex();
    app.refilter();
    app.cursor = 3;
    moveCursor(app, -1);
    EXPECT_EQ(app.cursor, 3u);  // an empty list leaves everything alone
}

TEST_F(Panes, RowBackgroundsShowMarksBandsAndTheCursor) {
    addEntries(6);
    app.marks = {"k03", "k04"};
    app.refilter();
    app.cursor = 4;
    render(app);
    const Color bg = frame::background;
    const Color ox = theme::oxblood;
    const int x = int(listX()) + 100;  // left of any text, above the title's ink
    auto rowY = [&](int i) { return int(listTop() + float(i) * app.rowH) + 2; };
    EXPECT_EQ(pixel(x, rowY(0)), bg);
    EXPECT_EQ(pixel(x, rowY(1)), frame::bandFill);
    EXPECT_EQ(pixel(x, rowY(2)), bg);
    EXPECT_TRUE(near(pixel(x, rowY(3)), over(bg, ox, 45))) << hex(pixel(x, rowY(3)));  // the mark wins
    EXPECT_TRUE(near(pixel(x, rowY(4)), over(over(bg, ox, 45), ox, 40))) << hex(pixel(x, rowY(4)));
    EXPECT_EQ(pixel(int(listX()) + 1, rowY(4)), ox);  // the cursor bar
    EXPECT_TRUE(near(pixel(int(listX()) + 1, rowY(3)), over(bg, ox, 45)));  // no bar

    // A banded row under the cursor: the band, the weaker tint and the bar.
    app.marks.clear();
    app.cursor = 5;
    render(app);
    EXPECT_TRUE(near(pixel(x, rowY(5)), over(frame::bandFill, ox, 33))) << hex(pixel(x, rowY(5)));
    EXPECT_EQ(pixel(int(listX()) + 1, rowY(5)), ox);
    EXPECT_EQ(pixel(int(listX()) + 1, rowY(4)), bg);

    app.config.bandedRows = false;
    render(app);
    EXPECT_EQ(pixel(x, rowY(1)), bg);
}

TEST_F(Panes, BandsAndFractionalScrollFollowListPositions) {
    addEntries(30);
    app.refilter();
    app.cursor = 2;
    app.scroll = 2.5f;
    render(app);
    const int x = int(listX()) + 100;
    const float top = listTop();
    // Row 2 shows its lower half under the header, row 3 (banded) below it.
    EXPECT_EQ(pixel(int(listX()) + 1, int(top) + 2), theme::oxblood);
    EXPECT_EQ(pixel(x, int(top + 0.5f * app.rowH) + 2), frame::bandFill);
    EXPECT_EQ(pixel(int(listX()) + 1, int(top) - 2), frame::background);  // the header covers the rest
    EXPECT_EQ(pixel(int(listX()) + 1, int(top) - 1), frame::rule);

    app.cursor = 20;
    for (float scroll : {0.0f, 1.0f}) {
        app.scroll = scroll;
        render(app);
        EXPECT_EQ(pixel(x, int(top) + 2), scroll == 0 ? frame::background : frame::bandFill);
    }
}

TEST_F(Panes, ScrollBarThumbTracksTheScroll) {
    addEntries(60);
    app.refilter();
    const int rows = fit();
    const float top = listTop();
    const float bottom = paneBottom();
    const float listH = bottom - top;
    const float thumbH = std::max(24.0f, float(rows) / 60.0f * listH);
    const int col = int(listX() + listW(app)) - 3;
    auto thumb = [&] {
        Span s;
        for (int y = int(top); y < int(bottom); ++y)
            if (pixel(col, y) == frame::rule) {
                if (s.first < 0) s.first = y;
                s.last = y;
            }
        return s;
    };
    for (float scroll : {0.0f, float(60 - rows) / 2.0f, float(60 - rows)}) {
        SCOPED_TRACE(scroll);
        app.scroll = scroll;
        app.cursor = std::size_t(scroll);
        render(app);
        const float y = top + (listH - thumbH) * scroll / float(60 - rows);
        const Span s = thumb();
        EXPECT_NEAR(s.first, y, 1.5);
        EXPECT_NEAR(s.last + 1, y + thumbH, 1.5);
    }

    app.shelf.entries.resize(3);
    app.shelf.reindex();
    show();
    EXPECT_EQ(thumb().first, -1);  // everything fits: no scroll bar
}

TEST_F(Panes, PaperOutlineCountAndUnreadSquare) {
    app.shelf.entries = {makeEntry("k00", {{"title", "One"}}), makeEntry("k01", {{"title", "Two"}}),
                         makeEntry("k02", {{"title", "None"}})};
    app.shelf.entries[0].docs = {"a.pdf"};
    app.shelf.entries[1].docs = {"b.pdf", "c.pdf"};
    app.shelf.entries[1].read = true;
    app.shelf.entries[2].read = true;
    app.shelf.reindex();
    app.refilter();
    app.cursor = 3;  // no current entry: no tint
    render(app);

    const float x = listX();
    const float w = listW(app);
    const float rightX = x + w - 58;
    const float ow = 7;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float rowTop = listTop() + float(i) * app.rowH;
        const Color ground = i == 1 ? frame::bandFill : frame::background;
        const float line2 = rowTop + app.config.rowPad + titleDrop() + m(FaceSlot::Body).ascent;
        const float outlineTop = line2 - 0.82f * m(FaceSlot::Body).ascent;
        EXPECT_EQ(hue(rightX - 1, rightX + ow + 1, outlineTop - 1, outlineTop + 1.32f * ow + 1, ground),
                  i < 2 ? Hue::Gold : Hue::None);
        // The count only for more than one paper.
        EXPECT_EQ(hue(rightX + ow + 3, x + w - 13, line2 - 8, line2, ground),
                  i == 1 ? Hue::Gold : Hue::None);
        // The unread square only for the unread entry.
        const Color sq = pixel(int(x + w - 9), int(rowTop + app.rowH / 2));
        if (i == 0) EXPECT_TRUE(near(sq, over(ground, theme::ember, 204))) << hex(sq);
        else EXPECT_EQ(sq, ground);
    }
}

TEST_F(Panes, LongTitlesAreClippedAndVenueNeedsRoom) {
    const std::string longTitle(60, 'W');
    app.shelf.entries = {makeEntry("k00", {{"title", (longTitle + " " + longTitle).c_str()},
                                           {"author", "Abernathy-Vandersloot, Maximilian"},
                                           {"journal", "Journal"}})};
    app.shelf.reindex();
    app.refilter();
    app.cursor = 1;
    render(app);
    const float x = listX();
    const float textX = x + 12;
    const float mainW = listW(app) - 82;
    const float rowTop = listTop();
    const float line1 = rowTop + app.config.rowPad + m(FaceSlot::Title).ascent;
    const float line2 = rowTop + app.config.rowPad + titleDrop() + m(FaceSlot::Body).ascent;
    const Span title = inkSpan(textX - 2, x + listW(app) - 58, line1 - 8, line1, frame::background);
    // The ellipsis ends within the column, well before the year column.
    EXPECT_GT(title.last, textX + mainW - 20);
    EXPECT_LE(title.last, textX + mainW + 1);
    // The venue follows the authors 12 px after them.
    expectText(FaceSlot::Body, textX + width(FaceSlot::Body, "Abernathy-Vandersloot") + 12, line2,
               "Journal", frame::background, 200);

    // A narrow list leaves less than 40 px after the authors: no venue.
    resizeAndReload(560, 400);
    app.refilter();
    app.cursor = 1;
    render(app);
    const float narrowMain = listW(app) - 82;
    ASSERT_LT(0.45f * narrowMain - 12, 40);
    const float narrowText = listX() + 12;
    EXPECT_EQ(inkSpan(narrowText + 0.55f * narrowMain + 7, narrowText + narrowMain, line2 - 6, line2,
                      frame::background)
                  .first,
              -1);
}

// A title full of descenders over authors in capitals with accents: a row
// of clear ground lies between the two lines' ink. A year too long for its
// column stops before the unread square.
TEST_F(Panes, TitleDescendersClearTheAuthorsAndLongYearsStayInTheirColumn) {
    app.config.titleSize = 26;  // a title face much larger than the body's
    resizeAndReload(1000, 640);
    app.shelf.entries = {makeEntry("k00", {{"title", "gjpqy gypsy jigsaw"},
                                           {"author", "\\AA{}NGSTR\\\"OM, \\\"{O}JVIND"},
                                           {"year", "1999/2000--2003--2007--2011"}})};
    app.shelf.entries[0].read = true;  // no unread square in the year's band
    app.shelf.reindex();
    app.refilter();
    app.cursor = 1;
    render(app);
    const float x = listX();
    const float textX = x + 12;
    const float rowTop = listTop();
    const float textW = 200;
    // From the title's baseline down: its descenders, then at least one
    // clear row, then the authors' ink.
    const float line1 = rowTop + app.config.rowPad + m(FaceSlot::Title).ascent;
    const auto inkAt = [&](int y) {
        return inkSpan(textX, textX + textW, float(y), float(y + 1), frame::background).first >= 0;
    };
    int y = int(line1);
    ASSERT_TRUE(inkAt(y - 1)) << "no title on its baseline";
    while (y < int(rowTop + app.rowH) && inkAt(y)) ++y;  // the descenders
    const int clear = y;
    while (y < int(rowTop + app.rowH) && !inkAt(y)) ++y;
    EXPECT_GT(clear, int(line1) + 2) << "the title has no descenders here";
    // Touching lines leave no clear row before the row's end.
    EXPECT_LT(y, int(rowTop + app.rowH)) << "no clear row between the title and the authors";

    const float rightEnd = x + listW(app) - 11;  // where the unread square starts
    const Span year = inkSpan(x + listW(app) - 58, x + listW(app), rowTop, rowTop + app.rowH / 2,
                              frame::background);
    ASSERT_GE(year.first, 0);
    EXPECT_LT(year.last, rightEnd - 1);
}

// At the window's minimum size the column header's sort name and order
// label stand apart, and every menu opens above the status line.
TEST_F(Panes, MinimumSizeKeepsTheHeaderApartAndMenusAboveTheStatusLine) {
    const PixelSize least = minimumSize(app);
    ASSERT_GT(least.w, 200);
    ASSERT_LT(least.w, 1000);
    resizeAndReload(least.w, least.h);
    addEntries(3);
    app.sort = Sort::Added;
    app.reverse = true;  // "newest first"
    show();
    const float x = listX();
    const float textX = x + 12;
    const float leftEnd = textX + width(FaceSlot::Ui, "author  /  title");
    const float labelX = x + listW(app) - 58 - 24 - width(FaceSlot::Ui, "newest first");
    ASSERT_GE(labelX - leftEnd, 8);
    const float top = app.menuH + app.searchH;
    EXPECT_EQ(inkSpan(leftEnd + 2, labelX - 2, top, top + app.headerH - 1, frame::background).first, -1);
    expectText(FaceSlot::Ui, labelX, frame::centredBaseline(top, app.headerH, m(FaceSlot::Ui).ascent,
                                                            m(FaceSlot::Ui).descent),
               "newest first", frame::background, width(FaceSlot::Ui, "newest first") + 2);
    for (int i = 0; i < 5; ++i) {
        const SDL_FRect r = menuPanelRect(app, i);
        EXPECT_LE(r.y + r.h, float(app.pixelH) - app.statusH) << i;
    }
}

TEST_F(Panes, ColumnHeaderNamesTheOrder) {
    struct Case {
        Sort sort;
        bool reverse;
        Hue author, year;
        std::string yearText, label;
    };
    const Case cases[] = {
        {Sort::Year, true, Hue::Cool, Hue::Gold, "year  v", ""},
        {Sort::Author, false, Hue::Gold, Hue::Cool, "year", ""},
        {Sort::Added, false, Hue::Cool, Hue::Cool, "year", "oldest first"},
        {Sort::Added, true, Hue::Cool, Hue::Cool, "year", "newest first"},
        {Sort::Title, false, Hue::Cool, Hue::Cool, "year", "by title"},
        {Sort::Venue, true, Hue::Cool, Hue::Cool, "year", "by venue"},
    };
    const float x = listX();
    const float textX = x + 12;
    const float rightX = x + listW(app) - 58;
    const float b = frame::centredBaseline(app.menuH + app.searchH, app.headerH, m(FaceSlot::Ui).ascent,
                                           m(FaceSlot::Ui).descent);
    const float authorEnd = textX + width(FaceSlot::Ui, "author  /  title  ^") + 2;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.sort) << (k.reverse ? " reversed" : ""));
        app.sort = k.sort;
        app.reverse = k.reverse;
        show();
        const Color bg = frame::background;
        EXPECT_EQ(hue(textX - 2, authorEnd, b - 9, b, bg), k.author);
        EXPECT_EQ(hue(rightX - 2, x + listW(app), b - 9, b, bg), k.year);
        expectText(FaceSlot::Ui, rightX, b, k.yearText, bg, x + listW(app) - rightX);
        const Span label = inkSpan(authorEnd + 2, rightX - 2, b - 9, b, bg);
        if (k.label.empty()) {
            EXPECT_EQ(label.first, -1);
        } else {
            EXPECT_EQ(hue(authorEnd + 2, rightX - 2, b - 9, b, bg), Hue::Gold);
            EXPECT_NEAR(label.last + 1, rightX - 24, 3);
            EXPECT_NEAR(label.width(), width(FaceSlot::Ui, k.label), 4);
        }
    }
}

// A biblatex set has no title or authors of its own: its row names its
// members and shows their authors and the first member's year; ordinary
// entries show their own, a set naming a missing key still its keys.
TEST(RowText, SetsShowTheirMembers) {
    Shelf shelf;
    shelf.add(makeEntry("herrmann", {{"author", "Herrmann, Wolfgang A."}, {"title", "Carbenes"}, {"year", "2002"}}));
    shelf.add(makeEntry("aksin", {{"author", "Aksin, Ozge"}, {"title", "Effect"}, {"date", "2006"}}));
    Entry set = makeEntry("set", {{"entryset", "herrmann, aksin,gone"}});
    set.type = "set";
    shelf.add(set);

    const RowText row = rowText(shelf, *shelf.find("set"));
    EXPECT_EQ(row.title, "set: herrmann, aksin, gone");
    EXPECT_EQ(row.authors, "Herrmann; Aksin");
    EXPECT_EQ(row.year, "2002");

    const RowText own = rowText(shelf, *shelf.find("aksin"));
    EXPECT_EQ(own.title, "Effect");
    EXPECT_EQ(own.year, "2006");
    EXPECT_TRUE(rowText(shelf, makeEntry("bare", {})).title.empty());
}

}  // namespace
