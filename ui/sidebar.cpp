// The chrome around the reference list: the sidebar of filters with their
// counts (the one the query applies highlighted), the search bar with the
// program's mark, the search text and its caret and a chip per active
// filter, and the status line with the counts on the left and a message or
// a hint on the right, or the command line with its caret. Every text is in
// the interface face and centred in its strip by the frame's baseline rule.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/files.h"
#include "app/papertext.h"
#include "ui/frame.h"

namespace zemlo {

namespace {

const FaceMetrics& uiFace(const App& app) {
    return app.textEngine.metrics[std::size_t(FaceSlot::Ui)];
}

constexpr std::string_view kMark = "\xC6\xB6";  // the letter z with stroke

}  // namespace

bool App::sideRowActive(const SideRow& row) const {
    switch (row.kind) {
    case SideRow::EverythingRow:
        return query.collection.empty() && query.tags.empty() && !query.unreadOnly &&
               !query.withoutPaper;
    case SideRow::UnreadRow: return query.unreadOnly;
    case SideRow::NoPaperRow: return query.withoutPaper;
    case SideRow::CollectionRow: return row.label == query.collection;
    case SideRow::TagRow:
        return std::find(query.tags.begin(), query.tags.end(), row.label) != query.tags.end();
    default: return false;
    }
}

std::vector<App::FilterChip> App::filterChips() const {
    std::vector<FilterChip> chips;
    if (query.withoutPaper) chips.push_back({"no paper", theme::ember});
    if (query.withPaper) chips.push_back({"has a paper", theme::gold});
    if (query.unreadOnly) chips.push_back({"unread", theme::ember});
    for (const std::string& tag : query.tags) chips.push_back({tag, theme::gold});
    if (!query.collection.empty()) chips.push_back({query.collection, theme::oxblood});
    return chips;
}

std::string App::statusCounts() const {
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

void App::drawSidebar() {
    const float s = displayScale;
    const float u = frame::sidebarWidth(float(pixelW), config, s);
    if (u <= 0) return;
    const float top = menuH + searchH;
    const float bottom = float(pixelH) - statusH;
    fillRect(0, top, u, bottom - top, frame::panel, 1.0f);
    fillRect(u - s, top, s, bottom - top, frame::rule, 1.0f);

    const FaceMetrics& ui = uiFace(*this);
    const float r = std::round(9.0f * s + ui.lineHeight);
    float y = top + 8.0f * s;
    for (const SideRow& row : sideRows) {
        if (y + r > bottom) break;
        const float b = y + std::round((ui.ascent + r - ui.descent) / 2.0f);
        if (row.kind == SideRow::HeadingRow) {
            fillRect(10.0f * s, y + 0.72f * r, u - 20.0f * s, s, frame::rule, 1.0f);
            drawString(12.0f * s, b + 0.1f * r, row.label, theme::dim, 0.85f);
        } else {
            Color label = theme::vellumDim;
            if (sideRowActive(row)) {
                fillRect(0, y, u, r, theme::oxblood, 51.0f / 255.0f);
                fillRect(0, y, std::max(2.0f, 3.0f * s), r, theme::oxblood, 1.0f);
                label = row.kind == SideRow::TagRow ? theme::gold : theme::vellum;
            }
            drawClipped(FaceSlot::Ui, 14.0f * s, b, u - 56.0f * s, row.label, label);
            const std::string count = std::to_string(row.count);
            const float cw = textEngine.shape(FaceSlot::Ui, count).width();
            drawString(u - 12.0f * s - cw, b, count, theme::dim, 1.0f);
        }
        y += r;
    }
    flushGlyphs();
}

void App::drawSearchBar() {
    const float s = displayScale;
    const float W = float(pixelW);
    fillRect(0, menuH, W, searchH, frame::panel, 1.0f);
    fillRect(0, menuH + searchH - s, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = uiFace(*this);
    const float b = frame::centredBaseline(menuH, searchH, ui.ascent, ui.descent);
    const float markX = std::round(12.0f * s);
    drawString(markX, b, kMark, searchFocus ? theme::oxblood : theme::dim, 1.0f);
    const float textX = markX + textEngine.shape(FaceSlot::Ui, kMark).width() + 10.0f * s;

    // The chips take their room from the right first; the text and the hint
    // end before them.
    const std::vector<FilterChip> chips = filterChips();
    float chipsLeft = W - 12.0f * s;
    for (const FilterChip& chip : chips)
        chipsLeft -= 6.0f * s + 14.0f * s + textEngine.shape(FaceSlot::Ui, chip.label).width();
    const float room = std::max(0.0f, chipsLeft - 8.0f * s - textX);

    if (!search.empty() || searchFocus) {
        drawGlyphs(FaceSlot::Ui, textEngine.shape(FaceSlot::Ui, search), textX, b, theme::vellum, 1.0f,
                   -1e9f, textX + room);
        if (searchFocus) {
            const std::size_t upTo = std::min(searchCaret, search.size());
            const float caretX =
                textX +
                textEngine.shape(FaceSlot::Ui, std::string_view(search).substr(0, upTo)).width();
            flushGlyphs();
            fillRect(caretX, b - ui.ascent, std::max(1.0f, 1.5f * s), ui.ascent + ui.descent,
                     theme::ember, 0.95f);
        }
    } else {
        constexpr std::string_view kHint = "type to find -- author, title, year, tag";
        if (textEngine.shape(FaceSlot::Ui, kHint).width() <= room)
            drawString(textX, b, kHint, theme::dim, 1.0f);
    }

    float edge = W - 12.0f * s;
    for (const FilterChip& chip : chips) {
        const float chipW = 14.0f * s + textEngine.shape(FaceSlot::Ui, chip.label).width();
        edge -= 6.0f * s + chipW;
        const float y = menuH + 5.0f * s;
        const float h = searchH - 10.0f * s;
        const float line = 153.0f / 255.0f;
        fillRect(edge, y, chipW, h, chip.color, 51.0f / 255.0f);
        fillRect(edge, y, chipW, s, chip.color, line);
        fillRect(edge, y + h - s, chipW, s, chip.color, line);
        fillRect(edge, y + s, s, h - 2.0f * s, chip.color, line);
        fillRect(edge + chipW - s, y + s, s, h - 2.0f * s, chip.color, line);
        drawString(edge + 7.0f * s, b, chip.label, chip.color, 1.0f);
    }
    flushGlyphs();
}

void App::drawStatus() {
    const float s = displayScale;
    const float W = float(pixelW);
    const float top = float(pixelH) - statusH;
    fillRect(0, top, W, statusH, frame::panel, 1.0f);
    fillRect(0, top, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = uiFace(*this);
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
