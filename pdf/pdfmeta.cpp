// Reading a paper's metadata out of its PDF bytes.
//
// No PDF structure is parsed. read() looks, in order of preference, at the
// XMP packet (dc:title, dc:creator, prism:*), at the document information
// keys /Title and /Author (the longest string value anywhere in the file),
// counts "/Type /Page" dictionaries, and looks for a DOI first in the raw
// bytes and then in the first /FlateDecode streams, inflated under a stream
// count and byte budget so a hostile file cannot make it do unbounded work.
// Files run to hundreds of megabytes and reading them is bound by memory
// speed, so the landmarks wanted from the whole file (the packet's start,
// page dictionaries, the first DOI) are gathered in a single pass that sifts
// sixteen positions at a time, and DOI candidates are only looked at closely
// once their first bytes match. findDoi stays linear even when long runs of
// DOI characters overlap many "10." candidates.

#include "pdf/pdfmeta.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/zip.h"
#include "pdf/pdfstrings.h"

namespace zemlo {

namespace pdfmeta {

namespace {

constexpr size_t kNpos = std::string_view::npos;
constexpr size_t kMaxPacket = 200000;
constexpr int kMaxStreams = 60;
constexpr size_t kMaxInflated = 12582911;  // the scan stops once the total passes this
// Authors kept from the information dictionary, as many as rdfItems keeps
// from the XMP packet: enough for any collaboration, few enough that a value
// of millions of ";" costs no more than that many strings.
constexpr size_t kMaxAuthors = 10000;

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

// The DOI candidates of one text, tried in increasing order of position.
class DoiScanner {
public:
    explicit DoiScanner(std::string_view text) : text_(text) {}

    // The length of the DOI whose "10." is at p, or 0 when none starts there.
    size_t lengthAt(size_t p) {
        size_t q = p + 3;
        while (q < text_.size() && q - (p + 3) < 10 && isDigit(text_[q])) ++q;
        size_t digits = q - (p + 3);
        if (digits < 4 || digits > 9 || q >= text_.size() || text_[q] != '/') return 0;
        if (p > 0 && (isDigit(text_[p - 1]) || text_[p - 1] == '.')) return 0;
        if (!run_.covers(q)) run_.measure(text_, q);
        // Trimming cannot reach back past the tail, so a candidate whose
        // tail starts too far away can never be short enough.
        if (run_.tail - p > kMaxDoi) return 0;
        size_t len = trimmedEnd(text_, p, run_) - p;
        return len >= 9 && len <= kMaxDoi ? len : 0;
    }

private:
    std::string_view text_;
    DoiRun run_;
};

// Calls found(k, p) for every position p where needles[k] occurs, in
// increasing order of p. One pass over the text serves all the needles: a
// position is compared in full only when its first two bytes are those of
// some needle, and sixteen positions are sifted at a time.
template <size_t N, class Found>
void findEach(std::string_view text, const std::array<std::string_view, N>& needles, Found found) {
    const char* h = text.data();
    const size_t size = text.size();
    auto check = [&](size_t p) {
        for (size_t k = 0; k < N; ++k) {
            const std::string_view n = needles[k];
            if (n.size() <= size - p && std::memcmp(h + p, n.data(), n.size()) == 0) found(k, p);
        }
    };
    size_t i = 0;
#if defined(__SSE2__)
    __m128i first[N], second[N];
    for (size_t k = 0; k < N; ++k) {
        first[k] = _mm_set1_epi8(needles[k][0]);
        second[k] = _mm_set1_epi8(needles[k][1]);
    }
    for (; i + 17 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + 1));
        __m128i hit = _mm_setzero_si128();
        for (size_t k = 0; k < N; ++k)
            hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(a, first[k]), _mm_cmpeq_epi8(b, second[k])));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1)
            check(i + size_t(__builtin_ctz(mask)));
    }
#endif
    for (; i + 1 < size; ++i) {
        for (size_t k = 0; k < N; ++k) {
            if (h[i] == needles[k][0] && h[i + 1] == needles[k][1]) {
                check(i);
                break;
            }
        }
    }
}

// True when a page dictionary's "/Page" follows at v, after whitespace.
bool isPageType(std::string_view bytes, size_t v) {
    while (v < bytes.size() && isSpace(bytes[v])) ++v;
    return bytes.compare(v, 5, "/Page") == 0 && (v + 5 >= bytes.size() || !isLetter(bytes[v + 5]));
}

// What read() needs from every part of the file besides the information
// dictionary, gathered in one pass: where the XMP packet starts, the page
// dictionaries, and the first DOI in the raw bytes.
struct Landmarks {
    size_t xmpmeta = kNpos;  // the first "<x:xmpmeta"
    size_t rdf = kNpos;      // the first "<rdf:RDF"
    int pages = 0;
    std::string doi;
};

Landmarks findLandmarks(std::string_view bytes) {
    Landmarks lm;
    DoiScanner doi(bytes);
    bool doiFound = false;
    static constexpr std::array<std::string_view, 4> kNeedles = {"<x:xmpmeta", "<rdf:RDF", "/Type", "10."};
    findEach(bytes, kNeedles, [&](size_t k, size_t p) {
        switch (k) {
        case 0:
            if (lm.xmpmeta == kNpos) lm.xmpmeta = p;
            break;
        case 1:
            if (lm.rdf == kNpos) lm.rdf = p;
            break;
        case 2:
            // "/Type" then "/Page", with or without whitespace between,
            // and not the start of a longer name such as /Pages.
            if (isPageType(bytes, p + 5)) ++lm.pages;
            break;
        default:
            if (doiFound) break;
            if (size_t len = doi.lengthAt(p)) {
                lm.doi = bytes.substr(p, len);
                doiFound = true;
            }
        }
    });
    return lm;
}

std::string xmpText(std::string_view packet, std::string_view name) {
    return squeeze(unescapeXml(xmlTag(packet, name)));
}

// The packet starts at s: at the first "<x:xmpmeta", else the first
// "<rdf:RDF".
void readXmp(std::string_view bytes, size_t s, Meta& m) {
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

// The names of an /Author value, at most kMaxAuthors of them.
std::vector<std::string> splitAuthors(const std::string& a) {
    std::vector<std::string> names;
    size_t start = 0;
    size_t i = 0;
    auto cut = [&](size_t end, size_t next) {
        std::string name = trim(std::string_view(a).substr(start, end - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = i = next;
    };
    while (i < a.size() && names.size() < kMaxAuthors) {
        if (a[i] == ';') cut(i, i + 1);
        else if (a.compare(i, 5, " and ") == 0) cut(i, i + 5);
        else ++i;
    }
    if (names.size() < kMaxAuthors) cut(a.size(), a.size());
    return names;
}

// The text of the string objects in a content stream, glued together
// within one text object (BT ... ET), since producers split words, lines
// and DOIs over TJ arrays and separate text operators; the end of a text
// object, a dictionary or a broken string puts a space in between, so a DOI
// does not run on into text shown elsewhere on the page.
std::string contentStrings(std::string_view content) {
    std::string text;
    std::string s;
    bool apart = false;
    size_t i = 0;
    while (i < content.size()) {
        char c = content[i];
        if (c == '<' && i + 1 < content.size() && content[i + 1] == '<') {
            i += 2;
            apart = true;
        } else if (c == '(' || c == '<') {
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
    std::string out, err;  // kept across streams, so their memory is reused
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
        out.clear();
        err.clear();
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
    DoiScanner scan(text);
    size_t from = 0;
    size_t p;
    while ((p = findBytes(text, "10.", from)) != kNpos) {
        from = p + 3;
        if (size_t len = scan.lengthAt(p)) return std::string(text.substr(p, len));
    }
    return {};
}

Meta read(std::string_view bytes) {
    Meta m;
    if (bytes.size() <= 7 || bytes.substr(0, 5) != "%PDF-") return m;

    const Landmarks lm = findLandmarks(bytes);
    readXmp(bytes, lm.xmpmeta != kNpos ? lm.xmpmeta : lm.rdf, m);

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

    m.pages = lm.pages;

    if (m.doi.empty()) {
        m.doi = lm.doi;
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
