// Shaping keeps the PDF text exact without laying out glyph by glyph: each
// glyph is shown at its nominal advance (the /W table), and wherever HarfBuzz
// moved the next glyph (kerning, contextual forms) a TJ number corrects the
// difference. Every glyph shaped is remembered with its advance and the
// characters it came from, which become the width table and the ToUnicode
// map when the face is written out after the last page.
#include "pdf/printfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pdf/pdfwriter.h"

namespace zemlo::pdf {
namespace {

// The character starting at `at`, by its lead byte; a sequence cut short by
// the end of the text uses the bytes that are there. `length` receives the
// bytes it spans.
uint32_t decodeAt(std::string_view text, size_t at, size_t& length) {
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
    for (size_t i = 1; i < length && at + i < text.size(); ++i)
        cp = cp << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return cp;
}

// The characters of text[from, to): at least the one starting at `from`.
std::u32string decodeRange(std::string_view text, size_t from, size_t to) {
    std::u32string chars;
    size_t length = 0;
    do {
        chars += char32_t(decodeAt(text, from, length));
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

}  // namespace

bool Face::load(FT_Library library, const std::string& path, std::string_view resource,
                std::string_view fontName, std::string& error) {
    resourceName = resource;
    name = fontName;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    long size = -1;
    if (file && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    bytes.clear();
    // Read in chunks rather than trusting the size: a folder opens and
    // reports an absurd size, then reads nothing.
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        char chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    }
    if (file) std::fclose(file);
    if (bytes.empty()) {
        error = "cannot read font: " + path;
        return false;
    }

    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                           0, &face) != 0) {
        error = "not a usable font: " + path;
        return false;
    }
    ftFace.reset(face);

    hbBlob.reset(hb_blob_create(bytes.data(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    hbFace.reset(hb_face_create(hbBlob.get(), 0));
    hbFont.reset(hb_font_create(hbFace.get()));
    hb_font_set_scale(hbFont.get(), 1000, 1000);

    for (const char* tag : {"calt", "liga", "kern", "tnum"}) {
        hb_feature_t feature;
        if (hb_feature_from_string(tag, -1, &feature)) features.push_back(feature);
    }
    return true;
}

ShapedRun Face::shape(std::string_view text) {
    ShapedRun run;
    if (text.empty()) return run;

    const HbBufferHandle handle(hb_buffer_create());
    hb_buffer_t* buffer = handle.get();
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont.get(), buffer, features.data(), unsigned(features.size()));

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::string pending;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t glyph = info[i].codepoint;
        const uint32_t cluster = info[i].cluster;
        const int32_t advance = pos[i].x_advance;
        run.width += float(advance);

        auto found = widths.find(glyph);
        if (found == widths.end())
            found = widths.emplace(glyph, hb_font_get_glyph_h_advance(hbFont.get(), glyph)).first;
        if (cluster < text.size() && !toUnicode.count(glyph)) {
            // A glyph that is its cluster's only glyph (a ligature, a composed
            // accent) stands for all of the cluster's characters, so copying
            // "office" gives "office" and not "ofce". Otherwise it gets the
            // cluster's first character.
            const bool alone = (i == 0 || info[i - 1].cluster != cluster) &&
                               (i + 1 == count || info[i + 1].cluster != cluster);
            const size_t end = i + 1 < count && info[i + 1].cluster > cluster ? info[i + 1].cluster : text.size();
            toUnicode.emplace(glyph, decodeRange(text, cluster, alone ? end : cluster + 1));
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
    writer.begin(objType0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                               " /Encoding /Identity-H /DescendantFonts [ " + std::to_string(objCidFont) +
                               " 0 R ] /ToUnicode " + std::to_string(objToUnicode) + " 0 R >>");

    std::string cid = "<< /Type /Font /Subtype /CIDFontType";
    cid += isCff ? "0" : "2";
    cid += " /BaseFont /" + name +
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
           std::to_string(objDescriptor) + " 0 R /DW 600 /W [ " + widthList() + "] ";
    if (!isCff) cid += "/CIDToGIDMap /Identity ";
    cid += ">>";
    writer.begin(objCidFont, cid);

    const FT_FaceRec_* ft = ftFace.get();
    const float s = ft->units_per_EM ? 1000.0f / float(ft->units_per_EM) : 1.0f;
    std::string descriptor = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" +
                             fmt(float(ft->bbox.xMin) * s) + ' ' + fmt(float(ft->bbox.yMin) * s) + ' ' +
                             fmt(float(ft->bbox.xMax) * s) + ' ' + fmt(float(ft->bbox.yMax) * s) +
                             "] /ItalicAngle 0 /Ascent " + fmt(float(ft->ascender) * s) + " /Descent " +
                             fmt(float(ft->descender) * s) + " /CapHeight 700 /StemV 80 ";
    descriptor += isCff ? "/FontFile3 " : "/FontFile2 ";
    descriptor += std::to_string(objFontFile) + " 0 R >>";
    writer.begin(objDescriptor, descriptor);

    writer.beginStream(objFontFile, isCff ? std::string("/Subtype /OpenType") : "/Length1 " + std::to_string(bytes.size()),
                       bytes);
    writer.beginStream(objToUnicode, "", toUnicodeCMap());
}

void Pen::text(Face& face, float size, float x, float y, std::string_view text, Color color) {
    if (text.empty()) return;
    const ShapedRun run = face.shape(text);
    if (run.tj.empty()) return;
    data += "BT\n";
    data += rgb(color);
    data += " rg\n/";
    data += face.resourceName;
    data += ' ';
    data += fmt(size);
    data += " Tf\n1 0 0 1 ";
    data += fmt(x);
    data += ' ';
    data += fmt(y);
    data += " Tm\n[";
    data += run.tj;
    data += "] TJ\nET\n";
}

}  // namespace zemlo::pdf
