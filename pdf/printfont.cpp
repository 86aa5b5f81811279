// Shaping keeps the PDF text exact without laying out glyph by glyph: each
// glyph is shown at its nominal advance (the /W table), and wherever HarfBuzz
// moved the next glyph (kerning, contextual forms) a TJ number corrects the
// difference. Every glyph shaped is remembered with its advance and the
// characters it came from, which become the width table and the ToUnicode
// map when the face is written out after the last page. A line is first cut
// into runs of one face, direction and script (text/runs.h); a run set right
// to left comes out of HarfBuzz in visual order, and the runs themselves are
// already in visual order, so a line is shown as one text object whose runs
// follow each other. The font file is embedded cut down by hb-subset to the
// glyphs used, keeping their IDs so the content streams stay valid.
#include "pdf/printfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <hb-subset.h>

#include "base/files.h"
#include "pdf/pdfwriter.h"
#include "text/runs.h"

namespace zemlo::pdf {
namespace {

// The characters of text[from, to): at least the one starting at `from`.
std::u32string decodeRange(std::string_view text, size_t from, size_t to) {
    std::u32string chars;
    size_t length = 0;
    do {
        chars += char32_t(text::decodeUtf8(text, from, length));
        from += length;
    } while (from < to && from < text.size());
    return chars;
}

// The UTF-16 hex digits of characters for a bfchar line: four digits each,
// or a surrogate pair above U+FFFF. A value that is no character at all
// (what a malformed byte sequence decodes to) becomes U+FFFD.
std::string utf16Hex(std::u32string_view chars) {
    std::string hex;
    for (uint32_t cp : chars) {
        if (cp <= 0xFFFF) {
            hex += hex4(cp);
        } else if (cp > 0x10FFFF) {
            hex += hex4(0xFFFD);
        } else {
            cp -= 0x10000;
            hex += hex4(0xD800 + (cp >> 10));
            hex += hex4(0xDC00 + (cp & 0x3FF));
        }
    }
    return hex;
}

struct SubsetInputFree {
    void operator()(hb_subset_input_t* p) const { hb_subset_input_destroy(p); }
};

// A PostScript name may hold no spaces, delimiters or other bytes outside
// the printable ASCII letters, digits and a few marks.
std::string cleanName(const char* raw) {
    std::string name;
    for (const char* c = raw; c && *c; ++c)
        if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_')
            name += *c;
    return name;
}

}  // namespace

bool Face::load(FT_Library library, const std::string& path, std::string_view resource,
                std::string_view fontName, std::string& error, int faceIndex) {
    resourceName = resource;
    name = fontName;
    bytes.clear();
    if (!slurpFile(path, bytes) || bytes.empty()) {
        error = "cannot read font: " + path;
        return false;
    }

    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                           faceIndex, &face) != 0) {
        error = "not a usable font: " + path;
        return false;
    }
    ftFace.reset(face);

    hbBlob.reset(hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    hbFace.reset(hb_face_create(hbBlob.get(), unsigned(faceIndex)));
    hbFont.reset(hb_font_create(hbFace.get()));
    hb_font_set_scale(hbFont.get(), 1000, 1000);

    for (const char* tag : {"calt", "liga", "kern", "tnum"}) {
        hb_feature_t feature;
        if (hb_feature_from_string(tag, -1, &feature)) features.push_back(feature);
    }
    return true;
}

bool Face::has(uint32_t cp) {
    if (cp < 128) {
        int8_t& known = ascii_[cp];
        if (known == 0) known = FT_Get_Char_Index(ftFace.get(), cp) != 0 ? 1 : -1;
        return known > 0;
    }
    return FT_Get_Char_Index(ftFace.get(), cp) != 0;
}

ShapedText Face::shape(std::string_view text, const text::LineLevels& levels) {
    ShapedText shaped;
    if (text.empty()) return shaped;
    // Plain ASCII that this face has throughout is one left-to-right run,
    // unless it is a line of a right-to-left paragraph.
    bool simple = levels.empty();
    for (size_t i = 0; simple && i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        simple = byte < 0x80 && has(byte);
    }
    if (simple) {
        shaped.runs.push_back(shapeRun(text, 0, text.size(), false, HB_SCRIPT_LATIN));
        shaped.width = shaped.runs.back().width;
        return shaped;
    }
    std::vector<Face*> faces{this};
    const auto chooser = [&](uint32_t cp) -> int {
        if (has(cp)) return 0;
        Face* other = fallbacks ? fallbacks->fallbackFor(cp) : nullptr;
        if (!other) {
            if (fallbacks) fallbacks->noteMissing(cp);
            return 0;
        }
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i] == other) return int(i);
        faces.push_back(other);
        return int(faces.size() - 1);
    };
    for (const text::TextRun& run : text::itemize(text, chooser, levels)) {
        ShapedRun piece = faces[size_t(run.face)]->shapeRun(text, run.start, run.end, run.rtl(), run.script);
        shaped.width += piece.width;
        shaped.runs.push_back(std::move(piece));
    }
    return shaped;
}

ShapedRun Face::shapeRun(std::string_view text, size_t start, size_t end, bool rtl, hb_script_t script) {
    ShapedRun run;
    run.face = this;
    if (start >= end || end > text.size()) return run;

    const ft::HbBuffer handle(hb_buffer_create());
    hb_buffer_t* buffer = handle.get();
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(start), int(end - start));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (script != HB_SCRIPT_COMMON) hb_buffer_set_script(buffer, script);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont.get(), buffer, features.data(), unsigned(features.size()));

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::string pending;
    bool inOrder = true;
    for (unsigned i = 1; i < count && inOrder; ++i) inOrder = rtl ? info[i].cluster < info[i - 1].cluster : info[i].cluster > info[i - 1].cluster;
    if (!inOrder) run.actualText = "FEFF" + utf16Hex(decodeRange(text, start, end));
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t glyph = info[i].codepoint;
        const uint32_t cluster = info[i].cluster;
        const int32_t advance = pos[i].x_advance;
        run.width += float(advance);

        auto found = widths.find(glyph);
        if (found == widths.end())
            found = widths.emplace(glyph, hb_font_get_glyph_h_advance(hbFont.get(), glyph)).first;
        // The missing glyph stands for no character: what it replaced is
        // not in the face, and one entry could name only one of them.
        if (glyph != 0 && cluster < text.size() && !toUnicode.count(glyph)) {
            // A glyph that is its cluster's only glyph (a ligature, a composed
            // accent) stands for all of the cluster's characters, so copying
            // "office" gives "office" and not "ofce". Otherwise it gets the
            // cluster's first character. Clusters run backwards in a
            // right-to-left run, so the cluster's end is its neighbour in the
            // logical direction.
            const unsigned before = rtl ? i + 1 : i - 1;  // wraps for i == 0: out of range
            const unsigned after = rtl ? i - 1 : i + 1;
            const bool alone = (before >= count || info[before].cluster != cluster) &&
                               (after >= count || info[after].cluster != cluster);
            const size_t stop = after < count && info[after].cluster > cluster ? info[after].cluster : end;
            toUnicode.emplace(glyph, decodeRange(text, cluster, alone ? stop : cluster + 1));
        }

        pending += hex4(glyph);
        const float delta = float(found->second - advance);
        if (std::fabs(delta) > 0.5f) {
            run.tj += '<';
            run.tj += pending;
            run.tj += '>';
            run.tj += fmt(delta);
            run.tj += ' ';
            pending.clear();
        }
    }
    if (!pending.empty()) {
        run.tj += '<';
        run.tj += pending;
        run.tj += '>';
    }
    return run;
}

void Face::release() {
    hbFont.reset();
    hbFace.reset();
    hbBlob.reset();
    ftFace.reset();
}

std::string Face::subset() const {
    const std::unique_ptr<hb_subset_input_t, SubsetInputFree> input(hb_subset_input_create_or_fail());
    if (!input) return bytes;
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
    hb_set_add(glyphs, 0);
    for (const auto& entry : widths) hb_set_add(glyphs, entry.first);
    // Nothing reads the layout tables again once the text is shaped.
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "kerx", "DSIG", "hdmx",
                            "VDMX", "LTSH", "PCLT", "vhea", "vmtx", "VORG", "COLR", "CPAL", "CBDT", "CBLC", "sbix",
                            "SVG ", "EBDT", "EBLC", "EBSC", "meta"})
        hb_set_add(drop, hb_tag_from_string(tag, 4));
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_face_t* cut = hb_subset_or_fail(hbFace.get(), input.get());
    if (!cut) return bytes;
    hb_blob_t* blob = hb_face_reference_blob(cut);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    std::string out(data ? data : "", data ? length : 0);
    hb_blob_destroy(blob);
    hb_face_destroy(cut);
    return out.empty() ? bytes : out;
}

std::string Face::subsetName() const {
    // The tag only has to differ between different subsets of one font, so
    // a hash of the glyph set and the name (FNV-1a) spelt in capitals does.
    uint32_t hash = 2166136261u;
    const auto mix = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 16777619u;
        }
    };
    for (char c : name) mix(uint32_t(static_cast<unsigned char>(c)));
    for (const auto& entry : widths) mix(entry.first);
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += char('A' + hash % 26);
        hash /= 26;
        hash = hash * 2654435761u + uint32_t(i);
    }
    return tag + "+" + name;
}

Face* FontSet::fallbackFor(uint32_t cp) {
    const text::FontFile& file = finder_.find(cp);
    if (file.empty()) return nullptr;
    Face* face = nullptr;
    bool known = false;
    for (const auto& [loaded, at] : byFile_) {
        if (loaded == file) {
            face = at;
            known = true;
            break;
        }
    }
    if (!known) {
        auto made = std::make_unique<Face>();
        std::string error;
        const std::string resource = "F" + std::to_string(faces_.size() + 3);
        // Bitmap-only faces (colour emoji) have no outlines to embed.
        if (made->load(library_, file.path, resource, "ZemloFallback", error, file.index) &&
            FT_IS_SCALABLE(made->ftFace.get())) {
            const std::string name = cleanName(FT_Get_Postscript_Name(made->ftFace.get()));
            if (!name.empty()) made->name = name;
            face = made.get();
            faces_.push_back(std::move(made));
        }
        byFile_.emplace_back(file, face);
    }
    return face && face->has(cp) ? face : nullptr;
}

void FontSet::release() {
    for (const auto& face : faces_) face->release();
}

bool Face::cff() const {
    return bytes.size() > 4 && bytes.compare(0, 4, "OTTO") == 0;
}

std::string Face::widthList() const {
    std::string list;
    bool open = false;
    uint32_t next = 0;
    for (const auto& [glyph, advance] : widths) {
        if (!open || glyph != next) {
            if (open) list += "] ";
            list += std::to_string(glyph);
            list += " [ ";
            open = true;
        }
        list += std::to_string(advance);
        list += ' ';
        next = glyph + 1;
    }
    if (open) list += "] ";
    return list;
}

std::string Face::toUnicodeCMap() const {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CMapName /ZemloToUnicode def\n"
        "/CMapType 2 def\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "1 begincodespacerange\n"
        "<0000> <FFFF>\n"
        "endcodespacerange\n";
    size_t left = toUnicode.size();
    size_t inBlock = 0;
    for (const auto& [glyph, chars] : toUnicode) {
        if (inBlock == 0) {
            cmap += std::to_string(std::min<size_t>(left, 100));
            cmap += " beginbfchar\n";
        }
        cmap += '<';
        cmap += hex4(glyph);
        cmap += "> <";
        cmap += utf16Hex(chars);
        cmap += ">\n";
        --left;
        if (++inBlock == 100 || left == 0) {
            cmap += "endbfchar\n";
            inBlock = 0;
        }
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

void Face::write(Writer& writer) const {
    const bool isCff = cff();
    const std::string fontName = subsetName();
    const std::string file = subset();
    writer.begin(objType0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + fontName +
                               " /Encoding /Identity-H /DescendantFonts [ " + std::to_string(objCidFont) +
                               " 0 R ] /ToUnicode " + std::to_string(objToUnicode) + " 0 R >>");

    std::string cid = "<< /Type /Font /Subtype /CIDFontType";
    cid += isCff ? "0" : "2";
    cid += " /BaseFont /" + fontName +
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
           std::to_string(objDescriptor) + " 0 R /DW 600 /W [ " + widthList() + "] ";
    if (!isCff) cid += "/CIDToGIDMap /Identity ";
    cid += ">>";
    writer.begin(objCidFont, cid);

    const FT_FaceRec_* ft = ftFace.get();
    const float s = ft->units_per_EM ? 1000.0f / float(ft->units_per_EM) : 1.0f;
    std::string descriptor = "<< /Type /FontDescriptor /FontName /" + fontName + " /Flags 4 /FontBBox [" +
                             fmt(float(ft->bbox.xMin) * s) + ' ' + fmt(float(ft->bbox.yMin) * s) + ' ' +
                             fmt(float(ft->bbox.xMax) * s) + ' ' + fmt(float(ft->bbox.yMax) * s) +
                             "] /ItalicAngle 0 /Ascent " + fmt(float(ft->ascender) * s) + " /Descent " +
                             fmt(float(ft->descender) * s) + " /CapHeight 700 /StemV 80 ";
    descriptor += isCff ? "/FontFile3 " : "/FontFile2 ";
    descriptor += std::to_string(objFontFile) + " 0 R >>";
    writer.begin(objDescriptor, descriptor);

    writer.beginDeflatedStream(objFontFile,
                               isCff ? std::string("/Subtype /OpenType") : "/Length1 " + std::to_string(file.size()), file);
    writer.beginStream(objToUnicode, "", toUnicodeCMap());
}

void Pen::text(Face& face, float size, float x, float y, std::string_view text, Color color,
               const std::vector<uint8_t>& levels) {
    if (text.empty()) return;
    const ShapedText shaped = face.shape(text, levels);
    bool open = false;
    for (const ShapedRun& run : shaped.runs) {
        if (run.tj.empty()) continue;
        if (!open) {
            data += "BT\n";
            data += rgb(color);
            data += " rg\n";
        }
        data += '/';
        data += run.face->resourceName;
        data += ' ';
        data += fmt(size);
        data += " Tf\n";
        if (!open) {
            data += "1 0 0 1 ";
            data += fmt(x);
            data += ' ';
            data += fmt(y);
            data += " Tm\n";
            open = true;
        }
        if (!run.actualText.empty()) {
            data += "/Span << /ActualText <";
            data += run.actualText;
            data += "> >> BDC\n";
        }
        data += '[';
        data += run.tj;
        data += "] TJ\n";
        if (!run.actualText.empty()) data += "EMC\n";
    }
    if (open) data += "ET\n";
}

}  // namespace zemlo::pdf
