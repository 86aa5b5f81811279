// Reading a paper's metadata out of its PDF bytes.
//
// No PDF structure is parsed. read() looks, in order of preference, at the
// XMP packet (dc:title, dc:creator, prism:*), at the document information
// keys /Title and /Author (the longest string value anywhere in the file),
// counts "/Type /Page" dictionaries, and looks for a DOI first in the raw
// bytes and then in the first /FlateDecode streams, inflated under a stream
// count and byte budget so a hostile file cannot make it do unbounded work.
// findDoi runs over whole files, so it is written to stay linear even when
// long runs of DOI characters overlap many "10." candidates.

#include "pdf/pdfmeta.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "codec/zip.h"
#include "pdf/pdfstrings.h"

namespace zemlo {

namespace pdfmeta {

namespace {

constexpr size_t kNpos = std::string_view::npos;
constexpr size_t kMaxPacket = 200000;
constexpr int kMaxStreams = 60;
constexpr size_t kMaxInflated = 12582911;  // the scan stops once the total passes this

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDoiByte(unsigned char c) {
    return isLetter(c) || isDigit(c) || (c != 0 && std::string_view("-._;()/:<>+[]").find(char(c)) != kNpos);
}

bool isTrimmable(unsigned char c) {
    return c != 0 && std::string_view(",-.:;)]>").find(char(c)) != kNpos;
}

constexpr char kOpeners[3] = {'(', '[', '<'};
constexpr char kClosers[3] = {')', ']', '>'};
constexpr size_t kMaxDoi = 199;

// The run of DOI bytes after a "/" and its trailing run of trimmable bytes.
// Every "10." candidate whose "/" falls inside the same run extends to the
// same end, so the run is measured once and shared.
struct DoiRun {
    size_t from = kNpos;  // the "/" the run was measured from
    size_t end = 0;       // first byte after the run
    size_t tail = 0;      // start of the trailing trimmable bytes
    std::array<size_t, 3> closers{};                    // per kind, in the tail
    std::array<std::vector<size_t>, 3> firstClosers;    // their first positions

    bool covers(size_t slash) const { return from != kNpos && slash >= from && slash < end; }

    void measure(std::string_view text, size_t slash) {
        from = slash;
        end = slash + 1;
        while (end < text.size() && isDoiByte(text[end])) ++end;
        tail = end;
        while (tail > slash && isTrimmable(text[tail - 1])) --tail;
        for (int k = 0; k < 3; ++k) {
            closers[k] = 0;
            firstClosers[k].clear();
        }
        for (size_t i = tail; i < end; ++i) {
            for (int k = 0; k < 3; ++k) {
                if (text[i] != kClosers[k]) continue;
                ++closers[k];
                if (firstClosers[k].size() <= kMaxDoi) firstClosers[k].push_back(i);
            }
        }
    }
};

// The end of the candidate starting at p after trimming: punctuation at the
// end goes, and so does each closing bracket that has more of its kind than
// opening ones. The tail holds no opening brackets, so the closer where the
// trimming stops is found by counting instead of walking the tail.
size_t trimmedEnd(std::string_view text, size_t p, const DoiRun& run) {
    size_t stop = run.tail;
    for (int k = 0; k < 3; ++k) {
        long balance = 0;  // openers minus closers before the tail
        for (size_t i = p; i < run.tail; ++i) {
            if (text[i] == kOpeners[k]) ++balance;
            else if (text[i] == kClosers[k]) --balance;
        }
        long kept = std::min<long>(balance, long(run.closers[k]));
        if (kept >= 1) stop = std::max(stop, run.firstClosers[k][size_t(kept) - 1] + 1);
    }
    return stop;
}

std::string xmpText(std::string_view packet, std::string_view name) {
    return squeeze(unescapeXml(xmlTag(packet, name)));
}

void readXmp(std::string_view bytes, Meta& m) {
    size_t s = findBytes(bytes, "<x:xmpmeta");
    if (s == kNpos) s = findBytes(bytes, "<rdf:RDF");
    if (s == kNpos) return;
    size_t e = findBytes(bytes, "</x:xmpmeta>", s);
    if (e == kNpos) e = findBytes(bytes, "</rdf:RDF>", s);
    if (e == kNpos) e = std::min(bytes.size(), s + kMaxPacket);
    std::string_view packet = bytes.substr(s, e - s);

    std::string title = xmlTag(packet, "dc:title");
    if (!title.empty()) {
        std::vector<std::string> items = rdfItems(title);
        if (!items.empty()) {
            m.title = items.front();
            m.fromXmp = true;
        }
    }
    std::string creator = xmlTag(packet, "dc:creator");
    if (!creator.empty()) {
        m.authors = rdfItems(creator);
        if (!m.authors.empty()) m.fromXmp = true;
    }

    std::string d = xmpText(packet, "prism:doi");
    if (d.empty()) {
        std::string id = xmlTag(packet, "dc:identifier");
        if (!id.empty()) d = findDoi(unescapeXml(id));
    }
    if (!d.empty()) {
        std::string found = findDoi(d);
        m.doi = found.empty() ? d : found;
    }

    std::string journal = xmpText(packet, "prism:publicationName");
    if (!journal.empty()) m.journal = journal;

    std::string date = xmpText(packet, "prism:coverDate");
    if (date.empty()) date = xmpText(packet, "xmp:CreateDate");
    if (date.size() > 3 && isDigit(date[0])) m.year = date.substr(0, 4);
}

std::vector<std::string> splitAuthors(const std::string& a) {
    std::vector<std::string> names;
    size_t start = 0;
    size_t i = 0;
    auto cut = [&](size_t end, size_t next) {
        std::string name = trim(std::string_view(a).substr(start, end - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = i = next;
    };
    while (i < a.size()) {
        if (a[i] == ';') cut(i, i + 1);
        else if (a.compare(i, 5, " and ") == 0) cut(i, i + 5);
        else ++i;
    }
    cut(a.size(), a.size());
    return names;
}

int countPages(std::string_view bytes) {
    int pages = 0;
    size_t at = 0;
    while ((at = findBytes(bytes, "/Type", at)) != kNpos) {
        at += 5;
        size_t v = at;
        while (v < bytes.size() && isSpace(bytes[v])) ++v;
        if (bytes.compare(v, 5, "/Page") == 0 && (v + 5 >= bytes.size() || !isLetter(bytes[v + 5])))
            ++pages;
    }
    return pages;
}

// The text of the string objects in a content stream, glued together
// within one text object (BT ... ET), since producers split words, lines
// and DOIs over TJ arrays and separate text operators; the end of a text
// object, a dictionary or a broken string puts a space in between, so a DOI
// does not run on into text shown elsewhere on the page.
std::string contentStrings(std::string_view content) {
    std::string text;
    bool apart = false;
    size_t i = 0;
    while (i < content.size()) {
        char c = content[i];
        if (c == '<' && i + 1 < content.size() && content[i + 1] == '<') {
            i += 2;
            apart = true;
        } else if (c == '(' || c == '<') {
            std::string s;
            if (readPdfString(content, i, s)) {
                if (apart && !text.empty()) text += ' ';
                text += s;
                apart = false;
            } else {
                ++i;
                apart = true;
            }
        } else if (isLetter(c)) {
            size_t start = i;
            while (i < content.size() && isLetter(content[i])) ++i;
            if (content.substr(start, i - start) == "ET") apart = true;
        } else {
            ++i;
        }
    }
    return text;
}

// Looks for a DOI in the first compressed streams; true when one was found.
bool scanStreams(std::string_view bytes, Meta& m) {
    int counted = 0;
    size_t total = 0;
    size_t pos = 0;
    size_t l;
    while ((l = findBytes(bytes, "stream", pos)) != kNpos) {
        size_t lo = l > 900 ? l - 900 : 0;
        bool compressed = findBytes(bytes.substr(lo, l - lo), "/FlateDecode") != kNpos;
        size_t data = l + 6;
        if (data < bytes.size() && bytes[data] == '\r') ++data;
        if (data < bytes.size() && bytes[data] == '\n') ++data;
        size_t end = findBytes(bytes, "endstream", data);
        if (end == kNpos) return false;
        pos = end + 9;
        if (!compressed || end == data) continue;

        std::string_view raw = bytes.substr(data, end - data);
        if (raw.size() > 1) {
            unsigned b0 = uint8_t(raw[0]), b1 = uint8_t(raw[1]);
            if ((b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0) raw.remove_prefix(2);
        }
        // Decoding stops one byte past the budget, so a small stream that
        // would inflate to gigabytes costs no more than the budget; what was
        // decoded up to there is still searched.
        size_t budget = kMaxInflated + 1 - total;
        std::string out, err;
        bool ok = zip::inflate(raw.data(), raw.size(), 0, budget, out, err);
        if (ok || err == zip::kPastLimit) {
            total += out.size();
            // The strings first: in page content a DOI is followed by
            // operators such as ")]TJ", which the raw bytes would glue on.
            std::string d = findDoi(contentStrings(out));
            if (d.empty()) d = findDoi(out);
            if (!d.empty()) {
                m.doi = d;
                m.doiInText = true;
                return true;
            }
        }
        if (++counted >= kMaxStreams || total > kMaxInflated) return false;
    }
    return false;
}

}  // namespace

std::string findDoi(std::string_view text) {
    DoiRun run;
    size_t from = 0;
    size_t p;
    while ((p = findBytes(text, "10.", from)) != kNpos) {
        from = p + 3;
        size_t q = p + 3;
        while (q < text.size() && q - (p + 3) < 10 && isDigit(text[q])) ++q;
        size_t digits = q - (p + 3);
        if (digits < 4 || digits > 9 || q >= text.size() || text[q] != '/') continue;
        if (p > 0 && (isDigit(text[p - 1]) || text[p - 1] == '.')) continue;
        if (!run.covers(q)) run.measure(text, q);
        // Trimming cannot reach back past the tail, so a candidate whose
        // tail starts too far away can never be short enough.
        if (run.tail - p > kMaxDoi) continue;
        size_t len = trimmedEnd(text, p, run) - p;
        if (len >= 9 && len <= kMaxDoi) return std::string(text.substr(p, len));
    }
    return {};
}

Meta read(std::string_view bytes) {
    Meta m;
    if (bytes.size() <= 7 || bytes.substr(0, 5) != "%PDF-") return m;

    readXmp(bytes, m);

    if (m.title.empty()) {
        std::string t = dictString(bytes, "/Title");
        if (t.size() > 6 && t.find(' ') != std::string::npos) {
            m.title = std::move(t);
            m.fromInfo = true;
        }
    }
    if (m.authors.empty()) {
        std::string a = dictString(bytes, "/Author");
        if (a.size() > 2) {
            m.authors = splitAuthors(a);
            if (!m.authors.empty()) m.fromInfo = true;
        }
    }

    m.pages = countPages(bytes);

    if (m.doi.empty()) {
        m.doi = findDoi(bytes);
        if (!m.doi.empty()) {
            m.doiInText = true;
            return m;
        }
    }
    if (m.doi.empty()) scanStreams(bytes, m);
    return m;
}

}  // namespace pdfmeta

}  // namespace zemlo
