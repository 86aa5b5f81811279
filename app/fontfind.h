// Finding font files when the settings name none: fixed, ordered lists of
// candidate paths, of which the first existing file wins. Files are only
// tested for existence, never opened.
#pragma once

#include <string>
#include <vector>

namespace zemlo {

// True when `path` is not empty and names an existing regular file.
bool fileExists(const std::string& path);

// The candidates for the text font (mono false) or the monospaced font, in
// the order they are tried.
std::vector<std::string> systemFontCandidates(bool mono);
// The first existing candidate, or an empty string.
std::string findSystemFont(bool mono);

// The candidates for a font with Runic letters, in order.
std::vector<std::string> runeFontCandidates();
std::string findRuneFont();

}  // namespace zemlo
