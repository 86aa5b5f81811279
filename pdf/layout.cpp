// The bibliography is laid out top to bottom with a baseline cursor. Each
// entry's height is worked out before it is drawn, so an entry moves whole to
// the next page when it does not fit (one taller than a page starts a fresh
// page and runs past the bottom). The page contents are kept as separate
// streams until the end, when the page numbers (which need the page count)
// are added and the objects are written: catalog, page tree, information,
// then the two fonts and the fallback faces the text needed, then a page
// object and a content stream per page, all numbered in advance. The finished file goes to a temporary file beside the
// target, which is renamed over it only when every byte was written.
#include "pdf/pdf.h"

#include <algorithm>
#include <cstdio>

#include "bib/latex.h"
#include "base/files.h"
#include "pdf/pdfwriter.h"
#include "pdf/printfont.h"
#include "text/runs.h"

namespace zemlo {
namespace pdf {

std::vector<std::string> wrap(Face& face, float size, std::string_view text, float maxWidth) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    while (true) {
        const size_t stop = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, stop - start);
        std::string line;
        size_t w = 0;
        while (true) {
            const size_t space = std::min(paragraph.find(' ', w), paragraph.size());
            const std::string_view word = paragraph.substr(w, space - w);
            // Ideographic text breaks between characters, with no space.
            for (size_t from = 0;;) {
                const size_t end = text::pieceEnd(word, from);
                const std::string_view piece = word.substr(from, end - from);
                if (line.empty()) {
                    line = piece;
                } else {
                    std::string candidate = line;
                    if (from == 0) candidate += ' ';
                    candidate += piece;
                    if (face.shape(candidate).width * size / 1000.0f > maxWidth) {
                        lines.push_back(std::move(line));
                        line = piece;
                    } else {
                        line = std::move(candidate);
                    }
                }
                if (end >= word.size()) break;
                from = end;
            }
            if (space >= paragraph.size()) break;
            w = space + 1;
        }
        lines.push_back(std::move(line));
        if (stop >= text.size()) break;
        start = stop + 1;
    }
    return lines;
}

}  // namespace pdf

namespace {

using pdf::Face;
using pdf::Pen;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The first character of the first author's surname: ASCII upper-cased, any
// other character whole and unchanged.
std::string initialLetter(const Entry& entry) {
    const std::string surname = entry.firstSurname();
    if (surname.empty()) return {};
    const auto lead = static_cast<unsigned char>(surname[0]);
    if (lead < 0x80) {
        char c = char(lead);
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return std::string(1, c);
    }
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return surname.substr(0, std::min(length, surname.size()));
}

// Drops the last character whole, so a shortened key never ends in a
// broken UTF-8 sequence.
void dropLastCharacter(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

std::string escapeLiteral(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

class Layout {
public:
    Layout(const PdfOptions& o, Face& f1, Face& f2) : opt(o), serif(f1), mono(f2) {
        W = o.a4 ? 595.28f : 612.0f;
        H = o.a4 ? 841.89f : 792.0f;
        m = o.margin;
        fs = o.fontSize;
        small = 0.82f * fs;
        top = H - m - 26;
        const float keyColumn = o.keys ? 86.0f : 0.0f;
        textX = m + keyColumn;
        textWidth = W - 2 * m - keyColumn;
        bottom = o.pageNumbers ? m + 20 : m;
    }

    void startPage() {
        if (pageOpen) {
            pages.push_back(std::move(pen.data));
            pen.data.clear();
        }
        pen.rect(0, 0, W, H);
        pen.fill(opt.paper);
        std::string running = opt.title.empty() ? std::string("Bibliography") : opt.title;
        if (pageIndex > 0) running += " (continued)";
        const float headY = H - m - 12;
        pen.text(serif, small, m, headY, running, opt.muted);
        if (pageIndex == 0 && !opt.subtitle.empty())
            pen.text(mono, small, W - m - measure(mono, small, opt.subtitle), headY, opt.subtitle, opt.muted);
        pen.rect(m, H - m - 17, W - 2 * m, 0.6f);
        pen.fill(opt.accent);
        cursor = top - fs;
        pageOpen = true;
        pageFull = false;
        ++pageIndex;
        previousLetter.clear();
    }

    void entry(const Entry& e, int number) {
        const std::string reference = bib::format(e, opt.style, opt.style == bib::Style::Numeric ? number : 0);
        const std::vector<std::string> lines = pdf::wrap(serif, fs, reference, textWidth - 18);

        std::vector<std::string> extras;
        if (opt.tags && !e.tags.empty()) {
            std::string joined;
            for (const std::string& tag : e.tags) {
                if (!joined.empty()) joined += ", ";
                joined += tag;
            }
            extras.push_back(std::move(joined));
        }
        if (opt.abstracts && e.has("abstract"))
            for (std::string& l : pdf::wrap(mono, small, bib::display(e.get("abstract")), textWidth - 26))
                extras.push_back(std::move(l));
        if (opt.notes && !e.note.empty())
            for (std::string& l : pdf::wrap(mono, small, e.note, textWidth - 26)) extras.push_back(std::move(l));

        const std::string letter = initialLetter(e);
        float needed = 0.6f * fs + float(extras.size()) * small * 1.28f + float(lines.size()) * fs * 1.32f;
        if (opt.dividers && !letter.empty() && !previousLetter.empty() && letter != previousLetter)
            needed += 1.6f * fs;

        if (pageFull || (cursor - needed < bottom && cursor < top - 2 * fs)) startPage();

        if (opt.dividers && !letter.empty() && letter != previousLetter) {
            if (!previousLetter.empty()) {
                cursor -= 0.5f * fs;
                pen.rect(textX, cursor + 0.4f * fs, 0.25f * textWidth, 0.5f);
                pen.fill(opt.rule);
                cursor -= 0.9f * fs;
            }
            previousLetter = letter;
        }

        if (opt.keys && !e.key.empty()) drawKey(e.key);

        if (!e.docs.empty()) {
            pen.rect(0.55f * m, cursor + 0.28f * fs, 5, 1);
            pen.fill(opt.accent);
        }

        for (size_t i = 0; i < lines.size(); ++i) {
            pen.text(serif, fs, i == 0 ? textX : textX + 18, cursor, lines[i], opt.ink);
            cursor -= 1.32f * fs;
        }
        for (const std::string& line : extras) {
            pen.text(mono, small, textX + 18, cursor, line, opt.muted);
            cursor -= 1.28f * small;
        }
        cursor -= 0.6f * fs;
        // The next page is started by the next entry, so a bibliography whose
        // last entry runs past the bottom gets no empty page after it.
        if (cursor < bottom) pageFull = true;
    }

    void finishPages() {
        pages.push_back(std::move(pen.data));
        pen.data.clear();
        if (!opt.pageNumbers) return;
        const std::string total = std::to_string(pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::string label = std::to_string(i + 1) + " / " + total;
            Pen foot;
            foot.text(mono, small, (W - measure(mono, small, label)) / 2, 0.6f * m, label, opt.muted);
            pages[i] += foot.data;
        }
    }

    std::string assemble(const pdf::FontSet& fallbacks) {
        pdf::Writer writer;
        writer.out = pdf::kHeader;
        const int catalog = writer.reserve();
        const int tree = writer.reserve();
        const int info = writer.reserve();
        std::vector<Face*> faces{&serif, &mono};
        for (const auto& face : fallbacks.faces()) faces.push_back(face.get());
        for (Face* face : faces) {
            face->objType0 = writer.reserve();
            face->objCidFont = writer.reserve();
            face->objDescriptor = writer.reserve();
            face->objFontFile = writer.reserve();
            face->objToUnicode = writer.reserve();
        }
        std::vector<int> pageObjects;
        std::vector<int> contentObjects;
        for (size_t i = 0; i < pages.size(); ++i) {
            pageObjects.push_back(writer.reserve());
            contentObjects.push_back(writer.reserve());
        }

        std::string resources = "/Font <<";
        for (const Face* face : faces) resources += " /" + face->resourceName + ' ' + std::to_string(face->objType0) + " 0 R";
        resources += " >>";
        const std::string box = pdf::fmt(W) + ' ' + pdf::fmt(H);
        for (size_t i = 0; i < pages.size(); ++i) {
            writer.begin(pageObjects[i], "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 " +
                                             box + "] /Resources << " + resources + " >> /Contents " +
                                             std::to_string(contentObjects[i]) + " 0 R >>");
            writer.beginStream(contentObjects[i], "", pages[i]);
        }
        pages.clear();

        std::string kids;
        for (int object : pageObjects) kids += std::to_string(object) + " 0 R ";
        writer.begin(tree, "<< /Type /Pages /Count " + std::to_string(pageObjects.size()) + " /Kids [ " + kids + "] >>");
        writer.begin(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
        const std::string title = opt.title.empty() ? std::string("Bibliography") : opt.title;
        writer.begin(info, "<< /Title (" + escapeLiteral(title) +
                               ") /Producer (zemlo cite 0.1.0) /Creator (zemlo cite) >>");
        for (const Face* face : faces) face->write(writer);
        return writer.finish(catalog, info);
    }

private:
    static float measure(Face& face, float size, std::string_view text) {
        return face.shape(text).width * size / 1000.0f;
    }

    // The key in the left column, right-aligned against the text, shortened
    // with an ellipsis when it is wider than the column.
    void drawKey(std::string key) {
        constexpr float kLimit = 76;
        if (measure(mono, small, key) > kLimit) {
            while (key.size() > 4 && measure(mono, small, key + std::string(kEllipsis)) > kLimit)
                dropLastCharacter(key);
            key += kEllipsis;
        }
        pen.text(mono, small, textX - 10 - measure(mono, small, key), cursor, key, opt.accent);
    }

    const PdfOptions& opt;
    Face& serif;
    Face& mono;
    float W, H, m, fs, small, top, textX, textWidth, bottom;
    float cursor = 0;
    int pageIndex = 0;
    bool pageOpen = false;
    bool pageFull = false;
    std::string previousLetter;
    Pen pen;
    std::vector<std::string> pages;
};

}  // namespace

bool exportBibliographyPdf(const std::string& path, const Shelf& shelf, const std::vector<uint64_t>& indices,
                           const PdfOptions& options, std::string& error) {
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    ft::Library library(raw);
    // Declared after the library so they are freed before it.
    pdf::FontSet fallbacks(library.get());
    Face serif;
    Face mono;
    serif.fallbacks = &fallbacks;
    mono.fallbacks = &fallbacks;
    if (!serif.load(library.get(), options.serifFont, "F1", "ZemloSerif", error)) return false;
    const std::string& monoPath = options.monoFont.empty() ? options.serifFont : options.monoFont;
    if (!mono.load(library.get(), monoPath, "F2", "ZemloMono", error)) return false;

    std::string file;
    {
        Layout layout(options, serif, mono);
        layout.startPage();
        int number = 0;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (options.progress && i % 256 == 0 && !options.progress(i, indices.size())) {
                error = "cancelled";
                return false;
            }
            if (indices[i] >= shelf.entries.size()) continue;
            layout.entry(shelf.entries[size_t(indices[i])], ++number);
        }
        if (options.progress && !options.progress(indices.size(), indices.size())) {
            error = "cancelled";
            return false;
        }
        layout.finishPages();
        file = layout.assemble(fallbacks);
    }
    if (fallbacks.missing() > 0)
        std::fprintf(stderr, "no installed font has %zu of the printed characters; they print as boxes\n",
                     fallbacks.missing());
    serif.release();
    mono.release();
    fallbacks.release();
    library.reset();

    if (!writeAtomically(path, file)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace zemlo
