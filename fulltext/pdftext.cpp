// Page text through poppler's C++ interface, in reading order as pdftotext
// gives it by default. Poppler's own complaints about a damaged file are
// silenced: the caller wants one reason, not a stream of parser warnings.
#include "fulltext/pdftext.h"

#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace zemlo::fulltext {

namespace {

void quiet(const std::string&, void*) {}

bool blank(const std::string& text) {
    for (unsigned char c : text)
        if (c > ' ') return false;
    return true;
}

}  // namespace

bool pdfPages(std::string_view pdf, std::vector<std::string>& pages, std::string& reason) {
    poppler::set_debug_error_function(quiet, nullptr);
    pages.clear();
    if (pdf.size() > static_cast<size_t>(INT32_MAX)) {
        reason = "too large";
        return false;
    }
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    if (!doc) {
        reason = "broken";
        return false;
    }
    if (doc->is_locked()) {
        reason = "encrypted";
        return false;
    }
    const int count = doc->pages();
    if (count <= 0) {
        reason = "broken";
        return false;
    }
    bool anyText = false;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        std::string text;
        if (page) {
            poppler::byte_array utf8 =
                page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
            text.assign(utf8.begin(), utf8.end());
        }
        if (!blank(text)) anyText = true;
        pages.push_back(std::move(text));
    }
    if (!anyText) {
        reason = "no text (image only)";
        pages.clear();
        return false;
    }
    return true;
}

}  // namespace zemlo::fulltext
