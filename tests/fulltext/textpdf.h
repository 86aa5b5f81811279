// Small PDFs with known text, made by the tests themselves: one page per
// string, Helvetica, the text broken into lines of about 80 characters.
// Poppler reads them like any paper, so each page's words are findable.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace testpdf {

inline std::string pdfString(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

inline std::string makePdf(const std::vector<std::string>& pages) {
    std::vector<std::string> objects;  // object i + 1
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
                          " /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        std::string content = "BT /F1 9 Tf 11 TL 40 760 Td\n";
        const std::string& text = pages[i];
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = at + 80 < text.size() ? text.rfind(' ', at + 80) : text.size();
            if (end == std::string::npos || end <= at) end = std::min(text.size(), at + 80);
            content += pdfString(text.substr(at, end - at)) + " Tj T*\n";
            at = end < text.size() && text[end] == ' ' ? end + 1 : end;
        }
        content += "ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Words that are no English words and differ from paper to paper, so each
// paper adds its own to the index: `count` of them, made from `seed`.
inline std::string madeUpWords(unsigned seed, int count) {
    static const char* kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "qu", "xi", "by"};
    std::string out;
    unsigned x = seed * 2654435761u + 12345u;
    for (int i = 0; i < count; ++i) {
        if (i) out += ' ';
        const int syllables = 2 + static_cast<int>(x % 3);
        for (int s = 0; s < syllables; ++s) {
            x = x * 1103515245u + 12345u;
            out += kSyllables[(x >> 16) % 12];
        }
    }
    return out;
}

}  // namespace testpdf
