// Loading applies lines one by one onto the current values through a table
// of keys and member pointers; saving writes a fixed, commented layout, so
// the file the user edits always has every key in the same place.
#include "app/config.h"

#include "base/files.h"
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <type_traits>
#include <string_view>
#include <variant>

#include <SDL.h>

namespace zemlo {
namespace {

constexpr float kMaxTextSize = 96.0f;  // pixels, before zoom and display scale
constexpr int kMaxSplashMs = 10000;

using Member = std::variant<std::string Config::*, float Config::*, bool Config::*, int Config::*>;

struct Setting {
    const char* key;
    Member member;
};

constexpr Setting kSettings[] = {
    {"serif_font", &Config::serifFont},
    {"mono_font", &Config::monoFont},
    {"title_size", &Config::titleSize},
    {"body_size", &Config::bodySize},
    {"ui_font_size", &Config::uiFontSize},
    {"weight", &Config::weight},
    {"gamma", &Config::gamma},
    {"features", &Config::features},
    {"sidebar", &Config::sidebar},
    {"detail", &Config::detail},
    {"row_pad", &Config::rowPad},
    {"banded_rows", &Config::bandedRows},
    {"show_detail", &Config::showDetail},
    {"show_sidebar", &Config::showSidebar},
    {"zen", &Config::zen},
    {"zoom", &Config::zoom},
    {"key_style", &Config::keyStyle},
    {"biblatex", &Config::biblatex},
    {"read_pdf_meta", &Config::readPdfMeta},
    {"splash", &Config::splash},
    {"splash_ms", &Config::splashMs},
    {"pdf_font_size_pt", &Config::pdfFontSizePt},
    {"pdf_margin_pt", &Config::pdfMarginPt},
    {"pdf_a4", &Config::pdfA4},
    {"style", &Config::style},
};

// Blanks around a key and a value.
constexpr std::string_view kBlank = " \t\r";

// Outside [low, high] (or not a number at all) the default comes back.
void repair(float& value, float low, float high, float fallback) {
    if (!(value >= low && value <= high)) value = fallback;
}

// Held within [low, high]; not a number at all gives the default.
void clamp(float& value, float low, float high, float fallback) {
    if (std::isnan(value)) value = fallback;
    else value = std::clamp(value, low, high);
}

// atoi's reading, with numbers beyond an int held at its ends instead of
// wrapping around.
int readInt(const std::string& value) {
    const long n = std::strtol(value.c_str(), nullptr, 10);
    return int(std::clamp<long>(n, INT_MIN, INT_MAX));
}

std::string number(float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace

bool Config::load(const std::string& path) {
    bool ok = false;
    const std::string file = readTextFile(path, ok);
    if (!ok) return false;
    for (std::string_view rest = file; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::string_view text = trim(line, kBlank);
        if (text.empty() || text[0] == '#') continue;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(text.substr(0, eq), kBlank);
        const std::string value(trim(text.substr(eq + 1), kBlank));
        for (const Setting& setting : kSettings) {
            if (key != setting.key) continue;
            std::visit(
                [&](auto member) {
                    auto& field = this->*member;
                    using T = std::remove_reference_t<decltype(field)>;
                    if constexpr (std::is_same_v<T, std::string>)
                        field = value;
                    else if constexpr (std::is_same_v<T, float>)
                        field = std::strtof(value.c_str(), nullptr);
                    else if constexpr (std::is_same_v<T, int>)
                        field = readInt(value);
                    else
                        field = value == "1" || value == "true" || value == "yes";
                },
                setting.member);
            break;
        }
    }
    if (!(titleSize >= 6)) titleSize = 6;
    if (!(bodySize >= 6)) bodySize = 6;
    repair(zoom, 0.4f, 4.0f, 1.0f);
    repair(sidebar, 0.05f, 0.4f, 0.17f);
    repair(detail, 0.15f, 0.6f, 0.34f);
    // Values the window cannot live with: text too large to show a row or
    // too small to rasterise, a coverage curve that makes text vanish,
    // rows without height, a start-up mark that never ends. Sizes are held
    // within their range; a gamma that means nothing falls back to its
    // default.
    titleSize = std::min(titleSize, kMaxTextSize);
    bodySize = std::min(bodySize, kMaxTextSize);
    clamp(uiFontSize, 6.0f, kMaxTextSize, 11.5f);
    clamp(weight, 1.0f, 1000.0f, 400.0f);
    repair(gamma, 0.25f, 4.0f, 1.18f);
    clamp(rowPad, 0.0f, 64.0f, 7.0f);
    splashMs = std::clamp(splashMs, 0, kMaxSplashMs);
    return true;
}

bool Config::save(const std::string& path) const {
    // Written whole or not at all, so a crash while saving never leaves the
    // settings cut short.
    std::ostringstream file;
    auto flag = [](bool b) { return b ? "1" : "0"; };
    file << "# zemlo cite. Written on exit; edit it while the shelf is closed.\n"
         << "# Empty font paths mean discover one -- see findSystemFont.\n"
         << "serif_font = " << serifFont << "\n"
         << "mono_font = " << monoFont << "\n"
         << "features = " << features << "\n"
         << "title_size = " << number(titleSize) << "\n"
         << "body_size = " << number(bodySize) << "\n"
         << "ui_font_size = " << number(uiFontSize) << "\n"
         << "weight = " << number(weight) << "\n"
         << "gamma = " << number(gamma) << "\n"
         << "\n"
         << "# The three panes. Fractions of the window, so a resize keeps the\n"
         << "# proportions you chose.\n"
         << "sidebar = " << number(sidebar) << "\n"
         << "detail = " << number(detail) << "\n"
         << "row_pad = " << number(rowPad) << "\n"
         << "banded_rows = " << flag(bandedRows) << "\n"
         << "show_detail = " << flag(showDetail) << "\n"
         << "show_sidebar = " << flag(showSidebar) << "\n"
         << "zen = " << flag(zen) << "\n"
         << "zoom = " << number(zoom) << "\n"
         << "\n"
         << "# Citation keys, and which dialect to export.\n"
         << "key_style = " << keyStyle << "\n"
         << "biblatex = " << flag(biblatex) << "\n"
         << "\n"
         << "# Read a dropped PDF for its title, authors and DOI.\n"
         << "read_pdf_meta = " << flag(readPdfMeta) << "\n"
         << "\n"
         << "# The startup mark.\n"
         << "splash = " << flag(splash) << "\n"
         << "splash_ms = " << splashMs << "\n"
         << "\n"
         << "# Printing a bibliography. Ink on cream.\n"
         << "pdf_font_size_pt = " << number(pdfFontSizePt) << "\n"
         << "pdf_margin_pt = " << number(pdfMarginPt) << "\n"
         << "pdf_a4 = " << flag(pdfA4) << "\n"
         << "style = " << style << "\n";
    return replaceFile(path, file.str());
}

std::string prefFolder() {
#ifndef _WIN32
    // An empty XDG_DATA_HOME means "unset" (the XDG rule); SDL would take it
    // literally and put the folder at the root of the file system.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && !*xdg) unsetenv("XDG_DATA_HOME");
#endif
    char* path = SDL_GetPrefPath("quasmere", "zemlo-cite");
    if (!path) return {};
    std::string folder(path);
    SDL_free(path);
    return folder;
}

}  // namespace zemlo
