// Pure left-to-right text (no character of a right-to-left class) skips
// FriBidi entirely; only lines that hold Hebrew, Arabic or the like pay for
// the bidirectional algorithm. Runs are first cut in logical order wherever
// the face, the level or the script changes (common and inherited characters
// such as spaces and digits join the run they are in), then reordered by rule
// L2: from the highest level down to the lowest odd one, every sequence of
// runs at that level or above is reversed.
#include "text/runs.h"

#include <algorithm>

#include <fribidi.h>

namespace zemlo::text {
namespace {

// Marks, joiners and selectors that must be shaped with their base.
bool keepsFace(uint32_t cp, hb_unicode_funcs_t* funcs) {
    if (cp == 0x200D || cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) ||
        (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F))
        return true;
    const hb_unicode_general_category_t cat = hb_unicode_general_category(funcs, cp);
    return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

bool mayBeRtl(uint32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
           (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200F;
}

// Scripts written without spaces between words.
bool ideographic(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
           (cp >= 0x20000 && cp <= 0x3FFFF);
}

bool noBreakBefore(uint32_t cp) {
    switch (cp) {
        case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
        case 0x30FC: case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
        case ')': case ']': case '}': case ',': case '.': case ':': case ';': case '!': case '?':
            return true;
        default:
            return false;
    }
}

bool noBreakAfter(uint32_t cp) {
    return cp == 0x3008 || cp == 0x300A || cp == 0x300C || cp == 0x300E || cp == 0x3010 || cp == 0x3014 ||
           cp == 0xFF08 || cp == '(' || cp == '[' || cp == '{';
}

}  // namespace

size_t pieceEnd(std::string_view word, size_t from) {
    uint32_t previous = 0;
    for (size_t at = from; at < word.size();) {
        const auto lead = static_cast<unsigned char>(word[at]);
        size_t length = 1;
        const uint32_t cp = lead < 0x80 ? lead : decodeUtf8(word, at, length);
        if (at > from && (ideographic(cp) || ideographic(previous)) && !noBreakBefore(cp) && !noBreakAfter(previous))
            return at;
        previous = cp;
        at += length;
    }
    return word.size();
}

uint32_t decodeUtf8(std::string_view text, size_t at, size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    length = 1;
    uint32_t cp = lead;
    if (lead >= 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    }
    size_t i = 1;
    for (; i < length && at + i < text.size(); ++i) cp = cp << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    length = i;
    return cp;
}

std::vector<TextRun> itemize(std::string_view line, const FaceChooser& faceFor) {
    std::vector<TextRun> runs;
    if (line.empty()) return runs;
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();

    std::vector<uint32_t> chars;
    std::vector<uint32_t> offsets;
    bool rtl = false;
    for (size_t at = 0; at < line.size();) {
        size_t length = 0;
        const uint32_t cp = decodeUtf8(line, at, length);
        chars.push_back(cp);
        offsets.push_back(uint32_t(at));
        rtl = rtl || mayBeRtl(cp);
        at += length;
    }
    const size_t n = chars.size();

    std::vector<FriBidiLevel> levels(n, 0);
    if (rtl) {
        std::vector<FriBidiCharType> types(n);
        std::vector<FriBidiBracketType> brackets(n);
        fribidi_get_bidi_types(chars.data(), FriBidiStrIndex(n), types.data());
        fribidi_get_bracket_types(chars.data(), FriBidiStrIndex(n), types.data(), brackets.data());
        FriBidiParType direction = FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), FriBidiStrIndex(n), &direction,
                                                levels.data()) == 0)
            std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    }

    TextRun run;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cp = chars[i];
        const bool attach = i > 0 && keepsFace(cp, funcs);
        const int face = attach ? run.face : faceFor(cp);
        hb_script_t script = hb_unicode_script(funcs, cp);
        const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
        const uint8_t level = uint8_t(levels[i]);
        if (i == 0) {
            run = {offsets[i], offsets[i], face, level, neutral ? HB_SCRIPT_COMMON : script};
        } else if (face != run.face || level != run.level ||
                   (!neutral && run.script != HB_SCRIPT_COMMON && script != run.script)) {
            run.end = offsets[i];
            runs.push_back(run);
            run = {offsets[i], offsets[i], face, level, neutral ? HB_SCRIPT_COMMON : script};
        } else if (!neutral && run.script == HB_SCRIPT_COMMON) {
            run.script = script;
        }
    }
    run.end = uint32_t(line.size());
    runs.push_back(run);

    if (rtl) {
        uint8_t highest = 0, lowestOdd = 255;
        for (const TextRun& r : runs) {
            highest = std::max(highest, r.level);
            if (r.level & 1) lowestOdd = std::min(lowestOdd, r.level);
        }
        for (int level = highest; level >= int(lowestOdd) && level > 0; --level) {
            for (size_t i = 0; i < runs.size();) {
                if (runs[i].level < level) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < runs.size() && runs[j].level >= level) ++j;
                std::reverse(runs.begin() + long(i), runs.begin() + long(j));
                i = j;
            }
        }
    }
    return runs;
}

}  // namespace zemlo::text
