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

// A wrapped line with its paragraph's bidirectional levels.
struct Line {
    std::string text;
    text::LineLevels levels;
};

std::vector<Line> wrapParagraphs(Face& face, float size, std::string_view text, float maxWidth) {
    std::vector<std::string> texts = pdf::wrap(face, size, text, maxWidth);
    std::vector<text::LineLevels> levels = text::lineLevels(text, texts);
    std::vector<Line> lines(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) lines[i] = {std::move(texts[i]), std::move(levels[i])};
    return lines;
}

// Where a key too wide for its column may be broken: after its punctuation.
bool keyBreakAfter(char c) { return c == ':' || c == '-' || c == '_' || c == '.' || c == '/' || c == '+'; }

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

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
        const std::vector<Line> lines = wrapParagraphs(serif, fs, reference, textWidth - 18);

        std::vector<Line> extras;
        if (opt.tags && !e.tags.empty()) {
            std::string joined;
            for (const std::string& tag : e.tags) {
                if (!joined.empty()) joined += ", ";
                joined += tag;
            }
            extras.push_back({std::move(joined), {}});
        }
        if (opt.abstracts && e.has("abstract"))
            for (Line& l : wrapParagraphs(mono, small, bib::display(e.get("abstract")), textWidth - 26))
                extras.push_back(std::move(l));
        if (opt.notes && !e.note.empty())
            for (Line& l : wrapParagraphs(mono, small, e.note, textWidth - 26)) extras.push_back(std::move(l));

        const KeyLines key = opt.keys ? keyLines(e.key) : KeyLines{};
        const std::string letter = initialLetter(e);
        const float textDrop = float(extras.size()) * small * 1.28f + float(lines.size()) * fs * 1.32f;
        const float drop = std::max(textDrop, key.drop());
        float needed = 0.6f * fs + drop;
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

        const float first = cursor;
        drawKey(key);

        if (!e.docs.empty()) {
            pen.rect(0.55f * m, cursor + 0.28f * fs, 5, 1);
            pen.fill(opt.accent);
        }

        for (size_t i = 0; i < lines.size(); ++i) {
            pen.text(serif, fs, i == 0 ? textX : textX + 18, cursor, lines[i].text, opt.ink, lines[i].levels);
            cursor -= 1.32f * fs;
        }
        for (const Line& line : extras) {
            pen.text(mono, small, textX + 18, cursor, line.text, opt.muted, line.levels);
            cursor -= 1.28f * small;
        }
        cursor = first - drop - 0.6f * fs;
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

    // A key as the left column prints it: whole, on one line at the small
    // size when it fits the column; else set smaller, down to kKeyShrink of
    // that; and a key too long even then keeps the smallest size and breaks
    // over lines, after its punctuation where a break leaves at least half
    // a line, else between characters.
    struct KeyLines {
        std::vector<std::string> lines;
        float size = 0;
        float lead = 0;  // baseline to baseline
        // How far the lines reach below the first baseline, as the lines
        // of an entry are counted.
        float drop() const { return float(lines.size()) * lead; }
    };

    KeyLines keyLines(std::string_view key) {
        static constexpr float kLimit = 76;
        static constexpr float kKeyShrink = 0.7f;
        KeyLines out;
        if (key.empty()) return out;
        const float width = measure(mono, small, key);
        out.size = width > kLimit ? std::max(kKeyShrink * small, small * kLimit / width) : small;
        out.lead = 1.28f * out.size;
        // Set at the size that makes it as wide as the column, a key fits
        // it: the rounding of the measure must not break it.
        const float room = kLimit + 0.01f;
        while (!key.empty()) {
            if (measure(mono, out.size, key) <= room) {
                out.lines.emplace_back(key);
                break;
            }
            // The longest start of whole characters that fits, at least one
            // character; no line of the column holds 256 bytes.
            std::vector<size_t> ends;
            for (size_t at = 1; at <= key.size() && at <= 256; ++at)
                if (at == key.size() || !continuationByte(key[at])) ends.push_back(at);
            size_t lo = 0, hi = ends.size();  // ends[lo] is kept; ends[hi] (if any) does not fit
            while (hi - lo > 1) {
                const size_t mid = (lo + hi) / 2;
                (measure(mono, out.size, key.substr(0, ends[mid])) <= room ? lo : hi) = mid;
            }
            const size_t fits = ends.empty() ? key.size() : ends[lo];
            size_t cut = fits;
            for (size_t at = fits; at > fits / 2; --at)
                if (keyBreakAfter(key[at - 1])) {
                    cut = at;
                    break;
                }
            out.lines.emplace_back(key.substr(0, cut));
            key.remove_prefix(cut);
        }
        return out;
    }

    // The key's lines right-aligned against the text, the first on the
    // cursor's baseline.
    void drawKey(const KeyLines& key) {
        float y = cursor;
        for (const std::string& line : key.lines) {
            pen.text(mono, key.size, textX - 10 - measure(mono, key.size, line), y, line, opt.accent);
            y -= key.lead;
        }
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
