/*
 * Finds font files by building fixed, ordered lists of candidate paths and returning the first one
 * that names an existing regular file. The text font and the monospaced font share one candidate
 * builder, which differs only in the file names it asks for. The Runic font has its own list.
 */
#include "app/fontfind.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <SDL.h>

namespace zemlo {
namespace {

// An empty list, or one with no existing file, gives an empty string, which callers read as "none
// found".
std::string firstExisting(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates)
        if (fileExists(path)) return path;
    return {};
}

}  // namespace

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    // The error_code overload turns a missing path or a refused lookup into false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::vector<std::string> systemFontCandidates(bool mono) {
    std::vector<std::string> list;
    std::string base;
    // SDL_GetBasePath returns an allocated string or null, so it is copied and then freed. When it
    // is null, base stays empty and the first candidate becomes a path relative to the working
    // directory.
    if (char* path = SDL_GetBasePath()) {
        base = path;
        SDL_free(path);
    }
    list.push_back(base + "assets/fonts/" + (mono ? "mono.otf" : "serif.otf"));

    // USERPROFILE is tried before HOME, and without either the home candidate is left out.
    const char* home = std::getenv("USERPROFILE");
    if (!home) home = std::getenv("HOME");
    if (home) list.push_back(std::string(home) + "/Projects/kelmanworth/fonts/" + (mono ? "PemraMono.otf" : "PemraFull.otf"));

    if (mono) list.push_back("C:/Windows/Fonts/consola.ttf");
    // This tail is the same for both kinds, so its order decides what either kind falls back to
    // once the earlier candidates are missing.
    for (const char* path : {"C:/Windows/Fonts/georgia.ttf", "C:/Windows/Fonts/times.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "/System/Library/Fonts/Menlo.ttc",
                             "/System/Library/Fonts/Supplemental/Times New Roman.ttf",
                             "/Library/Fonts/Times New Roman.ttf"})
        list.push_back(path);
    return list;
}

std::string findSystemFont(bool mono) {
    return firstExisting(systemFontCandidates(mono));
}

std::vector<std::string> runeFontCandidates() {
    return {"C:/Windows/Fonts/seguihis.ttf",
            "C:/Windows/Fonts/seguisym.ttf",
            "/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf",
            "/usr/share/fonts/noto/NotoSansRunic-Regular.ttf",
            "/System/Library/Fonts/Supplemental/NotoSansRunic-Regular.ttf",
            "/Library/Fonts/NotoSansRunic-Regular.ttf"};
}

std::string findRuneFont() {
    return firstExisting(runeFontCandidates());
}

}  // namespace zemlo
