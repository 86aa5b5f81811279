// One frame is drawn whole from the App: the layout lengths are recomputed
// and the panes and layers are drawn in a fixed order; the panes' own opaque
// fills cover the whole output, so nothing of the last frame shows through.
// Rectangles reach the renderer the moment they are asked for, while text is
// collected as textured quads in one batch (`glyphVerts`, `glyphIndices`)
// and drawn by one geometry call at the end of each layer; that is why every
// layer flushes its text before the next one fills its rectangles, and why a
// menu panel can cover the text beneath it.
#include "ui/frame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/platform.h"
#include "text/runs.h"
#include "ui/menus.h"
#include "ui/help.h"
#include "ui/splash.h"
#include "ui/list.h"
#include "ui/detail.h"
#include "ui/sidebar.h"
#include "ui/searchbar.h"
#include "ui/statusline.h"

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

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the first piece of a word too wide for the line: the longest
// prefix that fits (found by halving, whole UTF-8 characters only, at least
// one character), moved back to just after the last "/", "-", ".", "_", "?",
// "&" or "=" in its second half so that links and ranges break where a
// reader expects.
std::size_t pieceEnd(std::string_view word, float maxWidth,
                     const std::function<float(std::string_view)>& width) {
    std::size_t first = 1;
    while (first < word.size() && continuationByte(word[first])) ++first;
    std::size_t lo = first;  // fits, or is the one character that must go
    std::size_t hi = word.size();  // does not fit
    while (hi - lo > 1) {
        std::size_t mid = lo + (hi - lo) / 2;
        while (mid > lo && continuationByte(word[mid])) --mid;
        if (mid == lo) {
            mid = lo + 1;
            while (mid < hi && continuationByte(word[mid])) ++mid;
            if (mid == hi) break;
        }
        if (width(word.substr(0, mid)) <= maxWidth) lo = mid;
        else hi = mid;
    }
    const std::size_t soft = word.substr(0, lo).find_last_of("/-._?&=");
    if (soft != std::string_view::npos && soft + 1 > lo / 2 && soft + 1 < lo) return soft + 1;
    return lo;
}

}  // namespace

std::vector<std::string> wrapWords(std::string_view text, float maxWidth,
                                   const std::function<float(std::string_view)>& width) {
    std::vector<std::string> lines;
    // A word that starts a line and is wider than the line leaves its pieces
    // on lines of their own and keeps its last piece as the current line.
    const auto startLine = [&](std::string_view word) {
        while (word.size() > 1 && width(word) > maxWidth) {
            const std::size_t end = pieceEnd(word, maxWidth, width);
            if (end >= word.size()) break;
            lines.emplace_back(word.substr(0, end));
            word.remove_prefix(end);
        }
        return std::string(word);
    };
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
            // Ideographic text breaks between characters, with no space.
            for (size_t from = 0;;) {
                const size_t end = text::pieceEnd(word, from);
                const std::string_view piece = word.substr(from, end - from);
                if (line.empty()) {
                    line = startLine(piece);
                } else {
                    std::string candidate = line;
                    if (from == 0) candidate += ' ';
                    candidate += piece;
                    if (width(candidate) > maxWidth) {
                        lines.push_back(std::move(line));
                        line = startLine(piece);
                    } else {
                        line = std::move(candidate);
                    }
                }
                if (end >= word.size()) break;
                from = end;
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

}  // namespace

void updateViewport(App& app) {
    if (app.renderer) {
        int w = 0;
        int h = 0;
        if (SDL_GetRendererOutputSize(app.renderer.get(), &w, &h) == 0) {
            app.pixelW = w;
            app.pixelH = h;
        }
    }
    int winW = 0;
    if (app.window) SDL_GetWindowSize(app.window.get(), &winW, nullptr);
    app.pixelDensity = platform::pixelDensity(app.pixelW, winW);

    const frame::LineHeights lines{metricsOf(app, FaceSlot::Ui).lineHeight,
                                   metricsOf(app, FaceSlot::Title).lineHeight,
                                   metricsOf(app, FaceSlot::Body).lineHeight};
    const frame::Lengths l =
        frame::layoutLengths(lines, app.displayScale, app.uiScale, app.config.rowPad, app.config.zen);
    app.menuH = l.menuH;
    app.statusH = l.statusH;
    app.searchH = l.searchH;
    app.headerH = l.headerH;
    app.rowH = l.rowH;
}

float listW(const App& app) { return frame::listWidth(float(app.pixelW), app.config, app.displayScale); }

PixelSize minimumSize(App& app) {
    const float s = app.displayScale;
    updateViewport(app);
    // The list's column header is the widest thing that must fit whole:
    // the sort column with its arrow, a gap, the longest order label and the
    // year column.
    const auto uiWidth = [&app](std::string_view text) {
        return app.textEngine.shape(FaceSlot::Ui, text).width();
    };
    const float listNeed = 12.0f * s + uiWidth("author  /  title  ^") + 12.0f * s +
                           uiWidth("newest first") + 24.0f * s + 58.0f * s;
    int w = 200;
    while (w < 4000 && frame::listWidth(float(w), app.config, s) < listNeed) ++w;

    // Every menu panel opens above the status line, and a few rows show.
    float h = app.menuH + app.searchH + app.headerH + 3.0f * app.rowH + app.statusH;
    for (int i = 0; i < int(menus().size()); ++i) {
        const SDL_FRect r = menuPanelRect(app, i);
        h = std::max(h, r.y + r.h + app.statusH);
    }
    return {w, int(std::ceil(h))};
}

void applyMinimumSize(App& app) {
    if (!app.window) return;
    const PixelSize size = minimumSize(app);
    const float density = app.pixelDensity > 0.0f ? app.pixelDensity : 1.0f;
    SDL_SetWindowMinimumSize(app.window.get(), int(std::ceil(float(size.w) / density)),
                             int(std::ceil(float(size.h) / density)));
}

void fillRect(App& app, float x, float y, float w, float h, Color color, float alpha) {
    if (!app.renderer) return;
    const Uint8 a = Uint8(255.0f * std::clamp(alpha, 0.0f, 1.0f));
    // Blending an opaque colour gives the colour itself; without blending
    // the software renderer fills with a plain store instead of reading and
    // mixing every pixel.
    SDL_SetRenderDrawBlendMode(app.renderer.get(), a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(app.renderer.get(), color.r, color.g, color.b, a);
    const SDL_FRect rect{x, y, w, h};
    SDL_RenderFillRectF(app.renderer.get(), &rect);
}

void drawGlyphs(App& app, FaceSlot slot, const ShapedLine& line, float x, float baseline, Color color,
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
        const GlyphImage* image = app.textEngine.glyph(slot, g.id, phase, g.face);
        if (!image || image->empty) continue;
        // Colour glyphs (emoji) keep their own colours.
        const SDL_Color tint = image->color ? SDL_Color{255, 255, 255, vertexColor.a} : vertexColor;

        const float left = whole + float(image->left);
        const float right = left + float(image->width);
        if (right < clipLeft) continue;
        const float top = std::round(baseline - g.dy) - float(image->top);
        const float bottom = top + float(image->height);

        const int n = int(app.glyphVerts.size());
        app.glyphVerts.push_back({{left, top}, tint, {image->texLeft, image->texTop}});
        app.glyphVerts.push_back({{right, top}, tint, {image->texRight, image->texTop}});
        app.glyphVerts.push_back({{right, bottom}, tint, {image->texRight, image->texBottom}});
        app.glyphVerts.push_back({{left, bottom}, tint, {image->texLeft, image->texBottom}});
        for (int k : {0, 1, 2, 0, 2, 3}) app.glyphIndices.push_back(n + k);
    }
}

void drawString(App& app, float x, float baseline, std::string_view text, Color color, float alpha) {
    const ShapedLine& line = app.textEngine.shape(FaceSlot::Ui, text);
    drawGlyphs(app, FaceSlot::Ui, line, x, baseline, color, alpha, -1e9f, 1e9f);
}

float drawClipped(App& app, FaceSlot slot, float x, float baseline, float maxWidth, std::string_view text,
                  Color color) {
    const float width = app.textEngine.shape(slot, text).width();
    if (width <= maxWidth) {
        drawGlyphs(app, slot, app.textEngine.shape(slot, text), x, baseline, color, 1.0f, x, x + maxWidth);
        return width;
    }

    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    const float avail = std::max(0.0f, maxWidth - app.textEngine.shape(slot, kEllipsis).width());
    // Shaping the ellipsis may have replaced the cached line, so shape again.
    const ShapedLine& full = app.textEngine.shape(slot, text);
    // Kept: the glyphs that end within the room, so that the ellipsis ends
    // within the width and never touches what follows.
    std::size_t cut = text.size();
    bool reordered = false;
    for (std::size_t i = 1; i < full.glyphs.size() && !reordered; ++i)
        reordered = full.glyphs[i].cluster < full.glyphs[i - 1].cluster;
    if (!reordered) {
        const std::size_t n = std::min(full.glyphs.size(), full.penX.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float end = i + 1 < n ? full.penX[i + 1] : full.width();
            if (end > avail) {
                cut = std::min<std::size_t>(full.glyphs[i].cluster, text.size());
                break;
            }
        }
    } else {
        // Right-to-left runs put the reading order's first characters at
        // the far end, so no glyph position says where to cut: find the
        // longest start of the text (whole characters) that fits.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
        std::size_t lo = 0, hi = starts.size();  // starts[lo] fits; starts[hi] or the whole text does not
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (app.textEngine.shape(slot, text.substr(0, starts[mid])).width() <= avail)
                lo = mid;
            else
                hi = mid;
        }
        cut = starts.empty() ? 0 : starts[lo];
    }
    const std::string_view kept = text.substr(0, cut);
    const ShapedLine& keptLine = app.textEngine.shape(slot, kept);
    const float keptWidth = keptLine.width();
    drawGlyphs(app, slot, keptLine, x, baseline, color, 1.0f, -1e9f, 1e9f);
    drawGlyphs(app, slot, app.textEngine.shape(slot, kEllipsis), x + keptWidth, baseline, color, 0.8f, -1e9f,
               1e9f);
    return maxWidth;
}

std::vector<std::string> wrapText(App& app, FaceSlot slot, std::string_view text, float maxWidth) {
    return frame::wrapWords(text, maxWidth, [&app, slot](std::string_view line) {
        return app.textEngine.shape(slot, line).width();
    });
}

void flushGlyphs(App& app) {
    if (!app.glyphIndices.empty() && app.renderer) {
        SDL_RenderGeometry(app.renderer.get(), app.textEngine.atlas.get(), app.glyphVerts.data(),
                           int(app.glyphVerts.size()), app.glyphIndices.data(), int(app.glyphIndices.size()));
    }
    app.glyphVerts.clear();
    app.glyphIndices.clear();
}

void render(App& app) {
    updateViewport(app);
    // The output is not cleared to the background first: the bars and the
    // panes each begin with an opaque fill of their whole band, and together
    // they tile the output (the list reaches the detail pane or passes under
    // it, and bars that do not fit overlap), so a clear would only be
    // painted over again.

    drawSidebar(app);
    drawList(app);
    drawDetail(app);
    drawSearchBar(app);
    if (!app.config.zen) {
        drawListHeader(app);
        drawMenuBar(app);
    }
    drawStatus(app);
    if (app.menuOpen >= 0) drawMenuPanel(app);
    if (app.showHelp) drawHelp(app);
    if (app.splashEnd != 0) drawSplash(app);

    if (app.renderer) SDL_RenderPresent(app.renderer.get());
}

}  // namespace zemlo
