// The detail pane: everything about the reference under the cursor, drawn
// top to bottom with a running y: the key with its accent line, the wrapped
// title, the authors (one per line when there are more than two), the type
// and the bibliographic field rows, the tag chips, the stored papers with
// their sizes, and the note. Every item checks for room above the bottom
// margins first and is left out when it does not fit, so a short window
// never draws over the status line. While the field editor is open on this
// entry, the edited row shows the edit text and its caret instead of the
// stored value.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/fields.h"
#include "base/files.h"
#include "bib/latex.h"
#include "bib/names.h"
#include "text/runs.h"
#include "ui/frame.h"
#include "ui/list.h"
#include "ui/passage.h"
#include "ui/detail.h"

namespace zemlo {

namespace {

const FaceMetrics& face(const App& app, FaceSlot slot) {
    return app.textEngine.metrics[std::size_t(slot)];
}

// The pane's geometry and the running y, shared by the items.
struct Pane {
    float s = 1;
    float x = 0;       // pane x
    float u = 0;       // pane width
    float bottom = 0;
    float contentX = 0;
    float M = 0;       // content width
    float valueX = 0;  // start of the value column
    float y = 0;
};

void drawLine(App& app, FaceSlot slot, float x, float baseline, std::string_view text, Color color,
              float clipRight, const text::LineLevels& levels = {}) {
    drawGlyphs(app, slot, app.textEngine.shape(slot, text, levels), x, baseline, color, 1.0f, -1e9f,
               clipRight);
}

// A text wrapped to a width, each line with its paragraph's bidirectional
// levels, so that a right-to-left title keeps its direction on every line.
struct Wrapped {
    std::vector<std::string> lines;
    std::vector<text::LineLevels> levels;
};

Wrapped wrapParagraphs(App& app, FaceSlot slot, std::string_view text, float width) {
    Wrapped w;
    w.lines = wrapText(app, slot, text, width);
    if (w.lines.empty()) w.lines.emplace_back();
    w.levels = text::lineLevels(text, w.lines);
    return w;
}

// One labelled row. In edit mode the row shows the editor's text and caret
// even when the stored value is empty.
void fieldRow(App& app, Pane& p, std::string_view label, const std::string& value, Color color,
              bool editMode) {
    if (value.empty() && !editMode) return;
    const FaceMetrics& body = face(app, FaceSlot::Body);
    const float lh = body.lineHeight;
    const float limit = p.bottom - 24.0f * p.s;
    if (p.y + lh > limit) return;

    drawClipped(app, FaceSlot::Body, p.contentX, p.y + body.ascent, 0.28f * p.M - 8.0f * p.s, label,
                theme::dim);
    const float columnW = p.M - 0.28f * p.M;
    const float right = p.contentX + p.M;

    if (!editMode) {
        const Wrapped w = wrapParagraphs(app, FaceSlot::Body, value, columnW);
        for (std::size_t i = 0; i < w.lines.size() && i < 6; ++i) {
            if (p.y + lh > limit) break;
            drawLine(app, FaceSlot::Body, p.valueX, p.y + body.ascent, w.lines[i], color, right, w.levels[i]);
            p.y += lh;
        }
        return;
    }

    const Wrapped w = wrapParagraphs(app, FaceSlot::Body, app.editText, columnW);
    const std::vector<std::string>& lines = w.lines;
    float lastTop = p.y;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lastTop = p.y;
        drawLine(app, FaceSlot::Body, p.valueX, p.y + body.ascent, lines[i], theme::vellum, right, w.levels[i]);
        p.y += lh;
    }
    // The last line is a suffix of the edit text; a caret before it is shown
    // at the end of the text.
    const std::string& last = lines.back();
    const std::size_t lastStart = app.editText.size() - last.size();
    std::size_t offset = last.size();
    if (app.editCaret >= lastStart && app.editCaret - lastStart <= last.size())
        offset = app.editCaret - lastStart;
    const float caretX =
        p.valueX +
        app.textEngine.shape(FaceSlot::Body, std::string_view(last).substr(0, offset)).width();
    flushGlyphs(app);
    fillRect(app, caretX, lastTop, std::max(1.0f, 1.5f * p.s), body.ascent + body.descent,
             theme::ember, 242.0f / 255.0f);
}

void drawAuthors(App& app, Pane& p, const Entry& e) {
    const FaceMetrics& body = face(app, FaceSlot::Body);
    std::vector<bib::Name> names = bib::parseNames(e.get("author"));
    if (names.empty()) names = bib::parseNames(e.get("editor"));
    const float limit = p.bottom - 40.0f * p.s;
    if (names.size() > 2) {
        for (const bib::Name& name : names) {
            if (p.y + body.lineHeight > limit) break;
            std::string text = name.last;
            if (!name.first.empty()) text += ", " + name.initials();
            drawClipped(app, FaceSlot::Body, p.contentX, p.y + body.ascent, p.M, text,
                        theme::vellumDim);
            p.y += body.lineHeight;
        }
        return;
    }
    const std::string authors = bib::display(e.authorsShort());
    if (!authors.empty() && p.y + body.lineHeight <= limit) {
        drawClipped(app, FaceSlot::Body, p.contentX, p.y + body.ascent, p.M, authors,
                    theme::vellumDim);
        p.y += body.lineHeight;
    }
}

void drawTags(App& app, Pane& p, const Entry& e) {
    const FaceMetrics& ui = face(app, FaceSlot::Ui);
    const float s = p.s;
    p.y += 6.0f * s;
    const float chipH = 4.0f * s + ui.lineHeight;
    const float rightEdge = p.x + p.u - 18.0f * s;
    float x = p.contentX;
    for (const std::string& tag : e.tags) {
        const float chipW = 12.0f * s + app.textEngine.shape(FaceSlot::Ui, tag).width();
        if (x + chipW > rightEdge && x > p.contentX) {
            p.y += 6.0f * s + ui.lineHeight;
            x = p.contentX;
        }
        if (p.y + ui.lineHeight > p.bottom - 24.0f * s) break;
        fillRect(app, x, p.y, chipW, chipH, theme::gold, 0.14f);
        drawString(app, x + 6.0f * s, p.y + ui.ascent + 2.0f * s, tag, theme::gold, 1.0f);
        x += chipW + 6.0f * s;
    }
    p.y += 10.0f * s + ui.lineHeight;
}

void drawPapers(App& app, Pane& p, const Entry& e) {
    const FaceMetrics& body = face(app, FaceSlot::Body);
    const FaceMetrics& ui = face(app, FaceSlot::Ui);
    const float s = p.s;
    p.y += 4.0f * s;
    fillRect(app, p.contentX, p.y, p.M, s, frame::rule, 1.0f);
    p.y += 8.0f * s;
    for (const std::string& name : e.docs) {
        if (p.y + body.lineHeight > p.bottom - 24.0f * s) break;
        fillRect(app, p.contentX, p.y + 0.45f * body.ascent, 7.0f * s, std::max(1.0f, s), theme::gold,
                 1.0f);
        const Doc* doc = app.shelf.doc(name);
        const std::string size = doc ? humanBytes(doc->data.size()) : std::string("missing");
        const float sizeW = app.textEngine.shape(FaceSlot::Body, size).width();
        const float baseline = p.y + body.ascent;
        drawClipped(app, FaceSlot::Body, p.contentX + 13.0f * s, baseline,
                    p.M - 13.0f * s - sizeW - 8.0f, name, theme::vellumDim);
        drawLine(app, FaceSlot::Body, p.contentX + p.M - sizeW, baseline, size, theme::dim, 1e9f);
        p.y += body.lineHeight;
    }
    p.y += 4.0f * s;
    drawString(app, p.contentX, p.y + ui.ascent, "enter to open", theme::dim, 1.0f);
    p.y += ui.lineHeight;
}

void drawNote(App& app, Pane& p, const Entry& e, bool editingNote) {
    const FaceMetrics& body = face(app, FaceSlot::Body);
    const float s = p.s;
    p.y += 8.0f * s;
    fillRect(app, p.contentX, p.y, p.M, s, frame::rule, 1.0f);
    p.y += 8.0f * s;
    const Wrapped w = wrapParagraphs(app, FaceSlot::Body, editingNote ? app.editText : e.note, p.M);
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
        if (p.y + body.lineHeight > p.bottom - 6.0f * s) break;
        drawLine(app, FaceSlot::Body, p.contentX, p.y + body.ascent, w.lines[i], theme::vellumDim,
                 p.contentX + p.M, w.levels[i]);
        p.y += body.lineHeight;
    }
    if (editingNote) {
        // 2 px under the last line's baseline, so that it underlines that
        // line rather than running through its top.
        flushGlyphs(app);
        fillRect(app, p.contentX, p.y - body.lineHeight + body.ascent + 2.0f, p.M, std::max(1.0f, s),
                 theme::ember, 0.5f);
    }
}

}  // namespace

void drawDetail(App& app) {
    Pane p;
    p.s = app.displayScale;
    const float s = p.s;
    p.u = frame::detailWidth(float(app.pixelW), app.config, s);
    if (p.u <= 0) return;
    p.x = float(app.pixelW) - p.u;
    const float top = app.menuH + app.searchH;
    p.bottom = float(app.pixelH) - app.statusH;
    const float inset = 18.0f * s;
    p.contentX = p.x + inset;
    p.M = p.u - 2.0f * inset;
    p.valueX = p.contentX + 0.28f * p.M;
    p.y = top + inset;

    fillRect(app, p.x, top, p.u, p.bottom - top, frame::detailFill, 1.0f);
    fillRect(app, p.x, top, s, p.bottom - top, frame::rule, 1.0f);

    const FaceMetrics& ui = face(app, FaceSlot::Ui);
    const FaceMetrics& body = face(app, FaceSlot::Body);
    const FaceMetrics& title = face(app, FaceSlot::Title);

    if (app.cursor >= app.visible.size()) {
        drawString(app, p.contentX, p.y + ui.ascent, app.visible.empty() ? "nothing here" : "nothing selected",
                   theme::dim, 1.0f);
        flushGlyphs(app);
        return;
    }
    const Entry& e = app.shelf.entries[app.visible[app.cursor]];
    const bool editingThis = app.editing && app.editKey == e.key;

    drawClipped(app, FaceSlot::Body, p.contentX, p.y + body.ascent, p.M, e.key, theme::gold);
    p.y += 1.25f * body.lineHeight;
    fillRect(app, p.contentX, p.y, 0.35f * p.M, s, theme::oxblood, 0.8f);
    p.y += 10.0f * s;

    const std::string titleText = rowText(app.shelf, e).title;
    const std::vector<std::string> titleLines = wrapText(app, FaceSlot::Title, titleText, p.M);
    const std::vector<text::LineLevels> titleLevels = text::lineLevels(titleText, titleLines);
    for (std::size_t i = 0; i < titleLines.size(); ++i) {
        if (p.y + title.lineHeight > p.bottom) break;
        drawLine(app, FaceSlot::Title, p.contentX, p.y + title.ascent, titleLines[i], theme::vellum,
                 p.contentX + p.M, titleLevels[i]);
        p.y += title.lineHeight;
    }
    p.y += 6.0f * s;

    drawAuthors(app, p, e);
    p.y += 10.0f * s;

    fieldRow(app, p, "type", e.type, theme::vellumDim, editingThis && app.editField == "@type");
    bool editedListed = false;
    for (const std::string& name : fields::rows(e)) {
        const bool editMode = editingThis && app.editField == name;
        editedListed = editedListed || editMode;
        const bool link = name == "doi" || name == "url";
        fieldRow(app, p, name, bib::display(e.get(name)), link ? theme::ember : theme::vellumDim,
                 editMode);
    }
    // A field with no row of its own shows its edit text in one more row.
    if (editingThis && !editedListed && app.editField != "@type" && app.editField != "@notes")
        fieldRow(app, p, app.editField, std::string(), theme::vellumDim, true);

    if (!e.tags.empty() && p.y < p.bottom - 40.0f * s) drawTags(app, p, e);
    if (!e.docs.empty() && p.y < p.bottom - 30.0f * s) drawPapers(app, p, e);
    p.y = drawPaperTextLines(app, app.visible[app.cursor], p.contentX, p.y, p.M, p.bottom - 30.0f * s);
    const bool editingNote = editingThis && app.editField == "@notes";
    if ((!e.note.empty() || editingNote) && p.y < p.bottom - 30.0f * s)
        drawNote(app, p, e, editingNote);
    flushGlyphs(app);
}

}  // namespace zemlo
