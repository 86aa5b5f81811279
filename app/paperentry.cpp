#include "app/paperentry.h"

#include "base/files.h"
#include "bib/latex.h"

namespace zemlo {

Entry paperEntry(const pdfmeta::Meta& meta, const std::string& path) {
    Entry entry;
    entry.type = "article";
    if (!meta.title.empty()) entry.set("title", bib::escape(meta.title));
    std::string authors;
    for (const std::string& a : meta.authors) {
        if (a.empty()) continue;
        if (!authors.empty()) authors += " and ";
        authors += bib::escape(a);
    }
    if (!authors.empty()) entry.set("author", authors);
    if (!meta.doi.empty()) entry.set("doi", meta.doi);
    if (!meta.year.empty()) entry.set("year", meta.year);
    if (!meta.journal.empty()) entry.set("journal", bib::escape(meta.journal));
    // A file name is typed text like any other: braces or a percent sign in
    // it must not reach the shelf text raw.
    if (!entry.has("title")) entry.set("title", bib::escape(stem(path)));
    return entry;
}

}  // namespace zemlo
