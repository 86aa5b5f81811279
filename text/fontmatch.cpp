// The finder keeps its own fontconfig configuration (loaded on the first
// look-up, so a program that never meets a foreign character never scans the
// fonts) and, per language, the font list fontconfig sorts for a sans-serif
// face in that language. A character's font is the first of that list whose
// character set has it, which is the order fontconfig itself would use.
#include "text/fontmatch.h"

#include <map>
#include <unordered_map>

#include <fontconfig/fontconfig.h>
#include <hb.h>

namespace zemlo::text {
namespace {

// Deleters that hand each fontconfig object to its own destroy call when its owning unique_ptr
// goes.
struct ConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};

}  // namespace

// Tests code point ranges only, with no property lookup; for example, U+1F600 and U+2764 both
// count as emoji.
bool isEmoji(uint32_t cp) {
    return (cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x1F000 && cp <= 0x1F2FF) ||
           (cp >= 0x2B00 && cp <= 0x2BFF);
}

std::string languageFor(uint32_t cp) {
    // Emoji are tested first, so a pictograph gets the emoji language whatever script HarfBuzz
    // gives it.
    if (isEmoji(cp)) return "und-zsye";
    switch (hb_unicode_script(hb_unicode_funcs_get_default(), cp)) {
        case HB_SCRIPT_ARABIC: return "ar";
        case HB_SCRIPT_HEBREW: return "he";
        case HB_SCRIPT_HAN: return "zh-cn";
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA: return "ja";
        case HB_SCRIPT_HANGUL: return "ko";
        case HB_SCRIPT_DEVANAGARI: return "hi";
        case HB_SCRIPT_BENGALI: return "bn";
        case HB_SCRIPT_TAMIL: return "ta";
        case HB_SCRIPT_THAI: return "th";
        case HB_SCRIPT_GREEK: return "el";
        case HB_SCRIPT_CYRILLIC: return "ru";
        case HB_SCRIPT_ARMENIAN: return "hy";
        case HB_SCRIPT_GEORGIAN: return "ka";
        case HB_SCRIPT_ETHIOPIC: return "am";
        // Latin and any unlisted script give an empty string, which listFor turns into a
        // sans-serif query with no language.
        default: return {};
    }
}

struct FallbackFinder::Impl {
    bool preferColor = true;
    bool started = false;
    std::unique_ptr<FcConfig, ConfigFree> config;
    // A null set from a failed sort is stored too, so that language is not sorted again.
    std::map<std::string, std::unique_ptr<FcFontSet, FontSetFree>> sorted;  // by language
    // Every answer is kept, empty ones included, so a character no font has is searched only once.
    std::unordered_map<uint32_t, FontFile> found;

    // Builds a sans-serif pattern for the language, lets the configuration's rules and then the
    // defaults fill it in, and sorts the installed fonts against it.
    FcFontSet* listFor(const std::string& language) {
        auto at = sorted.find(language);
        if (at != sorted.end()) return at->second.get();
        std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        if (!language.empty()) {
            FcLangSet* langs = FcLangSetCreate();
            FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language.c_str()));
            FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
            FcLangSetDestroy(langs);
        }
        // Only the emoji query names colour: preferColor ranks colour fonts first, and false ranks
        // fonts without colour first.
        if (language == "und-zsye") FcPatternAddBool(pattern.get(), FC_COLOR, preferColor ? FcTrue : FcFalse);
        FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        // The trimmed sort leaves out fonts whose coverage adds nothing to the fonts ranked ahead
        // of them.
        FcFontSet* set = FcFontSort(config.get(), pattern.get(), FcTrue, nullptr, &result);
        return sorted.emplace(language, std::unique_ptr<FcFontSet, FontSetFree>(set)).first->second.get();
    }
};

// No fonts are scanned here; the first find that misses the cache loads the configuration.
FallbackFinder::FallbackFinder(bool preferColor) : impl_(std::make_unique<Impl>()) {
    impl_->preferColor = preferColor;
}

FallbackFinder::~FallbackFinder() = default;

// The returned reference points into an unordered_map, whose elements stay in place when it grows,
// so it stays valid as long as the finder does.
const FontFile& FallbackFinder::find(uint32_t cp) {
    Impl& d = *impl_;
    if (auto hit = d.found.find(cp); hit != d.found.end()) return hit->second;
    // Loading is tried once; if it fails, config stays null and every later character gets a
    // cached empty answer.
    if (!d.started) {
        d.started = true;
        d.config.reset(FcInitLoadConfigAndFonts());
    }
    FontFile& answer = d.found[cp];
    if (!d.config) return answer;
    FcFontSet* set = d.listFor(languageFor(cp));
    // Fonts are tried in fontconfig's rank, and a font is passed over when it has no character
    // set, lacks the character or has no file name.
    for (int i = 0; set && i < set->nfont; ++i) {
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp))
            continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        // A face without an index keeps 0, the file's first face.
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        answer.path = reinterpret_cast<const char*>(file);
        answer.index = index;
        break;
    }
    return answer;
}

}  // namespace zemlo::text
