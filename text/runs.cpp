// Pure left-to-right text (no character of a right-to-left class) skips
// FriBidi entirely; only paragraphs that hold Hebrew, Arabic or the like pay
// for the bidirectional algorithm. A wrapped paragraph is resolved once,
// whole, and its lines take their slices of its levels: a line resolved on
// its own would take its direction from its own first letter, so the last
// line of an Arabic title ending in Latin words would set its full stop on
// the wrong side. Runs are first cut in logical order wherever the face, the
// level or the script changes (common and inherited characters such as
// spaces and digits join the run they are in), then reordered by rule L2:
// from the highest level down to the lowest odd one, every sequence of runs
// at that level or above is reversed.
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

// A text's characters and the byte each starts at.
struct Decoded {
    std::vector<uint32_t> chars;
    std::vector<uint32_t> offsets;
    bool rtl = false;  // something in it may read right to left
};

Decoded decode(std::string_view text) {
    Decoded d;
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        const uint32_t cp = decodeUtf8(text, at, length);
        d.chars.push_back(cp);
        d.offsets.push_back(uint32_t(at));
        d.rtl = d.rtl || mayBeRtl(cp);
        at += length;
    }
    return d;
}

// The resolved levels of a paragraph, its direction taken from its first
// strong character; all 0 when FriBidi fails.
struct Resolved {
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiLevel> levels;
    FriBidiParType direction = FRIBIDI_PAR_ON;
};

Resolved resolve(const std::vector<uint32_t>& chars) {
    const size_t n = chars.size();
    Resolved r;
    r.types.resize(n);
    r.levels.assign(n, 0);
    std::vector<FriBidiBracketType> brackets(n);
    fribidi_get_bidi_types(chars.data(), FriBidiStrIndex(n), r.types.data());
    fribidi_get_bracket_types(chars.data(), FriBidiStrIndex(n), r.types.data(), brackets.data());
    if (fribidi_get_par_embedding_levels_ex(r.types.data(), brackets.data(), FriBidiStrIndex(n), &r.direction,
                                            r.levels.data()) == 0) {
        std::fill(r.levels.begin(), r.levels.end(), FriBidiLevel(0));
        r.direction = FRIBIDI_PAR_LTR;
    }
    return r;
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

std::vector<TextRun> itemize(std::string_view line, const FaceChooser& faceFor, const LineLevels& given) {
    std::vector<TextRun> runs;
    if (line.empty()) return runs;
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();

    const Decoded decoded = decode(line);
    const std::vector<uint32_t>& chars = decoded.chars;
    const std::vector<uint32_t>& offsets = decoded.offsets;
    const size_t n = chars.size();

    std::vector<FriBidiLevel> levels(n, 0);
    bool rtl = false;
    if (given.size() == line.size()) {
        for (size_t i = 0; i < n; ++i) {
            levels[i] = given[offsets[i]];
            rtl = rtl || levels[i] > 0;
        }
    } else if (decoded.rtl) {
        levels = resolve(chars).levels;
        rtl = true;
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

std::vector<LineLevels> lineLevels(std::string_view text, const std::vector<std::string>& lines) {
    std::vector<LineLevels> out(lines.size());
    size_t next = 0;    // the first line not yet placed
    size_t cursor = 0;  // where it may start
    for (size_t begin = 0; next < lines.size() && begin <= text.size();) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view paragraph = text.substr(begin, end - begin);
        const Decoded decoded = decode(paragraph);
        Resolved resolved;
        if (decoded.rtl) resolved = resolve(decoded.chars);
        for (; next < lines.size(); ++next) {
            const std::string& line = lines[next];
            const size_t at = text.find(line, cursor);
            if (at == std::string_view::npos || at < begin || at + line.size() > end) break;
            cursor = at + line.size();
            if (!decoded.rtl || line.empty()) continue;
            const auto& offsets = decoded.offsets;
            const size_t first = size_t(std::lower_bound(offsets.begin(), offsets.end(), uint32_t(at - begin)) - offsets.begin());
            const size_t last = size_t(std::lower_bound(offsets.begin(), offsets.end(), uint32_t(cursor - begin)) - offsets.begin());
            std::vector<FriBidiLevel> levels(resolved.levels.begin() + long(first), resolved.levels.begin() + long(last));
            // Only white space at the line's end changes (back to the
            // paragraph's level); no reordered text or map is wanted.
            if (!levels.empty() &&
                fribidi_reorder_line(0, resolved.types.data() + first, FriBidiStrIndex(levels.size()), 0,
                                     resolved.direction, levels.data(), nullptr, nullptr) == 0)
                continue;
            LineLevels& perByte = out[next];
            perByte.assign(line.size(), 0);
            for (size_t i = first; i < last; ++i) {
                const size_t from = offsets[i] + begin - at;
                const size_t to = i + 1 < offsets.size() ? offsets[i + 1] + begin - at : paragraph.size() + begin - at;
                for (size_t b = from; b < to && b < perByte.size(); ++b) perByte[b] = uint8_t(levels[i - first]);
            }
        }
        if (end >= text.size()) break;
        begin = end + 1;
    }
    return out;
}

}  // namespace zemlo::text
