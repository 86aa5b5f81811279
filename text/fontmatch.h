// Fallback fonts: for a character the chosen face lacks, the installed font
// that fontconfig ranks first for the character's script and language and
// that has the character. Answers are remembered, so each character is
// looked up once per finder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zemlo::text {

// One face of a font file (collections hold several).
struct FontFile {
    std::string path;
    int index = 0;
    bool operator==(const FontFile&) const = default;
    bool empty() const { return path.empty(); }
};

class FallbackFinder {
public:
    // `preferColor` ranks colour (emoji) fonts first, for the screen; the
    // printer wants outlines.
    explicit FallbackFinder(bool preferColor = true);
    ~FallbackFinder();
    FallbackFinder(const FallbackFinder&) = delete;
    FallbackFinder& operator=(const FallbackFinder&) = delete;

    // The font for a character, or an empty FontFile when no installed font
    // has it (or fontconfig could not start).
    const FontFile& find(uint32_t codePoint);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The fontconfig language that picks fonts for the character's script
// ("ar", "he", "zh-cn", "ja", "ko", "hi", "el", "ru", "und-zsye" for emoji),
// or an empty string for a script without one.
std::string languageFor(uint32_t codePoint);

// True for pictographic emoji.
bool isEmoji(uint32_t codePoint);

}  // namespace zemlo::text
