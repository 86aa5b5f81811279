// The user's settings: one record with defaults, read from and written to
// the commented text file "zemlo-cite.cfg" in the preferences folder.
#pragma once

#include <string>

namespace zemlo {

struct Config {
    std::string serifFont;  // empty: findSystemFont(false)
    std::string monoFont;   // empty: findSystemFont(true)
    float titleSize = 15.0f;
    float bodySize = 12.0f;
    float uiFontSize = 11.5f;
    float weight = 400.0f;
    float gamma = 1.18f;
    std::string features = "calt,liga,kern,tnum";
    float sidebar = 0.17f;  // fractions of the window
    float detail = 0.34f;
    float rowPad = 7.0f;
    bool bandedRows = true;
    bool showDetail = true;
    bool showSidebar = true;
    bool zen = false;
    float zoom = 1.0f;
    std::string keyStyle = "authoryearword";
    bool biblatex = false;
    bool readPdfMeta = true;
    bool splash = true;
    int splashMs = 1200;
    float pdfFontSizePt = 10.0f;
    float pdfMarginPt = 54.0f;
    bool pdfA4 = false;
    std::string style = "authoryear";  // "numeric" or anything else

    // Applies every recognised "key = value" line, then repairs values out
    // of range. False (nothing changed) when the file cannot be opened.
    bool load(const std::string& path);
    // Writes the whole commented file; false when it cannot be opened.
    bool save(const std::string& path) const;
};

// The file name of the settings inside the preferences folder.
inline constexpr const char* kConfigFileName = "zemlo-cite.cfg";

// The per-user preferences folder of "quasmere" / "zemlo-cite", ending in a
// separator, or an empty string when the platform names none.
std::string prefFolder();

}  // namespace zemlo
