// One frame is drawn whole from the App: the layout lengths are recomputed,
// the output is cleared, and the panes and layers are drawn in a fixed order.
// Rectangles reach the renderer the moment they are asked for, while text is
// collected as textured quads in one batch (`glyphVerts`, `glyphIndices`)
// and drawn by one geometry call at the end of each layer; that is why every
// layer flushes its text before the next one fills its rectangles, and why a
// menu panel can cover the text beneath it.
//
// The panes at the end of this file are the plain versions the frame needs
// to be complete: backgrounds, separators and the texts the layout fixes.
#include "ui/frame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/app_main.h"
#include "app/files.h"
#include "app/platform.h"
#include "bib/latex.h"

namespace zemlo {

namespace frame {

Lengths layoutLengths(const LineHeights& lines, float s, float uiScale, float rowPad, bool zen) {
    Lengths out;
    out.statusH = std::round(12.0f * s + lines.ui);
    out.searchH = std::round(16.0f * s + lines.ui);
    out.menuH = zen ? 0.0f : std::round(13.0f * s + lines.ui);
    out.headerH = zen ? 0.0f : std::round(8.0f * s + lines.ui);
    out.rowH = std::round(2.0f * rowPad * uiScale + lines.title + lines.body);
    return out;
}

float sidebarWidth(float W, const Config& config, float s) {
    if (!config.showSidebar || config.zen) return 0.0f;
    const float v = W * config.sidebar;
    if (130.0f * s > v) return std::round(130.0f * s);
    return std::round(std::min(300.0f * s, v));
}

float detailWidth(float W, const Config& config, float s) {
    if (!config.showDetail || config.zen) return 0.0f;
    const float v = W * config.detail;
    if (240.0f * s > v) return std::round(240.0f * s);
    return std::round(std::min(620.0f * s, v));
}

float listWidth(float W, const Config& config, float s) {
    return std::max(120.0f, W - sidebarWidth(W, config, s) - detailWidth(W, config, s));
}

float centredBaseline(float top, float h, float ascent, float descent) {
    return top + std::round((h + ascent - descent) / 2.0f);
}

int rowsFit(float pixelH, const Lengths& l) {
    if (l.rowH <= 1.0f) return 1;
    const int fit = int((pixelH - l.statusH - (l.menuH + l.searchH + l.headerH)) / l.rowH);
    return std::max(1, fit);
}

float clampedScroll(float scroll, std::size_t cursor, std::size_t count, int fit) {
    const double rows = double(fit);
    const double largest = std::max(0.0, double(count) - rows);
    double top = scroll < 0 ? 0.0 : std::min(largest, double(scroll));
    const double cur = double(cursor);
    if (top > cur) {
        top = cur;
    } else if (cur >= top + rows) {
        top = cur - rows + 1.0;
        if (top < 0) return 0.0f;
    }
    return float(std::min(largest, top));
}

std::vector<std::string> wrapWords(std::string_view text, float maxWidth,
                                   const std::function<float(std::string_view)>& width) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = text.find('\n', start);
        const std::string_view para =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        std::string line;
        std::size_t w = 0;
        while (true) {
            const std::size_t sp = para.find(' ', w);
            const std::string_view word =
                para.substr(w, sp == std::string_view::npos ? std::string_view::npos : sp - w);
            if (line.empty()) {
                line = word;
            } else {
                std::string candidate = line + " ";
                candidate += word;
                if (width(candidate) > maxWidth) {
                    lines.push_back(std::move(line));
                    line = word;
                } else {
                    line = std::move(candidate);
                }
            }
            if (sp == std::string_view::npos) break;
            w = sp + 1;
        }
        lines.push_back(std::move(line));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

}  // namespace frame

namespace {

const FaceMetrics& metricsOf(const App& app, FaceSlot slot) {
    return app.textEngine.metrics[std::size_t(slot)];
}

frame::Lengths lengthsOf(const App& app) {
    return {app.menuH, app.statusH, app.searchH, app.headerH, app.rowH};
}

}  // namespace

void App::updateViewport() {
    if (renderer) {
        int w = 0;
        int h = 0;
        if (SDL_GetRendererOutputSize(renderer.get(), &w, &h) == 0) {
            pixelW = w;
            pixelH = h;
        }
    }
    int winW = 0;
    if (window) SDL_GetWindowSize(window.get(), &winW, nullptr);
    pixelDensity = platform::pixelDensity(pixelW, winW);

    const frame::LineHeights lines{metricsOf(*this, FaceSlot::Ui).lineHeight,
                                   metricsOf(*this, FaceSlot::Title).lineHeight,
                                   metricsOf(*this, FaceSlot::Body).lineHeight};
    const frame::Lengths l =
        frame::layoutLengths(lines, displayScale, uiScale, config.rowPad, config.zen);
    menuH = l.menuH;
    statusH = l.statusH;
    searchH = l.searchH;
    headerH = l.headerH;
    rowH = l.rowH;
}

float App::listW() const { return frame::listWidth(float(pixelW), config, displayScale); }

void App::clampScroll() {
    scroll = frame::clampedScroll(scroll, cursor, visible.size(),
                                  frame::rowsFit(float(pixelH), lengthsOf(*this)));
}

void App::fillRect(float x, float y, float w, float h, Color color, float alpha) {
    if (!renderer) return;
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    SDL_SetRenderDrawColor(renderer.get(), color.r, color.g, color.b, Uint8(255.0f * a));
    const SDL_FRect rect{x, y, w, h};
    SDL_RenderFillRectF(renderer.get(), &rect);
}

void App::drawGlyphs(FaceSlot slot, const ShapedLine& line, float x, float baseline, Color color,
                     float alpha, float clipLeft, float clipRight) {
    const float effective = float(color.a) / 255.0f * alpha;
    if (effective <= 0.003f) return;
    const SDL_Color vertexColor{color.r, color.g, color.b,
                                Uint8(std::lround(std::min(1.0f, effective) * 255.0f))};

    for (std::size_t i = 0; i < line.glyphs.size() && i < line.penX.size(); ++i) {
        const ShapedGlyph& g = line.glyphs[i];
        const float pen = x + line.penX[i] + g.dx;
        if (pen > clipRight) break;
        const float whole = std::floor(pen);
        const int phase = std::clamp(int((pen - whole) * 4.0f), 0, 3);
        const GlyphImage* image = textEngine.glyph(slot, g.id, phase);
        if (!image || image->empty) continue;

        const float left = whole + float(image->left);
        const float right = left + float(image->width);
        if (right < clipLeft) continue;
        const float top = std::round(baseline - g.dy) - float(image->top);
        const float bottom = top + float(image->height);

        const int n = int(glyphVerts.size());
        glyphVerts.push_back({{left, top}, vertexColor, {image->texLeft, image->texTop}});
        glyphVerts.push_back({{right, top}, vertexColor, {image->texRight, image->texTop}});
        glyphVerts.push_back({{right, bottom}, vertexColor, {image->texRight, image->texBottom}});
        glyphVerts.push_back({{left, bottom}, vertexColor, {image->texLeft, image->texBottom}});
        for (int k : {0, 1, 2, 0, 2, 3}) glyphIndices.push_back(n + k);
    }
}

void App::drawString(float x, float baseline, std::string_view text, Color color, float alpha) {
    const ShapedLine& line = textEngine.shape(FaceSlot::Ui, text);
    drawGlyphs(FaceSlot::Ui, line, x, baseline, color, alpha, -1e9f, 1e9f);
}

float App::drawClipped(FaceSlot slot, float x, float baseline, float maxWidth, std::string_view text,
                       Color color) {
    const float width = textEngine.shape(slot, text).width();
    if (width <= maxWidth) {
        drawGlyphs(slot, textEngine.shape(slot, text), x, baseline, color, 1.0f, x, x + maxWidth);
        return width;
    }

    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    const float avail = std::max(0.0f, maxWidth - textEngine.shape(slot, kEllipsis).width());
    // Shaping the ellipsis may have replaced the cached line, so shape again.
    const ShapedLine& full = textEngine.shape(slot, text);
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < full.glyphs.size() && i < full.penX.size(); ++i) {
        if (full.penX[i] > avail) {
            cut = std::min<std::size_t>(full.glyphs[i].cluster, text.size());
            break;
        }
    }
    const std::string_view kept = text.substr(0, cut);
    const ShapedLine& keptLine = textEngine.shape(slot, kept);
    const float keptWidth = keptLine.width();
    drawGlyphs(slot, keptLine, x, baseline, color, 1.0f, -1e9f, 1e9f);
    drawGlyphs(slot, textEngine.shape(slot, kEllipsis), x + keptWidth, baseline, color, 0.8f, -1e9f,
               1e9f);
    return maxWidth;
}

std::vector<std::string> App::wrapText(FaceSlot slot, std::string_view text, float maxWidth) {
    return frame::wrapWords(text, maxWidth, [this, slot](std::string_view line) {
        return textEngine.shape(slot, line).width();
    });
}

void App::flushGlyphs() {
    if (!glyphIndices.empty() && renderer) {
        SDL_RenderGeometry(renderer.get(), textEngine.atlas.get(), glyphVerts.data(),
                           int(glyphVerts.size()), glyphIndices.data(), int(glyphIndices.size()));
    }
    glyphVerts.clear();
    glyphIndices.clear();
}

namespace {

// The list's column header, drawn over the top of the list pane.
void drawColumnHeader(App& app) {
    const float s = app.displayScale;
    const float x = frame::sidebarWidth(float(app.pixelW), app.config, s);
    const float w = app.listW();
    const float top = app.menuH + app.searchH;
    app.fillRect(x, top, w, app.headerH, frame::background, 1.0f);
    app.fillRect(x, top + app.headerH - s, w, s, frame::rule, 1.0f);

    const FaceMetrics& ui = metricsOf(app, FaceSlot::Ui);
    const float b = frame::centredBaseline(top, app.headerH, ui.ascent, ui.descent);
    const char* arrow = app.reverse ? "  v" : "  ^";
    const bool byAuthor = app.sort == Sort::Author;
    const bool byYear = app.sort == Sort::Year;
    const float textX = x + 12.0f * s;
    const float rightX = x + w - 58.0f * s;
    app.drawString(textX, b, std::string("author  /  title") + (byAuthor ? arrow : ""),
                   byAuthor ? theme::gold : theme::dim, 1.0f);
    app.drawString(rightX, b, std::string("year") + (byYear ? arrow : ""),
                   byYear ? theme::gold : theme::dim, 1.0f);

    const char* label = nullptr;
    if (app.sort == Sort::Title) label = "by title";
    else if (app.sort == Sort::Venue) label = "by venue";
    else if (app.sort == Sort::Added) label = app.reverse ? "newest first" : "oldest first";
    if (label) {
        const float lw = app.textEngine.shape(FaceSlot::Ui, label).width();
        app.drawString(rightX - 24.0f * s - lw, b, label, theme::gold, 1.0f);
    }
    app.flushGlyphs();
}

}  // namespace

void App::render() {
    updateViewport();
    fillRect(0, 0, float(pixelW), float(pixelH), frame::background, 1.0f);

    drawSidebar();
    drawList();
    drawDetail();
    drawSearchBar();
    if (!config.zen) {
        drawColumnHeader(*this);
        drawMenuBar();
    }
    drawStatus();
    if (menuOpen >= 0) drawMenuPanel();
    if (showHelp) drawHelp();
    if (splashEnd != 0) drawSplash();

    if (renderer) SDL_RenderPresent(renderer.get());
}

// ---- The panes, in their plain form ---------------------------------------

void App::drawSidebar() {
    const float s = displayScale;
    const float u = frame::sidebarWidth(float(pixelW), config, s);
    if (u <= 0) return;
    const float top = menuH + searchH;
    const float bottom = float(pixelH) - statusH;
    fillRect(0, top, u, bottom - top, frame::panel, 1.0f);
    fillRect(u - s, top, s, bottom - top, frame::rule, 1.0f);

    const FaceMetrics& ui = metricsOf(*this, FaceSlot::Ui);
    const float r = std::round(9.0f * s + ui.lineHeight);
    float y = top + 8.0f * s;
    for (const SideRow& row : sideRows) {
        if (y + r > bottom) break;
        const float b = y + std::round((ui.ascent + r - ui.descent) / 2.0f);
        if (row.kind == SideRow::HeadingRow) {
            fillRect(10.0f * s, y + 0.72f * r, u - 20.0f * s, s, frame::rule, 1.0f);
            drawString(12.0f * s, b + 0.1f * r, row.label, theme::dim, 0.85f);
        } else {
            drawClipped(FaceSlot::Ui, 14.0f * s, b, u - 56.0f * s, row.label, theme::vellumDim);
            const std::string count = std::to_string(row.count);
            const float cw = textEngine.shape(FaceSlot::Ui, count).width();
            drawString(u - 12.0f * s - cw, b, count, theme::dim, 1.0f);
        }
        y += r;
    }
    flushGlyphs();
}

void App::drawList() {
    const float s = displayScale;
    const float x = frame::sidebarWidth(float(pixelW), config, s);
    const float w = listW();
    const float top = menuH + searchH + headerH;
    const float bottom = float(pixelH) - statusH;
    fillRect(x, top, w, bottom - top, frame::background, 1.0f);

    if (visible.empty()) {
        const char* message = shelf.entries.empty()
                                  ? "an empty shelf -- drop a PDF or a .bib on the window"
                                  : "nothing matches";
        const float mw = textEngine.shape(FaceSlot::Ui, message).width();
        const float b = top + 0.42f * (bottom - top);
        drawString(x + (w - mw) / 2.0f, b, message, theme::dim, 1.0f);
        if (shelf.entries.empty()) {
            const char* hint = "F1 for what everything does";
            const float hw = textEngine.shape(FaceSlot::Ui, hint).width();
            drawString(x + (w - hw) / 2.0f, b + 1.8f * metricsOf(*this, FaceSlot::Ui).lineHeight,
                       hint, frame::rule, 1.0f);
        }
        flushGlyphs();
        return;
    }

    const int fit = frame::rowsFit(float(pixelH), lengthsOf(*this));
    const FaceMetrics& title = metricsOf(*this, FaceSlot::Title);
    for (std::size_t i = std::size_t(std::max(0.0f, scroll));
         i < visible.size() && i <= std::size_t(std::max(0.0f, scroll)) + std::size_t(fit); ++i) {
        const float rowTop = top + (float(i) - scroll) * rowH;
        if (rowTop + rowH < top || rowTop > bottom) continue;
        if (config.bandedRows && i % 2 == 1) fillRect(x, rowTop, w, rowH, frame::bandFill, 1.0f);
        if (i == cursor) {
            fillRect(x, rowTop, w, rowH, theme::oxblood, 0.13f);
            fillRect(x, rowTop, std::max(2.0f, 3.0f * s), rowH, theme::oxblood, 1.0f);
        }
        const Entry& e = shelf.entries[visible[i]];
        const float baseline = rowTop + config.rowPad * uiScale + title.ascent;
        drawClipped(FaceSlot::Title, x + 12.0f * s, baseline, w - 82.0f * s, bib::display(e.get("title")),
                    e.read ? theme::vellumDim : theme::vellum);
    }
    flushGlyphs();
}

void App::drawDetail() {
    const float s = displayScale;
    const float u = frame::detailWidth(float(pixelW), config, s);
    if (u <= 0) return;
    const float x = float(pixelW) - u;
    const float top = menuH + searchH;
    const float bottom = float(pixelH) - statusH;
    fillRect(x, top, u, bottom - top, frame::detailFill, 1.0f);
    fillRect(x, top, s, bottom - top, frame::rule, 1.0f);
}

void App::drawSearchBar() {
    const float s = displayScale;
    const float W = float(pixelW);
    fillRect(0, menuH, W, searchH, frame::panel, 1.0f);
    fillRect(0, menuH + searchH - s, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = metricsOf(*this, FaceSlot::Ui);
    const float b = frame::centredBaseline(menuH, searchH, ui.ascent, ui.descent);
    const std::string_view mark = "\xC6\xB6";  // the letter z with stroke
    const float markX = std::round(12.0f * s);
    drawString(markX, b, mark, searchFocus ? theme::oxblood : theme::dim, 1.0f);
    const float textX = markX + textEngine.shape(FaceSlot::Ui, mark).width() + 10.0f * s;

    if (!search.empty() || searchFocus) {
        drawString(textX, b, search, theme::vellum, 1.0f);
        if (searchFocus) {
            const std::size_t upTo = std::min(searchCaret, search.size());
            const float caretX =
                textX + textEngine.shape(FaceSlot::Ui, std::string_view(search).substr(0, upTo)).width();
            flushGlyphs();
            fillRect(caretX, b - ui.ascent, std::max(1.0f, 1.5f * s), ui.ascent + ui.descent,
                     theme::ember, 0.95f);
        }
    } else {
        drawString(textX, b, "type to find -- author, title, year, tag", theme::dim, 1.0f);
    }
    flushGlyphs();
}

void App::drawMenuBar() {
    const float s = displayScale;
    const float W = float(pixelW);
    fillRect(0, 0, W, menuH, frame::panel, 1.0f);
    fillRect(0, menuH - s, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = metricsOf(*this, FaceSlot::Ui);
    const float b = std::round((menuH + ui.ascent - ui.descent) / 2.0f);
    drawString(std::round(12.0f * s), b, "\xC6\xB6", theme::oxblood, 1.0f);

    std::string name = shelfPath.empty() ? std::string("[no name]") : baseName(shelfPath);
    if (shelf.dirty) name += " *";
    const float nw = textEngine.shape(FaceSlot::Ui, name).width();
    drawString(W - nw - 12.0f * s, b, name, shelf.dirty ? theme::gold : theme::dim, 1.0f);
    flushGlyphs();
}

void App::drawStatus() {
    const float s = displayScale;
    const float W = float(pixelW);
    const float top = float(pixelH) - statusH;
    fillRect(0, top, W, statusH, frame::panel, 1.0f);
    fillRect(0, top, W, s, frame::rule, 1.0f);

    const FaceMetrics& ui = metricsOf(*this, FaceSlot::Ui);
    const float b = frame::centredBaseline(top, statusH, ui.ascent, ui.descent);
    const float leftX = std::round(10.0f * s);

    std::string counts = std::to_string(visible.size());
    if (visible.size() != shelf.entries.size())
        counts += " of " + std::to_string(shelf.entries.size());
    counts += shelf.entries.size() == 1 ? " reference" : " references";
    drawString(leftX, b, counts, theme::vellumDim, 1.0f);

    const bool fresh = !status.empty() && SDL_GetTicks64() - statusAt <= 4499;
    const std::string right = fresh         ? status
                              : config.zen  ? "zen -- ctrl shift Z to leave"
                              : editing     ? "enter to keep, esc to drop"
                                            : "F1 help   :  commands   ctrl C  copy the key";
    const float rw = textEngine.shape(FaceSlot::Ui, right).width();
    drawString(W - 10.0f * s - rw, b, right, fresh ? theme::gold : theme::dim, 1.0f);
    flushGlyphs();
}

void App::drawMenuPanel() {}

void App::drawHelp() {}

void App::drawSplash() {
    const uint64_t now = SDL_GetTicks64();
    if (now >= splashEnd) {
        splashEnd = 0;
        return;
    }
    const float span = float(splashEnd - std::min(splashStart, splashEnd));
    const float a = span > 0 ? std::min(1.0f, 3.0f * float(splashEnd - now) / span) : 1.0f;
    if (a <= 0.004f) return;

    const float W = float(pixelW);
    const float H = float(pixelH);
    fillRect(0, 0, W, H, frame::background, a);

    const FaceSlot m = textEngine.faceLoaded(FaceSlot::Splash) ? FaceSlot::Splash : FaceSlot::Title;
    const std::string_view mark = "\xC6\xB6";
    const float cx = W / 2.0f;
    const float x0 = cx - textEngine.shape(m, mark).width() / 2.0f;
    const float y0 = 0.44f * H + metricsOf(*this, m).xHeight / 2.0f;
    drawGlyphs(m, textEngine.shape(m, mark), x0, y0, theme::gold, a, -1e9f, 1e9f);
    flushGlyphs();

    const std::string_view name = "zemlo cite";
    const float nameW = textEngine.shape(FaceSlot::Ui, name).width();
    drawString(cx - nameW / 2.0f, y0 + 1.9f * metricsOf(*this, FaceSlot::Ui).ascent, name,
               theme::vellum, a);
    const std::string_view version = kVersion;
    const float vw = textEngine.shape(FaceSlot::Ui, version).width();
    drawString(W - vw - 16.0f * displayScale, H - 14.0f * displayScale, version, theme::dim, 0.8f * a);
    flushGlyphs();
}

}  // namespace zemlo
