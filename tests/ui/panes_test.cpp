// The chrome around the list: the sidebar's active rows, the search bar's
// caret, hint and chips, the status line's counts, message and command
// line, drawn by a software renderer into memory and checked by pixels;
// and one --shot picture of the program read back with Pillow.
#include <cmath>
#include <string>
#include <vector>
#include <sstream>

#include <gtest/gtest.h>

#include "ui/panes_fixture.h"
#include "ui/frame.h"
#include "ui/sidebar.h"
#include "ui/searchbar.h"
#include "ui/statusline.h"

using namespace zemlo;
using namespace panes_test;

namespace {

// ---- Sidebar --------------------------------------------------------------

TEST(SidebarRows, ActiveRowFollowsTheQuery) {
    // Each case sets only the query and reads sideRowActive for the same six rows, so the order of
    // the pointer list below must match the order of each case's active vector. The heading row,
    // with its count of 0, stays inactive in every case.
    App app;
    const SideRow everything{SideRow::EverythingRow, "everything", 9};
    const SideRow unread{SideRow::UnreadRow, "unread", 3};
    const SideRow noPaper{SideRow::NoPaperRow, "no paper", 2};
    const SideRow coll{SideRow::CollectionRow, "thesis", 2};
    const SideRow tag{SideRow::TagRow, "ocean", 2};
    const SideRow heading{SideRow::HeadingRow, "tags", 0};
    struct Case {
        const char* what;
        Query query;
        std::vector<bool> active;  // everything, unread, no paper, collection, tag, heading
    };
    // The query also carries the text "deep", so this case shows that neither search text nor the
    // has-a-paper flag moves the highlight off "everything".
    Query withPaper;
    withPaper.withPaper = true;
    withPaper.text = "deep";
    Query unreadQ;
    unreadQ.unreadOnly = true;
    Query noPaperQ;
    noPaperQ.withoutPaper = true;
    Query collQ;
    collQ.collection = "thesis";
    Query tagQ;
    tagQ.tags = {"river", "ocean"};
    Query otherTag;
    otherTag.tags = {"river"};
    // A tag row is active when its label is one of the query's tags ("ocean" in {"river",
    // "ocean"}) and inactive when it is not ({"river"} alone).
    const Case cases[] = {
        {"empty query", Query{}, {true, false, false, false, false, false}},
        {"has a paper and text", withPaper, {true, false, false, false, false, false}},
        {"unread", unreadQ, {false, true, false, false, false, false}},
        {"no paper", noPaperQ, {false, false, true, false, false, false}},
        {"collection", collQ, {false, false, false, true, false, false}},
        {"tags", tagQ, {false, false, false, false, true, false}},
        {"another tag", otherTag, {false, false, false, false, false, false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        app.query = k.query;
        std::vector<bool> got;
        for (const SideRow* r : {&everything, &unread, &noPaper, &coll, &tag, &heading})
            got.push_back(sideRowActive(app, *r));
        EXPECT_EQ(got, k.active);
    }
}

// Three entries, two of them tagged, give six sidebar rows; only the query's tag "river" is set,
// so row 5 is the only active one.
TEST_F(Panes, SidebarHighlightsTheActiveRowAndTagLabelsInGold) {
    addEntries(3);
    app.shelf.entries[0].tags = {"ocean"};
    app.shelf.entries[1].tags = {"river"};
    app.query.tags = {"river"};
    show();
    ASSERT_EQ(app.sideRows.size(), 6u);  // everything, unread, no paper, "tags", ocean, river
    const float top = app.menuH + app.searchH;
    // Rows step by the Ui line height plus 9, rounded, and begin 8 px below the search bar. For
    // example, a line height of 17 gives r = 26, and row 5 starts at top + 138.
    const float r = std::round(9 + m(FaceSlot::Ui).lineHeight);
    const float u = listX();
    auto rowY = [&](int i) { return top + 8 + float(i) * r; };
    // The active row's fill is expected to be oxblood laid over the panel at 51/255.
    const Color tint = over(frame::panel, theme::oxblood, 51);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const bool active = i == 5;
        // Column 1 is the row's left bar, which is oxblood only on the active row. Column u - 6
        // lies inside the row, just short of the pane's right edge, and shows the row's fill.
        EXPECT_EQ(pixel(1, int(rowY(i)) + 2), active ? theme::oxblood : frame::panel);
        const Color fill = pixel(int(u) - 6, int(rowY(i)) + 2);
        if (active) EXPECT_TRUE(near(fill, tint)) << hex(fill);
        else EXPECT_EQ(fill, frame::panel);
    }
    // This offset puts the ink's middle at the row's middle: the baseline sits at rowY + (ascent +
    // r - descent)/2, so (ascent - descent)/2 above it is rowY + r/2. With ascent 14, descent 4
    // and r 26, that gives round(18) = 18.
    const float b4 = rowY(4) + std::round((m(FaceSlot::Ui).ascent + r - m(FaceSlot::Ui).descent) / 2);
    const float b5 = b4 + r;
    // The 8-pixel strip above the baseline holds the label's ink: gold on the active tag row and
    // cool on the inactive one.
    EXPECT_EQ(hue(14, 60, b5 - 8, b5, tint), Hue::Gold);
    EXPECT_EQ(hue(14, 60, b4 - 8, b4, frame::panel), Hue::Cool);
    expectText(FaceSlot::Ui, 14, b5, "river", tint, 60);
    // Counts end 12 px before the pane's edge.
    EXPECT_NEAR(inkSpan(u - 40, u - 2, b4 - 8, b4, frame::panel).last + 1, u - 12, 2);
}

TEST_F(Panes, ShortSidebarShowsOnlyWholeRows) {
    addEntries(1);
    for (int i = 0; i < 20; ++i) app.shelf.entries[0].tags.push_back("t" + std::to_string(i + 10));
    // resize resets the text engine along with the renderer, so the fonts are loaded again. Twenty
    // tags give more rows than 300 px can hold.
    resizeAndReload(1000, 300);
    app.refilter();
    const float top = app.menuH + app.searchH;
    const float bottom = paneBottom();
    const float r = std::round(9 + m(FaceSlot::Ui).lineHeight);
    // This is how many rows fit whole between the first row's top and the status line. For
    // example, (276 - 60 - 8) / 26 = 8.
    const int whole = int((bottom - top - 8) / r);
    // Both bounds are needed. Above 4, index whole - 1 is a tag row, so its label can be made the
    // active tag. Below the row count, a cut-off row exists at index whole.
    ASSERT_GT(whole, 4);
    ASSERT_LT(whole, int(app.sideRows.size()));
    // The last whole row shows its highlight; the cut-off one is not drawn.
    for (int k : {whole - 1, whole}) {
        SCOPED_TRACE(k);
        // Setting the row's label as the only query tag makes that row the active one.
        app.query.tags = {app.sideRows[std::size_t(k)].label};
        render(app);
        const float y = top + 8 + float(k) * r;
        bool bar = false;
        // The scan stops at the pane's bottom, so the cut-off row is searched only where it would
        // have been drawn.
        for (int yy = int(y) + 1; yy < int(std::min(y + r, bottom)); ++yy)
            bar = bar || pixel(1, yy) == theme::oxblood;
        EXPECT_EQ(bar, k < whole);
    }
}

// ---- Search bar -----------------------------------------------------------

TEST(SearchChips, OrderFromTheRightEdge) {
    // Every filter is set at once, both paper flags included. The chips come out in a fixed order:
    // paper, unread, tags in query order, then the collection. Each kind has its own colour.
    App app;
    app.query.withoutPaper = true;
    app.query.withPaper = true;
    app.query.unreadOnly = true;
    app.query.tags = {"ocean", "river"};
    app.query.collection = "thesis";
    std::vector<std::string> labels;
    std::vector<Color> colors;
    for (const FilterChip& c : filterChips(app)) {
        labels.push_back(c.label);
        colors.push_back(c.color);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"no paper", "has a paper", "unread", "ocean", "river",
                                                "thesis"}));
    EXPECT_EQ(colors, (std::vector<Color>{theme::ember, theme::gold, theme::ember, theme::gold,
                                          theme::gold, theme::oxblood}));
    // A default App has no filters, so it has no chips.
    EXPECT_TRUE(filterChips(App()).empty());
}

TEST_F(Panes, SearchCaretAndHint) {
    const FaceMetrics& ui = m(FaceSlot::Ui);
    const float b = frame::centredBaseline(app.menuH, app.searchH, ui.ascent, ui.descent);
    // The text starts 12 px in, after the search mark's shaped width and a 10 px gap.
    const float textX = 12 + width(FaceSlot::Ui, "\xC6\xB6") + 10;
    const Color caret = over(frame::panel, theme::ember, 242);
    // The caret is sampled 3 px above the baseline and allowed a one-pixel horizontal miss either
    // way.
    auto caretAt = [&](float x) {
        for (int dx = -1; dx <= 1; ++dx)
            if (near(pixel(int(x) + dx, int(b) - 3), caret, 4)) return true;
        return false;
    };
    app.refilter();

    // Focus and no text: the caret at the text x, no hint.
    app.searchFocus = true;
    render(app);
    EXPECT_TRUE(caretAt(textX));
    // The scan starts 4 px right of the caret, so the caret itself does not count as hint ink.
    EXPECT_EQ(inkSpan(textX + 4, 900, b - 9, b, frame::panel).first, -1);

    app.search = "deep sea";
    // "deep sea" has 8 bytes. A caret at 99 is expected at the end, as the min with 8 shows; a
    // caret at 4 sits after "deep".
    for (std::size_t at : {std::size_t(0), std::size_t(4), std::size_t(99)}) {
        SCOPED_TRACE(at);
        app.searchCaret = at;
        render(app);
        EXPECT_TRUE(caretAt(textX + width(FaceSlot::Ui, app.search.substr(0, std::min<std::size_t>(at, 8)))));
    }

    // Without focus: the hint in dim, no caret.
    app.search.clear();
    app.searchFocus = false;
    render(app);
    expectText(FaceSlot::Ui, textX, b, "type to find -- author, title, year, tag", frame::panel, 800);
    EXPECT_EQ(hue(textX, 800, b - 9, b, frame::panel), Hue::Cool);
    EXPECT_FALSE(caretAt(textX));
    // The search mark left of the text is also expected in the cool hue.
    EXPECT_EQ(hue(10, textX - 4, b - 10, b + 2, frame::panel), Hue::Cool);  // the mark in dim
}

TEST_F(Panes, SearchChipsSitAtTheRightEdge) {
    app.query.tags = {"ocean", "river"};
    app.query.unreadOnly = true;
    app.refilter();
    render(app);
    const float W = 1000;
    // The chip's top row is taken 5 px below the top of the search bar.
    const float y = app.menuH + 5;
    float edge = W - 12;
    const char* labels[] = {"unread", "ocean", "river"};
    const Color colors[] = {theme::ember, theme::gold, theme::gold};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(labels[i]);
        // The first chip's right side is at W - 12, and each later chip ends 6 px left of the one
        // before. For example, a label 50 px wide gives chipW 64, and the first edge is 988 - 70 =
        // 918.
        const float chipW = 14 + width(FaceSlot::Ui, labels[i]);
        edge -= 6 + chipW;
        const Color fill = over(frame::panel, colors[i], 51);
        EXPECT_TRUE(near(pixel(int(edge) + 3, int(y) + 3), fill)) << hex(pixel(int(edge) + 3, int(y) + 3));
        // On the chip's top row the outline is the chip colour at 153/255 over the fill.
        EXPECT_TRUE(near(pixel(int(edge) + 3, int(y)), over(fill, colors[i], 153)));  // the outline
        EXPECT_EQ(pixel(int(edge) - 3, int(y) + 3), frame::panel);  // the gap before it
        const float b = frame::centredBaseline(app.menuH, app.searchH, m(FaceSlot::Ui).ascent,
                                               m(FaceSlot::Ui).descent);
        // The label is expected 7 px inside the chip. A room of chipW - 8 keeps the scan off the
        // next chip.
        expectText(FaceSlot::Ui, edge + 7, b, labels[i], fill, chipW - 8);
    }
}

// ---- Status line ----------------------------------------------------------

TEST(StatusLine, CountsFollowTheShelf) {
    // The cases show when "of" appears: only when fewer entries are shown than held. "reference"
    // is singular only for exactly 1. A paper size of 1536 bytes reads "2 KB", and 1048576 + 0
    // bytes read "1.0 MB" over 2 papers; the empty paper still counts.
    struct Case {
        int entries, shown, marked;
        std::vector<std::size_t> papers;
        std::string expect;
    };
    const Case cases[] = {
        {1, 1, 0, {}, "1 reference"},
        {1, 0, 0, {}, "0 of 1 reference"},
        {10, 3, 0, {}, "3 of 10 references"},
        {0, 0, 0, {}, "0 references"},
        {1, 1, 0, {1536}, "1 reference   1 paper, 2 KB"},
        {4, 4, 2, {1048576, 0}, "4 references   2 papers, 1.0 MB   2 marked"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expect);
        App app;
        app.shelf.entries.resize(std::size_t(k.entries));
        for (int i = 0; i < k.shown; ++i) app.visible.push_back(std::size_t(i));
        // Each paper's content is n bytes of 'x', so its size is n.
        for (std::size_t n : k.papers) app.shelf.docs.push_back({"p" + std::to_string(n), std::string(n, 'x')});
        for (int i = 0; i < k.marked; ++i) app.marks.push_back("m" + std::to_string(i));
        EXPECT_EQ(statusCounts(app), k.expect);
    }
}

// Marks the search hides are counted, so that an action on the targets
// never reaches entries the user cannot see without warning.
TEST(StatusLine, SaysHowManyMarksTheSearchHides) {
    App app;
    for (const char* key : {"ada", "bob", "cy", "di"}) {
        Entry e;
        e.key = key;
        e.set("title", key);
        app.shelf.entries.push_back(e);
    }
    app.shelf.reindex();
    // With the search "cy", only cy stays visible, so ada and di are the 2 hidden marks. With
    // "bob", all 3 marks are hidden.
    app.marks = {"ada", "cy", "di"};
    app.refilter();
    EXPECT_EQ(statusCounts(app), "4 references   3 marked");
    app.search = "cy";
    app.refilter();
    ASSERT_EQ(app.visible.size(), 1u);
    EXPECT_EQ(marksHidden(app), 2u);
    EXPECT_EQ(statusCounts(app), "1 of 4 references   3 marked, 2 of them hidden");
    app.search = "bob";
    app.refilter();
    EXPECT_EQ(statusCounts(app), "1 of 4 references   3 marked, 3 of them hidden");
    // No refilter is needed because visibility is unchanged. "gone" still counts toward "2
    // marked", but bob is visible, so no hidden count is added.
    app.marks = {"bob", "gone"};  // a key no longer on the shelf hides nothing
    EXPECT_EQ(statusCounts(app), "1 of 4 references   2 marked");
}

TEST(StatusLine, MessageLivesFourAndAHalfSeconds) {
    App app;
    app.status = "saved";
    app.statusAt = 10000;
    // The message was set at 10000, so it lives while now is below 14500. A time before statusAt
    // (9000) still shows it, and an empty status is never shown.
    const std::pair<uint64_t, bool> cases[] = {
        {10000, true}, {14400, true}, {14499, true}, {14500, false}, {14600, false}, {9000, true}};
    for (const auto& [now, shown] : cases) EXPECT_EQ(statusShown(app, now), shown) << now;
    app.status.clear();
    EXPECT_FALSE(statusShown(app, 10000));
}

TEST_F(Panes, StatusShowsMessageOrHintOrTheCommandLine) {
    addEntries(3);
    app.refilter();
    const FaceMetrics& ui = m(FaceSlot::Ui);
    // The status line fills the last statusH pixels of the window.
    const float top = float(app.pixelH) - app.statusH;
    const float b = frame::centredBaseline(top, app.statusH, ui.ascent, ui.descent);
    const float W = 1000;
    // right() finds ink in the right half of the status line, where the message and the hints go.
    auto right = [&] { return inkSpan(500, W, b - 9, b, frame::panel); };

    // report sets the message. It is expected in gold, ending 10 px from the right edge, while the
    // counts stay at x = 10.
    app.report("imported 3 references");
    render(app);
    EXPECT_EQ(hue(500, W, b - 9, b, frame::panel), Hue::Gold);
    EXPECT_NEAR(right().last + 1, W - 10, 2);
    EXPECT_NEAR(right().width(), width(FaceSlot::Ui, "imported 3 references"), 4);
    expectText(FaceSlot::Ui, 10, b, "3 references", frame::panel, 300);

    app.status.clear();
    render(app);
    EXPECT_EQ(hue(500, W, b - 9, b, frame::panel), Hue::Cool);
    EXPECT_NEAR(right().width(), width(FaceSlot::Ui, "F1 help   :  commands   ctrl C  copy the key"), 4);
    app.editing = true;
    render(app);
    EXPECT_NEAR(right().width(), width(FaceSlot::Ui, "enter to keep, esc to drop"), 4);
    app.editing = false;

    // The command line replaces everything else.
    app.report("a message");
    app.cmdOpen = true;
    app.cmdText = "sort year";
    app.cmdCaret = 4;
    render(app);
    expectText(FaceSlot::Ui, 10, b, ":sort year", frame::panel, 300);
    EXPECT_EQ(right().first, -1);
    // A cmdCaret of 4 counts within cmdText, so the caret follows the colon and "sort".
    const float caretX = 10 + width(FaceSlot::Ui, ":sort");
    const Color caret = over(frame::panel, theme::ember, 242);
    bool found = false;
    for (int dx = -1; dx <= 1; ++dx) found = found || near(pixel(int(caretX) + dx, int(b) - 2), caret, 4);
    EXPECT_TRUE(found);
}


// ---- The program's own picture ---------------------------------------------

// A --shot of a shelf filtered and moved through by a --do script, read
// back with Pillow: the cursor bar sits two rows below the column
// header, the unread row of the sidebar is the one highlighted, and the
// pane dividers are where the widths put them.
TEST(PanesShot, ScriptedShotShowsCursorActiveRowAndDividers) {
    testutil::TempDir dir;
    // XDG_DATA_HOME points at the temp dir for both runs. It is restored before the ASSERTs
    // because a failing ASSERT returns from the test.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string old = saved ? saved : "";
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const std::string shelf = dir / "s.zeshelf";
    const std::string png = dir / "panes.png";
    const auto imported = testutil::runZemlo({"--import", std::string(ZEMLO_SOURCE_DIR) + "/examples/sample.bib", shelf});
    // The script filters to unread entries, then moves the cursor to row 2.
    const auto shot = testutil::runZemlo({"--no-splash", "--shot", png, "--size", "1000x640", "--do",
                                          "filter unread;cursor 2", shelf});
    if (saved) setenv("XDG_DATA_HOME", old.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(imported.code, 0) << imported.err;
    ASSERT_EQ(shot.code, 0) << shot.err;

    // rules lists the rows at x = 600 that have the divider colour. runs(x) lists each vertical
    // run of the highlight colour in column x, as (start, length). Column 171 crosses the list's
    // cursor bar, and column 1 crosses the sidebar's left bar.
    const auto py = testutil::run(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from PIL import Image\n"
         "im = Image.open(sys.argv[1]).convert('RGB')\n"
         "w, h = im.size\n"
         "def hx(x, y): return '%02x%02x%02x' % im.getpixel((x, y))\n"
         "rules = [y for y in range(h) if hx(600, y) == '211f26']\n"
         "def runs(x):\n"
         "    out, start = [], None\n"
         "    for y in range(h):\n"
         "        on = hx(x, y) == '9d3436'\n"
         "        if on and start is None: start = y\n"
         "        if not on and start is not None: out.append((start, y - start)); start = None\n"
         "    return out\n"
         "bar, side = runs(171), runs(1)\n"
         "print(rules[1], rules[2], len(bar), bar[0][0], bar[0][1], len(side), side[0][0], side[0][1],\n"
         "      hx(169, rules[1] + 3), hx(170, rules[1] + 3), hx(660, h - 60), hx(661, h - 60))\n",
         png});
    ASSERT_EQ(py.code, 0) << py.err;
    std::istringstream out(py.out);
    int searchRule = 0, headerRule = 0, bars = 0, barTop = 0, barH = 0, sides = 0, sideTop = 0, sideH = 0;
    std::string sideEdge, listLeft, detailEdge, detailFill;
    out >> searchRule >> headerRule >> bars >> barTop >> barH >> sides >> sideTop >> sideH >> sideEdge >>
        listLeft >> detailEdge >> detailFill;
    ASSERT_FALSE(out.fail()) << py.out;

    EXPECT_EQ(bars, 1);
    // The row step is taken to equal the bar's height, so cursor 2 starts two bars below the
    // header's rule.
    EXPECT_NEAR(barTop, headerRule + 1 + 2 * barH, 1);  // the third row: cursor 2
    EXPECT_EQ(sides, 1);
    // The sidebar rows begin 8 px below the search rule, and unread is the second row.
    EXPECT_NEAR(sideTop, searchRule + 1 + 8 + sideH, 1);  // the second row: unread
    // Columns 169 and 170 fall on either side of the sidebar's edge. At h - 60, columns 660 and
    // 661 fall on either side of the detail pane's edge: 1000 - 340 = 660.
    EXPECT_EQ(sideEdge, "211f26");                          // sidebar 170 wide
    EXPECT_EQ(listLeft, "0c0b0e");
    EXPECT_EQ(detailEdge, "211f26");  // detail pane 340 wide
    EXPECT_EQ(detailFill, "121116");
}

}  // namespace
