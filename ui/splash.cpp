// The start-up mark: a veil over the window, a field of drifting runes, the
// program's letter with a soft glow, its name, a line and the motto, and the
// version in the corner. Everything is a function of the time since the
// splash began, so a frame can be drawn at any moment; the splash is at full
// strength for two thirds of its time and fades out over the last third, and
// the frame after its end clears `splashEnd`, which lets the main loop sleep
// again. Each rune is a rotated, scaled quad of its glyph in the atlas,
// appended to the same batch as the text; the runes thin out inside an
// ellipse round the name and motto so the words stay legible.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "app/app_main.h"
#include "ui/frame.h"
#include "ui/splash.h"

namespace zemlo {

namespace splash {

float strength(uint64_t start, uint64_t end, uint64_t now) {
    if (now >= end) return 0.0f;
    if (end <= start) return 1.0f;
    return std::min(1.0f, float(3.0 * double(end - now) / double(end - start)));
}

RunePose runePose(const RuneParticle& p, float t, const RuneField& f) {
    const float pi = std::numbers::pi_v<float>;
    const float s = f.s;
    const float u = p.speed * t + p.phase;
    const float r = u - std::floor(u);
    const float w = std::sin(2.0f * pi * (p.wobbleRate * t + p.phase)) * p.wobble;

    RunePose pose;
    if (p.sideways) {
        pose.x = r * (f.W + 120.0f * s) - 60.0f * s;
        pose.y = p.lane * f.H + w;
    } else {
        pose.y = r * (f.H + 120.0f * s) - 60.0f * s;
        pose.x = p.lane * f.W + w;
    }

    const float cx = f.W / 2.0f;
    const float cy = 0.44f * f.H;
    const float ex = (pose.x - cx) / std::max(240.0f * s, 0.62f * f.mottoWidth);
    const float ey = (pose.y - (cy + 78.0f * s)) / (172.0f * s);
    const float d = std::sqrt(ex * ex + ey * ey);
    pose.alpha = f.fade * p.alpha;
    if (d < 1.0f) pose.alpha *= 0.82f * d * d + 0.18f;
    pose.angle = p.angle + p.spin * t;
    return pose;
}

Color runeColor(uint32_t glyphId) {
    return uint32_t(glyphId * 2654435761u) % 7 == 0 ? theme::oxblood : theme::gold;
}

}  // namespace splash

namespace {

void appendRune(std::vector<SDL_Vertex>& verts, std::vector<int>& indices, const GlyphImage& image,
                const splash::RunePose& pose, float scale, Color color) {
    const float hw = float(image.width) * scale / 2.0f;
    const float hh = float(image.height) * scale / 2.0f;
    const float c = std::cos(pose.angle);
    const float sn = std::sin(pose.angle);
    const auto at = [&](float a, float b) {
        return SDL_FPoint{pose.x + a * c - b * sn, pose.y + a * sn + b * c};
    };
    const SDL_Color vc{color.r, color.g, color.b,
                      Uint8(std::lround(std::clamp(pose.alpha, 0.0f, 1.0f) * 255.0f))};
    const int n = int(verts.size());
    verts.push_back({at(-hw, -hh), vc, {image.texLeft, image.texTop}});
    verts.push_back({at(hw, -hh), vc, {image.texRight, image.texTop}});
    verts.push_back({at(hw, hh), vc, {image.texRight, image.texBottom}});
    verts.push_back({at(-hw, hh), vc, {image.texLeft, image.texBottom}});
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(n + k);
}

}  // namespace

void drawSplash(App& app) {
    const uint64_t now = SDL_GetTicks64();
    if (now >= app.splashEnd) {
        app.splashEnd = 0;
        return;
    }
    const float a = splash::strength(app.splashStart, app.splashEnd, now);
    if (a <= 0.004f) return;

    const float s = app.displayScale;
    const float W = float(app.pixelW);
    const float H = float(app.pixelH);
    fillRect(app, 0, 0, W, H, frame::background, a);

    const float cx = W / 2.0f;
    const float cy = 0.44f * H;
    const float T = app.textEngine.shape(FaceSlot::Ui, splash::kMotto).width();

    if (!app.runes.empty()) {
        const float t = float((double(now) - double(app.splashStart)) / 1000.0);
        const float fade = std::min(1.0f, t / 0.55f) * a;
        if (fade > 0.004f) {
            const splash::RuneField field{W, H, s, T, fade};
            for (const RuneParticle& p : app.runes) {
                const splash::RunePose pose = splash::runePose(p, t, field);
                if (pose.alpha <= 0.003f) continue;
                const GlyphImage* image = app.textEngine.glyph(FaceSlot::Runes, p.glyphId, 0);
                if (!image || image->empty) continue;
                appendRune(app.glyphVerts, app.glyphIndices, *image, pose, p.scale,
                           splash::runeColor(p.glyphId));
            }
            flushGlyphs(app);
        }
    }

    const FaceSlot m = app.textEngine.faceLoaded(FaceSlot::Splash) ? FaceSlot::Splash : FaceSlot::Title;
    const FaceMetrics& mm = app.textEngine.metrics[std::size_t(m)];
    const ShapedLine& mark = app.textEngine.shape(m, splash::kMark);
    const float x0 = cx - mark.width() / 2.0f;
    const float y0 = cy + mm.xHeight / 2.0f;
    const float pi = std::numbers::pi_v<float>;
    for (int k = 0; k < 8; ++k) {
        const float q = float(k) * pi / 4.0f;
        drawGlyphs(app, m, mark, x0 + 7.0f * s * std::cos(q), y0 + 7.0f * s * std::sin(q), theme::oxblood,
                   0.16f * a, -1e9f, 1e9f);
    }
    for (int k = 0; k < 4; ++k) {
        const float q = float(k) * pi / 2.0f;
        drawGlyphs(app, m, mark, x0 + 3.0f * s * std::cos(q), y0 + 3.0f * s * std::sin(q), theme::ember,
                   0.3f * a, -1e9f, 1e9f);
    }
    drawGlyphs(app, m, mark, x0, y0, theme::gold, a, -1e9f, 1e9f);
    flushGlyphs(app);

    const FaceMetrics& ui = app.textEngine.metrics[std::size_t(FaceSlot::Ui)];
    const float N = app.textEngine.shape(FaceSlot::Ui, splash::kName).width();
    const float y1 = y0 + 1.9f * ui.ascent;
    drawString(app, cx - N / 2.0f, y1, splash::kName, theme::vellum, a);
    flushGlyphs(app);

    const float lw = std::max(220.0f * s, 1.9f * N);
    fillRect(app, cx - lw / 2.0f, y1 + ui.descent + 10.0f * s, lw, std::max(1.0f, s), theme::oxblood,
             0.7f * a);
    drawString(app, cx - T / 2.0f, y1 + ui.descent + 30.0f * s + ui.ascent, splash::kMotto,
               theme::vellumDim, 0.9f * a);
    const std::string_view version = kVersion;
    const float vw = app.textEngine.shape(FaceSlot::Ui, version).width();
    drawString(app, W - vw - 16.0f * s, H - 14.0f * s, version, theme::dim, 0.8f * a);
    flushGlyphs(app);
}

}  // namespace zemlo
