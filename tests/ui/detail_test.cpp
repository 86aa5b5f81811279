// The detail pane, drawn by a software renderer into memory: the key, the
// authors, the field rows with no gaps, the six-line limit, the field
// editor's row and caret, tag chips, papers with their sizes, the note and
// its editor, and the bottom margin of a short window. Text is recognised
// by where its ink lies and how wide it is, colours by their hue.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/panes_fixture.h"
#include "ui/frame.h"
#include "ui/detail.h"

using namespace zemlo;
using namespace panes_test;

namespace {

// ---- Detail pane ----------------------------------------------------------

class Detail : public Panes {
protected:
    // Pane geometry at 1000 px: 340 wide, inset 18.
    float paneX() const { return 1000 - 340; }
    float contentX() const { return paneX() + 18; }
    float M() const { return 340 - 36; }
    float valueX() const { return contentX() + 0.28f * M(); }
    float top() const { return app.menuH + app.searchH; }
    float bodyLH() const { return m(FaceSlot::Body).lineHeight; }
    // The running y after the key, a title of `titleLines` lines and
    // `authorLines` author lines: where the field rows start.
    float fieldsY(int titleLines, int authorLines) const {
        return top() + 18 + 1.25f * bodyLH() + 10 + float(titleLines) * m(FaceSlot::Title).lineHeight +
               6 + float(authorLines) * bodyLH() + 10;
    }
    float baseline(float y) const { return y + m(FaceSlot::Body).ascent; }

    void showOne(Entry e) {
        app.shelf.entries = {std::move(e)};
        app.shelf.reindex();
        app.cursor = 0;
        show();
    }
};

TEST_F(Detail, EmptyOrNoCurrentEntry) {
    show();
    const float b = top() + 18 + m(FaceSlot::Ui).ascent;
    expectText(FaceSlot::Ui, contentX(), b, "nothing here", frame::detailFill);
    addEntries(2);
    app.refilter();
    app.cursor = 2;
    render(app);
    expectText(FaceSlot::Ui, contentX(), b, "nothing selected", frame::detailFill);
}

TEST_F(Detail, AuthorsOnePerLineWhenMoreThanTwo) {
    struct Case {
        const char* field;
        const char* names;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"author", "Lind, Mia and Berg, Jon Erik and Holm, Ada", {"Lind, M.", "Berg, J. E.", "Holm, A."}},
        {"author", "Lind, Mia and Berg, Jon Erik", {"Lind and Berg"}},
        {"editor", "Lind, Mia and Berg, Jon Erik and Holm", {"Lind, M.", "Berg, J. E.", "Holm"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.names);
        showOne(makeEntry("lind2001", {{"title", "Ice"}, {k.field, k.names}}));
        const float y0 = fieldsY(1, 0) - 10;  // the first author line
        for (std::size_t i = 0; i < k.lines.size(); ++i)
            expectText(FaceSlot::Body, contentX(), baseline(y0 + float(i) * bodyLH()), k.lines[i],
                       frame::detailFill);
        // The type row follows after a 10 px gap.
        expectText(FaceSlot::Body, contentX(), baseline(fieldsY(1, int(k.lines.size()))), "type",
                   frame::detailFill, 70);
    }
}

TEST_F(Detail, KeyTitleAndFieldRowsBackToBack) {
    showOne(makeEntry("only2001", {{"year", "2001"}, {"doi", "10.1000/xyz"}}));
    const float yKey = top() + 18;
    expectText(FaceSlot::Body, contentX(), baseline(yKey), "only2001", frame::detailFill);
    EXPECT_EQ(hue(contentX(), contentX() + 100, yKey, baseline(yKey), frame::detailFill), Hue::Gold);
    // The accent line under the key, 0.35 M long.
    const int accentY = int(yKey + 1.25f * bodyLH());
    const Span accent = inkSpan(contentX() - 2, contentX() + M(), accentY, accentY + 1, frame::detailFill);
    EXPECT_NEAR(accent.width(), 0.35f * M(), 2);

    // No title, no authors: the rows start right away and leave no gaps.
    const float y = fieldsY(0, 0);
    const char* labels[] = {"type", "year", "doi"};
    const char* values[] = {"article", "2001", "10.1000/xyz"};
    for (int i = 0; i < 3; ++i) {
        const float b = baseline(y + float(i) * bodyLH());
        expectText(FaceSlot::Body, contentX(), b, labels[i], frame::detailFill, 70);
        expectText(FaceSlot::Body, valueX(), b, values[i], frame::detailFill, 200);
        EXPECT_EQ(hue(valueX(), valueX() + 200, b - 8, b, frame::detailFill), i == 2 ? Hue::Ember : Hue::Cool);
    }
    expectNoText(contentX(), contentX() + M(), baseline(y + 3 * bodyLH()), FaceSlot::Body,
                 frame::detailFill);
}

TEST_F(Detail, ARightToLeftTitleKeepsItsDirectionOnEveryLine) {
    // An Arabic title ending in a long run of Latin words. Its later lines
    // hold only Latin, but they are lines of a right-to-left paragraph: the
    // final full stop stands at the left end of the last line, as it would
    // in one long line read right to left.
    const std::string title = "\u0645\u064A\u0643\u0627\u0646\u064A\u0643\u0627 \u0627\u0644\u0643\u0645 "
                              "naïve café and a long tail of plain latin words that fills another line.";
    showOne(makeEntry("rtl", {{"title", title.c_str()}}));
    const std::vector<std::string> lines = wrapText(app, FaceSlot::Title, title, M());
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(lines.back().back(), '.');
    ASSERT_LT(static_cast<unsigned char>(lines.back().front()), 0x80u) << "the last line starts with a Latin word";

    const FaceMetrics& t = m(FaceSlot::Title);
    const float base = top() + 18 + 1.25f * bodyLH() + 10 + float(lines.size() - 1) * t.lineHeight + t.ascent;
    const Span line = inkSpan(contentX() - 2, contentX() + M() + 2, base - t.ascent, base + 1, frame::detailFill);
    ASSERT_GE(line.first, 0);
    // A full stop has no ink above the lower third of the x-height; the
    // letters at the other end do.
    const auto dotOnly = [&](int x0, int x1) {
        return inkSpan(float(x0), float(x1), base - t.ascent, base - 0.4f * t.xHeight, frame::detailFill).first < 0 &&
               inkSpan(float(x0), float(x1), base - 0.4f * t.xHeight, base + 1, frame::detailFill).first >= 0;
    };
    EXPECT_TRUE(dotOnly(line.first, line.first + 2)) << "the full stop opens the line on the left";
    EXPECT_FALSE(dotOnly(line.last - 1, line.last + 1)) << "a letter ends it on the right";
    // The whole line is as wide as the text, the stop only moved.
    EXPECT_NEAR(line.width(), width(FaceSlot::Title, lines.back()), 4);
}

// Every field the entry holds is a row: the common ones in their fixed
// order first (year before date), then the rest as stored (biblatex's
// location, maintitle and annotation); a small paper shows its bytes.
TEST_F(Detail, EveryStoredFieldIsShown) {
    Entry e = makeEntry("t18", {{"location", "Brno"},
                                {"maintitle", "Collected"},
                                {"date", "1998-05-03"},
                                {"annotation", "twice"},
                                {"year", "1998"}});
    e.docs = {"small.pdf"};
    app.shelf.docs = {{"small.pdf", std::string(500, 'x')}};
    showOne(e);
    const float y = fieldsY(0, 0);
    const char* labels[] = {"type", "year", "date", "location", "maintitle", "annotation"};
    const char* values[] = {"article", "1998", "1998-05-03", "Brno", "Collected", "twice"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(labels[i]);
        const float b = baseline(y + float(i) * bodyLH());
        expectText(FaceSlot::Body, contentX(), b, labels[i], frame::detailFill, 70);
        expectText(FaceSlot::Body, valueX(), b, values[i], frame::detailFill, 200);
    }
    // The paper's line, after a gap and a rule: "500 bytes", not "0 KB".
    const float end = contentX() + M();
    const float b = baseline(y + 6 * bodyLH() + 4 + 8);
    const Span size = inkSpan(end - 120, end + 4, b - 6, b, frame::detailFill);
    EXPECT_NEAR(size.width(), width(FaceSlot::Body, "500 bytes"), 4);
}

TEST_F(Detail, LongValuesShowSixLines) {
    std::string value;
    for (int i = 0; i < 10; ++i) value += (i ? " " : "") + std::string(20, 'm');
    const std::string word(20, 'm');
    ASSERT_GT(width(FaceSlot::Body, word + " " + word), 0.72f * M());  // one word a line
    showOne(makeEntry("x", {{"publisher", value.c_str()}}));
    const float y = fieldsY(0, 0) + bodyLH();  // after the type row
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Span s = inkSpan(valueX() - 2, paneX() + 340, baseline(y + float(i) * bodyLH()) - 6,
                               baseline(y + float(i) * bodyLH()), frame::detailFill);
        EXPECT_EQ(s.first >= 0, i < 6);
    }
}

TEST_F(Detail, EditorRowShowsTheEditTextAndCaret) {
    Entry e = makeEntry("x", {{"title", "Ice"}, {"year", "2001"}});
    const Color caret = over(frame::detailFill, theme::ember, 242);
    auto caretAt = [&](float x, float lineTop) {
        for (int dx = -1; dx <= 1; ++dx)
            if (near(pixel(int(x) + dx, int(lineTop) + 4), caret, 4)) return true;
        return false;
    };

    // A field the entry lacks gets a row labelled with its name.
    app.editing = true;
    app.editKey = "x";
    app.editField = "keywords";
    app.editText = "deep sea";
    app.editCaret = 4;
    showOne(e);
    const float row = fieldsY(1, 0) + 2 * bodyLH();  // after type and year
    expectText(FaceSlot::Body, contentX(), baseline(row), "keywords", frame::detailFill, 70);
    expectText(FaceSlot::Body, valueX(), baseline(row), "deep sea", frame::detailFill, 200);
    EXPECT_TRUE(caretAt(valueX() + width(FaceSlot::Body, "deep"), row));

    // A listed field the entry lacks shows in its own row, once.
    app.editField = "doi";
    app.editText = "10.1/x";
    app.editCaret = 6;
    render(app);
    expectText(FaceSlot::Body, contentX(), baseline(row), "doi", frame::detailFill, 70);
    expectText(FaceSlot::Body, valueX(), baseline(row), "10.1/x", frame::detailFill, 200);
    expectNoText(contentX(), contentX() + M(), baseline(row + bodyLH()), FaceSlot::Body,
                 frame::detailFill);

    // A field the entry has but does not list (the title) also gets a row.
    app.editField = "title";
    app.editText = "Ice Age";
    app.editCaret = 7;
    render(app);
    expectText(FaceSlot::Body, contentX(), baseline(row), "title", frame::detailFill, 70);
    expectText(FaceSlot::Body, valueX(), baseline(row), "Ice Age", frame::detailFill, 200);

    // A caret on an earlier wrapped line is shown at the end of the text.
    app.editField = "year";
    std::string text;
    for (int i = 0; i < 3; ++i) text += (i ? " " : "") + std::string(18, 'm');
    app.editText = text;
    app.editCaret = 19 + 5;  // inside the second of three lines
    render(app);
    const float yearRow = fieldsY(1, 0) + bodyLH();
    EXPECT_TRUE(caretAt(valueX() + width(FaceSlot::Body, std::string(18, 'm')), yearRow + 2 * bodyLH()));
    EXPECT_FALSE(caretAt(valueX() + width(FaceSlot::Body, std::string(5, 'm')), yearRow + bodyLH()));
}

TEST_F(Detail, TagsPapersAndNote) {
    Entry e = makeEntry("x", {});
    e.tags = {"ocean"};
    e.docs = {"kept.pdf", "gone.pdf"};
    e.note = "first line\nsecond";
    app.shelf.docs = {{"kept.pdf", std::string(1536, 'x')}};
    showOne(e);

    // The chip: gold at 0.14, 4 px taller than an interface line.
    const Color chip = over(frame::detailFill, theme::gold, 35);
    Span chipRows;
    for (int y = int(top()); y < int(paneBottom()); ++y)
        if (near(pixel(int(contentX()) + 1, y), chip, 2)) {
            if (chipRows.first < 0) chipRows.first = y;
            chipRows.last = y;
        }
    ASSERT_GE(chipRows.first, 0);
    EXPECT_NEAR(chipRows.width(), 4 + m(FaceSlot::Ui).lineHeight, 1.5);

    // Papers: after the chips, a rule, then one line each with its size.
    float y = chipRows.first + 10 + m(FaceSlot::Ui).lineHeight + 4 + 8;
    const float end = contentX() + M();
    const char* sizes[] = {"2 KB", "missing"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sizes[i]);
        const float b = baseline(y);
        const Span s = inkSpan(end - 80, end + 4, b - 6, b, frame::detailFill);
        EXPECT_NEAR(s.last + 1, end, 2);
        EXPECT_NEAR(s.width(), width(FaceSlot::Body, sizes[i]), 4);
        expectText(FaceSlot::Body, contentX() + 13, b, i == 0 ? "kept.pdf" : "gone.pdf",
                   frame::detailFill, 100);
        y += bodyLH();
    }
    y += 4;
    expectText(FaceSlot::Ui, contentX(), y + m(FaceSlot::Ui).ascent, "enter to open", frame::detailFill);
    y += m(FaceSlot::Ui).lineHeight + 16;
    expectText(FaceSlot::Body, contentX(), baseline(y), "first line", frame::detailFill);
    expectText(FaceSlot::Body, contentX(), baseline(y + bodyLH()), "second", frame::detailFill);

    // Editing the note: the edit text and an ember line 2 px under the
    // baseline of its last line, and nowhere else.
    app.editing = true;
    app.editKey = "x";
    app.editField = "@notes";
    app.editText = "one\ntwo\nthree";
    render(app);
    expectText(FaceSlot::Body, contentX(), baseline(y + 2 * bodyLH()), "three", frame::detailFill);
    const Color line = over(frame::detailFill, theme::ember, 127);
    Span rows;
    for (int yy = int(y); yy < int(paneBottom()); ++yy)
        if (near(pixel(int(contentX() + M()) - 3, yy), line, 3)) {
            if (rows.first < 0) rows.first = yy;
            rows.last = yy;
        }
    EXPECT_NEAR(rows.first, baseline(y + 2 * bodyLH()) + 2, 1);
    EXPECT_EQ(rows.width(), 1);
}

TEST_F(Detail, ShortWindowLeavesItemsOutAboveTheBottomMargin) {
    resizeAndReload(600, 260);
    Entry e = makeEntry("crowded", {{"title", "A title long enough to wrap over more than one line here"},
                                    {"author", "A, B and C, D and E, F and G, H and I, J"},
                                    {"journal", "Journal"},
                                    {"year", "2001"},
                                    {"volume", "3"},
                                    {"pages", "1--2"},
                                    {"doi", "10.1/x"}});
    e.tags = {"one", "two", "three"};
    e.docs = {"a.pdf"};
    e.note = "a note";
    showOne(e);
    const float u = 240;
    const float bottom = paneBottom();
    // Drawn alone on a magenta canvas, the pane leaves the status line's
    // rows untouched.
    const Color canvas{255, 0, 255, 255};
    SDL_SetRenderDrawColor(app.renderer.get(), 255, 0, 255, 255);
    SDL_RenderClear(app.renderer.get());
    drawDetail(app);
    EXPECT_EQ(inkSpan(600 - u, 600, bottom, 260, canvas).first, -1);
    EXPECT_EQ(pixel(600 - 10, int(bottom) - 1), frame::detailFill);
    // It still drew its key at the top, and as many authors as fit.
    expectText(FaceSlot::Body, 600 - u + 18, baseline(top() + 18), "crowded", frame::detailFill);
}

}  // namespace
